#include "pkg/models/option_merge.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "vesk/text/gofmt.h"

namespace pkg::models {

using vesk::Result;
using vesk::errorx::Errorf;

namespace {

// Who declared a value or label first: the model itself or a module.
struct Owner {
  bool model;
  std::string_view module;
};

// Views point into the original model's options and the contributions,
// which outlive the merge; the copy's option list may grow meanwhile.
struct Owners {
  std::unordered_map<std::string_view, Owner> values;
  std::unordered_map<std::string_view, Owner> labels;
};

std::string ownerText(const Owner& o, const std::string& model) {
  return o.model ? "model " + model : "module " + std::string(o.module);
}

Result<std::shared_ptr<const Model>> mergeInto(const Model& original,
                                               const std::vector<const OptionContribution*>& group) {
  // The copy has its own field list, so its option lists are its own too.
  auto merged = std::make_shared<Model>(original);
  const std::string& model = original.Name;
  std::unordered_map<std::string_view, size_t> fieldIndex;  // the first field of each name
  for (size_t i = original.Fields.size(); i-- > 0;) fieldIndex[original.Fields[i].Name] = i;
  std::unordered_map<size_t, Owners> owners;  // by field index
  for (const OptionContribution* c : group) {
    if (!c->Module.empty() && c->Module == original.Module) {
      return std::unexpected(Errorf(
          "module %q registers an option on its own model %q — declare it in the model's field instead", c->Module,
          model));
    }
    auto idx = fieldIndex.find(c->Field);
    if (idx == fieldIndex.end()) {
      return std::unexpected(
          Errorf("module %q registers an option on %q.%q, which is not a field of the model", c->Module, model, c->Field));
    }
    const Field& own = original.Fields[idx->second];
    if (own.Type != "select") {
      return std::unexpected(Errorf("module %q registers an option on %q.%q, which is type %q — options go on a select",
                                    c->Module, model, c->Field, own.Type));
    }
    if (!own.RefIdField.empty()) {
      return std::unexpected(
          Errorf("module %q registers an option on %q.%q, which is a modelRef — its options are the installed models",
                 c->Module, model, c->Field));
    }
    auto [slot, first] = owners.try_emplace(idx->second);
    Owners& seen = slot->second;
    if (first) {
      seen.values.reserve(own.Options.size() + group.size());
      seen.labels.reserve(own.Options.size() + group.size());
      // a value or label the field itself repeats is recorded by its later option
      for (const Option& o : own.Options) {
        seen.values.insert_or_assign(o.Value, Owner{true, {}});
        seen.labels.insert_or_assign(o.Label, Owner{true, {}});
      }
    }
    if (auto v = seen.values.find(c->Option.Value); v != seen.values.end()) {
      return std::unexpected(Errorf(
          "option value collision on %q.%q: %s and module %q both declare value %q — values are durable data, pick a "
          "free one",
          model, c->Field, ownerText(v->second, model), c->Module, c->Option.Value));
    }
    if (auto l = seen.labels.find(c->Option.Label); l != seen.labels.end()) {
      return std::unexpected(Errorf(
          "option label collision on %q.%q: %s and module %q both declare label %q — two identical entries would be "
          "indistinguishable, rename one",
          model, c->Field, ownerText(l->second, model), c->Module, c->Option.Label));
    }
    seen.values.emplace(c->Option.Value, Owner{false, c->Module});
    seen.labels.emplace(c->Option.Label, Owner{false, c->Module});
    merged->Fields[idx->second].Options.push_back(c->Option);
  }
  return merged;
}

}  // namespace

Result<MergedModels> MergeSelectOptions(const std::vector<std::shared_ptr<const Model>>& models,
                                        const std::vector<OptionContribution>& contributions) {
  MergedModels out;
  out.Models = models;
  if (contributions.empty()) return out;

  // Contributions by target, in input order; targets are taken in byte order.
  std::unordered_map<std::string_view, std::vector<const OptionContribution*>> groups;
  for (const OptionContribution& c : contributions) groups[c.Model].push_back(&c);
  std::vector<std::string_view> targets;
  targets.reserve(groups.size());
  for (const auto& [target, _] : groups) targets.push_back(target);
  std::sort(targets.begin(), targets.end());
  std::unordered_map<std::string_view, size_t> byName;
  byName.reserve(models.size());
  for (size_t i = 0; i < models.size(); i++) {
    if (models[i]) byName[models[i]->Name] = i;
  }

  for (std::string_view target : targets) {
    std::vector<const OptionContribution*>& group = groups[target];
    auto m = byName.find(target);
    if (m == byName.end()) {
      for (const OptionContribution* c : group) out.Leftovers.push_back(*c);
      continue;
    }
    std::stable_sort(group.begin(), group.end(),
                     [](const OptionContribution* a, const OptionContribution* b) { return a->Module < b->Module; });
    out.Models[m->second] = VOK_TRY(mergeInto(*models[m->second], group));
  }
  return out;
}

}  // namespace pkg::models
