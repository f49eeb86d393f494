#include "pkg/xml/schema/validate.h"

#include "pkg/xml/schema/dataset.h"

#include <algorithm>
#include <array>

#include "pkg/xml/schema/registry.h"
#include "vesk/text/gofmt.h"

namespace pkg::xml::schema {

using vesk::Result;
using vesk::text::Sprintf;
using vesk::xmlread::Element;

namespace {

constexpr std::array<std::string_view, 5> kNumericTypes = {"int", "bigint", "float", "decimal", "money"};

bool isNumericType(std::string_view t) {
  return std::find(kNumericTypes.begin(), kNumericTypes.end(), t) != kNumericTypes.end();
}

Result<void> report(std::vector<std::string> problems) {
  if (problems.empty()) return {};
  return std::unexpected(vesk::Error(std::make_shared<ValidationError>(std::move(problems))));
}

// Schema problems of a document against a built-in schema, or the
// "failed to load" error.
Result<std::vector<std::string>> schemaProblems(std::string_view schema, const vesk::xmlread::Document& doc) {
  auto root = GetSchema(schema);
  if (!root) return std::unexpected(vesk::errorx::Errorf("failed to load %s schema: %v", schema, root.error()));
  return ValidateWithSchema(doc, **root);
}

void appendFields(Element parent, std::vector<Element>& out) {
  for (Element c : parent.Children()) {
    if (c.Local() == "field") out.push_back(c);
  }
}

void checkField(Element f, size_t index, std::vector<std::string>& problems) {
  const std::string_view name = f.Attr("name").value_or("");
  if (name.empty()) return;
  const std::string_view type = f.Attr("type").value_or("");
  const bool sum = f.Attr("sum") == "true";
  if (!f.Attr("transientType").value_or("").empty() || f.Attr("transient") == "true") {
    if (sum) problems.push_back(Sprintf("field '%s': sum is not allowed on a transient field (not a stored column)", name));
    return;
  }
  if (type.empty()) problems.push_back(Sprintf("field[%d] '%s': missing required attribute 'type'", index, name));
  if (sum && !isNumericType(type)) {
    problems.push_back(
        Sprintf("field '%s': sum requires a numeric type (int, bigint, float, decimal, money), got '%s'", name, type));
  }
  const std::string_view ref = f.Attr("ref").value_or("");
  auto checkRefFormat = [&] {
    if (ref.find('.') != std::string_view::npos) {
      problems.push_back(
          Sprintf("field '%s': invalid ref format '%s' - use plain model name, not 'module.model'", name, ref));
    }
  };
  if (type == "lookup") {
    if (ref.empty()) {
      problems.push_back(Sprintf("field '%s': %s type requires 'ref' attribute", name, type));
    } else {
      checkRefFormat();
    }
    if (!name.ends_with("Id")) {
      problems.push_back(Sprintf("field '%s': lookup field must end in 'Id' (name it '%sId')", name, name));
    }
  }
  if (type == "set") {
    if (ref.empty()) {
      problems.push_back(Sprintf("field '%s': set type requires 'ref' attribute", name));
    } else {
      checkRefFormat();
    }
  }
  for (Element o : f.Children()) {
    if (o.Local() != "option") continue;
    if (o.Attr("label").value_or("").empty()) {
      problems.push_back(Sprintf("field '%s': option '%s' needs a label", name, o.Attr("value").value_or("")));
    }
  }
}

}  // namespace

std::string ValidationError::Text() const {
  std::string out = "validation errors:";
  for (const std::string& p : Problems) {
    out += "\n  - ";
    out += p;
  }
  return out;
}

std::vector<std::string> validateModelSemantics(const vesk::xmlread::Document& doc) {
  auto model = doc.DocumentElement("model");
  if (!model) return {Sprintf("invalid XML: %v", model.error())};
  // Fields of the model, then of each composite, then of each group (its
  // own fields before those of its composites).
  std::vector<Element> fields;
  appendFields(*model, fields);
  for (Element c : model->Children()) {
    if (c.Local() == "composite") appendFields(c, fields);
  }
  for (Element g : model->Children()) {
    if (g.Local() != "group") continue;
    appendFields(g, fields);
    for (Element c : g.Children()) {
      if (c.Local() == "composite") appendFields(c, fields);
    }
  }
  std::vector<std::string> problems;
  for (size_t i = 0; i < fields.size(); i++) checkField(fields[i], i, problems);
  return problems;
}

Result<void> ValidateViewXML(const vesk::xmlread::Document& doc) {
  std::vector<std::string> problems = VOK_TRY(schemaProblems("views", doc));
  // The schema check stops quietly at a malformation; a view file has no
  // further rules to catch it, so it is named here rather than passed.
  if (doc.Err()) problems.push_back(Sprintf("invalid XML: %v", doc.Err()));
  return report(std::move(problems));
}

Result<void> ValidateModelXML(const vesk::xmlread::Document& doc) {
  std::vector<std::string> problems = VOK_TRY(schemaProblems("model", doc));
  std::vector<std::string> semantic = validateModelSemantics(doc);
  problems.insert(problems.end(), std::make_move_iterator(semantic.begin()), std::make_move_iterator(semantic.end()));
  return report(std::move(problems));
}

Result<void> ValidateViewXML(std::string_view data) { return ValidateViewXML(*vesk::xmlread::Read(data)); }

Result<void> ValidateModelXML(std::string_view data) { return ValidateModelXML(*vesk::xmlread::Read(data)); }

Result<void> ValidateDatasetXML(std::string_view data) {
  auto doc = vesk::xmlread::Read(data);
  VOK_CHECK(report(VOK_TRY(schemaProblems("dataset", *doc))));
  // With no schema problems the file must also read as a dataset: a
  // malformed file has no schema problem of its own, and the parser's own
  // rules go beyond the schema.
  if (auto d = ParseDatasetXML(data); !d) return std::unexpected(d.error());
  return {};
}

}  // namespace pkg::xml::schema
