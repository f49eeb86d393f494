#include "pkg/models/module.h"

#include <map>
#include <set>

#include "pkg/models/condition.h"
#include "pkg/models/internal.h"
#include "pkg/models/parse.h"
#include "pkg/models/view.h"
#include "pkg/xml/schema/validate.h"
#include "vesk/errorx/format.h"
#include "vesk/errorx/user.h"
#include "vesk/strutil/strutil.h"
#include "vesk/text/gofmt.h"
#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/path.h"
#include "vesk/vfs/rooted.h"

namespace pkg::models {

using vesk::errorx::Errorf;

namespace {

template <class... A>
vesk::Error userErr(std::string_view format, const A&... args) {
  return vesk::errorx::NewUserError(vesk::text::Sprintf(format, args...));
}

// Attribute text for a synthesized file: nothing in it can end the value.
std::string xmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// Every *.xml file below dir (relative paths, "sub/x.xml"), each folder in
// byte order and visited where it stands. Symbolic links are not followed.
vesk::Result<std::vector<std::string>> collectXML(vesk::vfs::FS& fs, const std::string& dir) {
  struct Frame {
    std::string rel;
    std::vector<vesk::vfs::FileInfo> entries;
    size_t next = 0;
  };
  std::vector<std::string> out;
  std::vector<Frame> stack;
  auto open = [&](std::string rel) -> vesk::Error {
    auto entries = vesk::vfs::ReadDir(fs, rel.empty() ? dir : dir + "/" + rel);
    if (!entries) return entries.error();
    stack.push_back(Frame{std::move(rel), std::move(*entries), 0});
    return {};
  };
  if (auto e = open("")) return std::unexpected(e);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next >= top.entries.size()) {
      stack.pop_back();
      continue;
    }
    const vesk::vfs::FileInfo& fi = top.entries[top.next++];
    std::string rel = top.rel.empty() ? fi.name : top.rel + "/" + fi.name;
    if (fi.IsSymlink()) continue;
    if (fi.is_dir) {
      if (auto e = open(std::move(rel))) return std::unexpected(e);
      continue;
    }
    if (rel.size() >= 4 && rel.compare(rel.size() - 4, 4, ".xml") == 0) out.push_back(std::move(rel));
  }
  return out;
}

void qualify(std::string& ref, std::string_view module) {
  if (!ref.empty() && ref.find('_') == std::string::npos) ref = std::string(module) + "_" + ref;
}

ConditionScope scopeOf(const Model& m) {
  ConditionScope s;
  for (const auto& f : m.Fields) {
    s.insert(f.Name);
    if (f.Type != "lookup") continue;
    s.insert(f.Name + "Name");
    for (const auto& rf : f.RefFields) s.insert(RefFieldAlias(f.Name, rf));
  }
  return s;
}

vesk::Error checkModel(const Model& m, const std::string& file) {
  if (m.Name.empty()) return Errorf("Model in %s: identity is empty (internal: filename not applied)", file);
  for (const auto& f : m.Fields) {
    if (f.Name.empty()) return userErr("Model '%s' in %s: field has no 'name' attribute", m.Name, file);
    if (f.Type.empty() && f.TransientType.empty()) {
      return userErr("Model '%s' in %s: field '%s' has no 'type' or 'transientType' attribute", m.Name, file, f.Name);
    }
    if (f.Type == "lookup" && f.Ref.empty()) {
      return userErr(
          "Model '%s' in %s: Field '%s' has type='%s' but no 'ref' attribute.\nXML must specify: <field name=\"%s\" "
          "type=\"%s\" ref=\"tableName\" ... />",
          m.Name, file, f.Name, f.Type, f.Name, f.Type);
    }
    if (f.Type == "lookup" && !(f.Name.size() >= 2 && f.Name.compare(f.Name.size() - 2, 2, "Id") == 0)) {
      return userErr(
          "Model '%s' in %s: lookup field '%s' must end in 'Id' (name it '%sId') — the column holds a foreign-key id; "
          "the join adds the '%sName' display column.",
          m.Name, file, f.Name, f.Name, f.Name);
    }
    if (f.Utc && f.Type != "datetime") {
      return userErr(
          "Model '%s' in %s: field '%s' has utc=\"true\" but type='%s' — utc is only valid on a datetime (an absolute "
          "instant).",
          m.Name, file, f.Name, f.Type);
    }
    if (f.Type == "set" && f.Ref.empty()) {
      return userErr(
          "Model '%s' in %s: set field '%s' has no 'ref' attribute (the model it references).\nXML must specify: "
          "<field name=\"%s\" type=\"set\" ref=\"tableName\"/>",
          m.Name, file, f.Name, f.Name);
    }
    if (f.Validity && f.Type != "set" && f.Type != "tags") {
      return userErr(
          "Model '%s' in %s: field '%s' has validity=\"true\" but type='%s' — validity is only valid on a set or tags "
          "field (it describes the link's own dates and grantor).",
          m.Name, file, f.Name, f.Type);
    }
  }
  std::string context = vesk::text::Sprintf("Model '%s' in %s", m.Name, file);
  ConditionScope own;
  const ConditionScope* scope = nullptr;
  if (m.Extends.empty()) {
    own = scopeOf(m);
    scope = &own;
  }
  auto cond = [&](const std::string& text, const std::string& place, const ConditionScope* sc) -> vesk::Error {
    if (text.empty()) return {};
    if (auto e = ValidateCondition(text, sc, true)) return userErr("%s: %s: %v", context, place, e);
    return {};
  };
  if (auto e = cond(m.EditIf, "editIf", scope)) return e;
  if (auto e = cond(m.HideIf, "hideIf", scope)) return e;
  const ConditionScope none;
  for (const auto& c : m.ListColumns) {
    if (auto e = cond(c.HideIf, "list column " + c.Name + " hideIf", &none)) return e;
  }
  for (const auto& f : m.Fields) {
    if (auto e = cond(f.HideIf, "field " + f.Name + " hideIf", scope)) return e;
    if (auto e = cond(f.ReadonlyIf, "field " + f.Name + " readonlyIf", scope)) return e;
    if (!f.RefFilter.empty()) {
      if (auto e = ValidateRefFilterHoles(f.RefFilter, scope, true)) {
        return userErr("%s: %s refFilter: %s", context, "field " + f.Name, e.Text());
      }
    }
  }
  auto actions = [&](const std::vector<Action>& list, const std::string& prefix) -> vesk::Error {
    for (const auto& a : list) {
      if (auto e = cond(a.VisibleIf, prefix + "action " + a.Name + " visibleIf", scope)) return e;
      if (auto e = cond(a.DisabledIf, prefix + "action " + a.Name + " disabledIf", scope)) return e;
    }
    return {};
  };
  if (auto e = actions(m.Actions, "")) return e;
  for (const auto& rl : m.RelatedLists) {
    if (auto e = cond(rl.HideIf, "relatedList " + rl.Ref + " hideIf", scope)) return e;
    if (auto e = cond(rl.CreateIf, "relatedList " + rl.Ref + " createIf", scope)) return e;
    if (auto e = actions(rl.Actions, "relatedList " + rl.Ref + " ")) return e;
  }
  // Depth first, a node before its children, without recursion.
  std::vector<const LayoutNode*> stack;
  for (auto it = m.Layout.rbegin(); it != m.Layout.rend(); ++it) stack.push_back(&*it);
  while (!stack.empty()) {
    const LayoutNode* n = stack.back();
    stack.pop_back();
    if (auto e = cond(n->HideIf, "layout " + n->Kind + " hideIf", scope)) return e;
    if (auto e = cond(n->ReadonlyIf, "layout " + n->Kind + " readonlyIf", scope)) return e;
    for (auto it = n->Children.rbegin(); it != n->Children.rend(); ++it) stack.push_back(&*it);
  }
  return {};
}

Field linkField(std::string name, std::string type, std::string label) {
  Field f;
  f.Name = std::move(name);
  f.Type = std::move(type);
  f.Label = std::move(label);
  return f;
}

}  // namespace

vesk::Result<ModelList> ParseModuleModels(const vesk::vfs::FSPtr& fs, std::string_view module) {
  std::string mod(module);
  auto rooted = vesk::vfs::NewSealedRootedFS(vesk::vfs::Join("/", mod), fs);
  if (!rooted) return std::unexpected(Errorf("failed to stat models directory for %s: %w", mod, rooted.error()));
  vesk::vfs::FS& tree = **rooted;
  // 1.
  if (auto st = tree.Stat("/models"); !st) {
    if (vesk::errorx::IsKind(st.error(), vesk::errorx::Kind::NotExist)) return ModelList{};
    return std::unexpected(Errorf("failed to stat models directory for %s: %w", mod, st.error()));
  }
  // 2.
  auto paths = collectXML(tree, "/models");
  if (!paths) return std::unexpected(Errorf("failed to walk models directory for %s: %w", mod, paths.error()));
  std::vector<Model> models;
  std::map<std::string, std::string> stems;  // stem → shown path
  // 3.
  for (const auto& rel : *paths) {
    std::string shown = mod + "/models/" + rel;
    std::string base(vesk::vfs::base(rel));
    std::string stem = base.substr(0, base.size() - 4);
    auto data = vesk::vfs::ReadAll(tree, "/models/" + rel);
    if (!data) return std::unexpected(Errorf("failed to read %s: %w", shown, data.error()));
    // One read of the file serves the schema check and the parse.
    auto doc = vesk::xmlread::Read(*data);
    if (auto v = pkg::xml::schema::ValidateModelXML(*doc); !v) {
      return std::unexpected(userErr("invalid %s: %v", base, v.error()));
    }
    auto parsed = parseModelDocument(*doc);
    if (!parsed) return std::unexpected(userErr("failed to parse %s: %v", base, parsed.error()));
    Model& m = *parsed;
    if (!vesk::strutil::IsAlphanumeric(stem)) {
      return std::unexpected(userErr("model file %s: name %q must be alphanumeric", base, stem));
    }
    if (!m.Name.empty() && m.Name != stem) {
      return std::unexpected(userErr(
          "model file %s: name attribute %q does not match the filename %q (drop the attribute; the filename is the "
          "identity)",
          base, m.Name, stem));
    }
    if (auto [it, fresh] = stems.emplace(stem, shown); !fresh) {
      return std::unexpected(userErr("model files %s and %s both name the model %q — a model's file name is its identity",
                                     it->second, shown, stem));
    }
    m.Module = mod;
    m.Name = mod + "_" + stem;
    // 7. the view file
    {
      std::string viewPath = "/views/" + stem + ".xml";
      auto view = vesk::vfs::ReadAll(tree, viewPath);
      vesk::Error e;
      if (!view) {
        if (!vesk::errorx::IsKind(view.error(), vesk::errorx::Kind::NotExist)) {
          e = Errorf("read %s: %w", mod + viewPath, view.error());
        }
      } else if (auto ve = ApplyViewXML(*view, m)) {
        e = Errorf("%s: %w", mod + viewPath, ve);
      }
      if (e) return std::unexpected(userErr("%s views: %v", stem, e));
    }
    // 8.
    m.ApplyActionHandlerDefaults();
    // 9.
    for (auto& f : m.Fields) {
      qualify(f.Ref, mod);
      qualify(f.Link, mod);
    }
    qualify(m.AnchorModel, mod);
    qualify(m.Extends, mod);
    for (auto& rl : m.RelatedLists) qualify(rl.Ref, mod);
    // 10.
    if (m.PresentationOnly && m.RelatedLists.empty()) {
      return std::unexpected(userErr(
          "model %s: an extension with no fields must contribute at least one <relatedList> in its view's <detail>",
          stem));
    }
    // 11.
    if (auto e = checkModel(m, base)) return std::unexpected(e);
    models.push_back(std::move(m));
  }
  // 4. tag models
  std::set<std::string> existing;
  for (const auto& m : models) existing.insert(m.Name);
  size_t fileCount = models.size();
  std::vector<Model> tags;
  for (size_t i = 0; i < fileCount; ++i) {
    for (auto& f : models[i].Fields) {
      if (f.Type != "tags") continue;
      f.Type = "set";
      if (f.Ref.empty()) f.Ref = models[i].Name + "Tag";
      if (f.Desc.empty()) f.Desc = "name";
      if (existing.count(f.Ref)) continue;
      std::string xml = "<model label=\"::Tag\" labelPlural=\"::Tags\" api=\"true\" desc=\"name\" order=\"name\" icon=\"tag\"";
      if (!models[i].Permission.empty()) xml += " permission=\"" + xmlEscape(models[i].Permission) + "\"";
      if (!models[i].Realm.empty()) xml += " realm=\"" + xmlEscape(models[i].Realm) + "\"";
      xml +=
          ">\n\t<field name=\"name\" type=\"string\" label=\"::Name\" unique=\"true\"/>\n\t<field name=\"color\" "
          "type=\"color\" label=\"::Color\" required=\"false\"/>\n</model>";
      auto tag = ParseModelXML(xml);
      if (!tag) {
        return std::unexpected(
            vesk::errorx::WrapError(tag.error(), vesk::text::Sprintf("synthesizing tag model %q", f.Ref)));
      }
      tag->Name = f.Ref;
      tag->Module = mod;
      tag->TagPool = true;
      existing.insert(f.Ref);
      tags.push_back(std::move(*tag));
    }
  }
  for (auto& t : tags) models.push_back(std::move(t));
  // 5. link models
  std::set<std::string> links;
  std::vector<Model> linkModels;
  for (const auto& m : models) {
    for (const auto& f : m.Fields) {
      if (f.Type != "set") continue;
      std::string link = f.Link.empty() ? SetLinkName(m.Name, f.Ref) : f.Link;
      if (links.count(link)) {
        return std::unexpected(userErr(
            "model %q: set field %q generates link table %q, which already exists — two sets share a link name; "
            "declare an explicit link= on one",
            m.Name, f.Name, link));
      }
      if (existing.count(link)) {
        return std::unexpected(userErr(
            "model %q: set field %q link table %q collides with an existing model — pick another link= name", m.Name,
            f.Name, link));
      }
      std::string ownerCol = f.SetOwnerColumn(m.Name);
      std::string refCol = f.SetRefColumn();
      // A set on its own model (or one of the same leaf) would give the link
      // table two columns of one name.
      if (ownerCol == refCol) {
        return std::unexpected(userErr(
            "model %q: set field %q references %q, and its link table %q would hold two columns named %q", m.Name,
            f.Name, f.Ref, link, ownerCol));
      }
      links.insert(link);
      Model l;
      l.Name = link;
      l.Label = link;
      l.Module = mod;
      Field id = linkField("id", "bigint", "::ID");
      id.Unsigned = true;
      l.Fields.push_back(std::move(id));
      Field owner = linkField(ownerCol, "lookup", "::Owner");
      owner.Ref = m.Name;
      owner.DeleteRule = "cascade";
      l.Fields.push_back(std::move(owner));
      Field ref = linkField(refCol, "lookup", "::Ref");
      ref.Ref = f.Ref;
      ref.DeleteRule = "cascade";
      l.Fields.push_back(std::move(ref));
      std::vector<std::string> unique{ownerCol, refCol};
      if (f.Validity) {
        Field from = linkField("validFrom", "date", "::From");
        from.Nullable = true;
        l.Fields.push_back(std::move(from));
        Field to = linkField("validTo", "date", "::Until");
        to.Nullable = true;
        l.Fields.push_back(std::move(to));
        Field source = linkField("source", "string", "::Granted by");
        source.HasDefault = true;
        source.MaxLength = 100;
        l.Fields.push_back(std::move(source));
        Field sourceId = linkField("sourceId", "bigint", "::Granted by id");
        sourceId.Default = "0";
        sourceId.HasDefault = true;
        sourceId.Unsigned = true;
        l.Fields.push_back(std::move(sourceId));
        unique.push_back("source");
        unique.push_back("sourceId");
      }
      l.UniqueIndexes.push_back(std::move(unique));
      l.SetValidity = f.Validity;
      l.Hidden = true;
      l.Insertable = l.Updatable = l.Deletable = l.Duplicable = true;
      l.Permission = m.Permission;
      linkModels.push_back(std::move(l));
    }
  }
  ModelList out;
  out.reserve(models.size() + linkModels.size());
  for (auto& m : models) out.push_back(std::make_shared<const Model>(std::move(m)));
  for (auto& m : linkModels) out.push_back(std::make_shared<const Model>(std::move(m)));
  return out;
}

}  // namespace pkg::models
