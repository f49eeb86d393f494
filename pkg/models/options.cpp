#include "pkg/models/options.h"

#include "pkg/models/deffile.h"
#include "vesk/jsonx/writer.h"
#include "vesk/strutil/strutil.h"
#include "vesk/text/gofmt.h"

namespace pkg::models {

using vesk::Result;
using vesk::errorx::Errorf;
using vesk::xmlread::Element;

namespace {

Result<SelectOption> parseSelectOption(Element el, size_t i) {
  SelectOption o;
  VOK_CHECK(deffile::ForEachAttr(el, [&](std::string_view key, std::string_view value) -> Result<void> {
    if (key == "model") {
      o.Model = value;
    } else if (key == "field") {
      o.Field = value;
    } else if (key == "value") {
      o.Value = value;
    } else if (key == "label") {
      o.Label = value;
    } else if (key == "variant") {
      o.Variant = value;
    } else {
      return std::unexpected(Errorf("option[%d]: unknown attribute %q", i, key));
    }
    return {};
  }));
  if (o.Model.empty()) return std::unexpected(Errorf("option[%d]: model is required", i));
  if (!vesk::strutil::IsQualifiedModelName(o.Model)) {
    return std::unexpected(Errorf("option[%d]: model %q is not a valid identifier", i, o.Model));
  }
  if (o.Field.empty()) return std::unexpected(Errorf("option[%d]: field is required", i));
  if (!vesk::strutil::IsAlphanumeric(o.Field)) {
    return std::unexpected(Errorf("option[%d]: field %q is not a valid identifier", i, o.Field));
  }
  if (o.Value.empty()) return std::unexpected(Errorf("option[%d]: value is required", i));
  if (o.Label.empty()) return std::unexpected(Errorf("option[%d]: label is required", i));
  return o;
}

}  // namespace

Result<Options> ParseOptionsXML(const vesk::xmlread::Document& doc) {
  Element root = VOK_TRY(deffile::Root(doc, "options"));
  Options out;
  out.XMLName = root.Local();
  size_t i = 0;
  for (Element el : root.Children()) {
    if (el.Local() != "option") continue;
    out.Items.push_back(VOK_TRY(parseSelectOption(el, i++)));
  }
  return out;
}

Result<Options> ParseOptionsXML(std::string_view data) { return ParseOptionsXML(*vesk::xmlread::Read(data)); }

Result<void> ValidateOptionsXML(std::string_view data) {
  VOK_CHECK(ParseOptionsXML(data));
  return {};
}

std::string MarshalJSON(const Options& o) {
  vesk::jsonx::Writer w;
  w.BeginObject();
  if (!o.Items.empty()) {
    w.Key("items").BeginArray();
    for (const SelectOption& s : o.Items) {
      w.BeginObject()
          .Key("model").String(s.Model)
          .Key("field").String(s.Field)
          .Key("value").String(s.Value)
          .Key("label").String(s.Label);
      if (!s.Variant.empty()) w.Key("variant").String(s.Variant);
      w.EndObject();
    }
    w.EndArray();
  }
  w.EndObject();
  return w.Finish().value_or(std::string());
}

}  // namespace pkg::models
