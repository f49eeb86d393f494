#include "pkg/models/settings.h"

#include "pkg/models/deffile.h"
#include "pkg/models/duration.h"
#include "pkg/models/permissions.h"
#include "pkg/models/size.h"
#include "pkg/xml/schema/registry.h"
#include "pkg/xml/schema/validate.h"
#include "vesk/jsonx/writer.h"
#include "vesk/strutil/strutil.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"

namespace pkg::models {

using vesk::Result;
using vesk::errorx::Errorf;
using vesk::strutil::IsAlphanumeric;
using vesk::xmlread::Element;

namespace {

Result<SettingsOption> parseOption(Element el, const std::string& loc) {
  SettingsOption o;
  VOK_CHECK(deffile::ForEachAttr(el, [&](std::string_view key, std::string_view value) -> Result<void> {
    if (key == "value") {
      o.Value = value;
    } else if (key == "label") {
      o.Label = value;
    } else if (key == "hint") {
      o.Hint = value;
    } else {
      return std::unexpected(Errorf("%s: unknown attribute %q", loc, key));
    }
    return {};
  }));
  if (o.Value.empty()) return std::unexpected(Errorf("%s: value is required", loc));
  if (o.Label.empty()) return std::unexpected(Errorf("%s: label is required", loc));
  return o;
}

Result<SettingsField> parseSettingsField(Element el, size_t si, size_t fi) {
  const std::string loc = vesk::text::Sprintf("section[%d].field[%d]", si, fi);
  SettingsField f;
  std::string_view minText, units;
  bool hasMin = false;
  // 1. Attributes in document order; maxSize is read at once.
  VOK_CHECK(deffile::ForEachAttr(el, [&](std::string_view key, std::string_view value) -> Result<void> {
    if (key == "name") {
      f.Name = value;
    } else if (key == "type") {
      f.Type = value;
    } else if (key == "label") {
      f.Label = value;
    } else if (key == "help") {
      f.Help = value;
    } else if (key == "helpUrl") {
      f.HelpURL = value;
    } else if (key == "default") {
      f.Default = value;
    } else if (key == "public") {
      f.Public = value == "true";
    } else if (key == "cloud") {
      f.Cloud = value == "true";
    } else if (key == "optionsFrom") {
      f.OptionsFrom = value;
    } else if (key == "ref") {
      f.Ref = value;
    } else if (key == "desc") {
      f.Desc = value;
    } else if (key == "maxSize") {
      auto n = ParseSize(value);
      if (!n) return std::unexpected(vesk::errorx::Wrap(n.error(), loc + ": maxSize"));
      f.MaxSize = *n;
    } else if (key == "min") {
      minText = value;
      hasMin = true;
    } else if (key == "units") {
      units = value;
    } else {
      return std::unexpected(Errorf("%s: unknown attribute %q", loc, key));
    }
    return {};
  }));
  // 2-4. The duration and icon rewrites.
  std::string minValue(minText);
  if (f.Type == "duration") {
    f.Type = "int";
    f.Duration = true;
    auto u = ParseDurationUnits(units);
    if (!u) return std::unexpected(vesk::errorx::Wrap(u.error(), loc));
    f.Units = std::move(*u);
    if (!f.Default.empty()) {
      auto m = ParseDurationLiteral(f.Default);
      if (!m) return std::unexpected(vesk::errorx::Wrap(m.error(), loc + ": default"));
      f.Default = vesk::text::Itoa(*m);
    }
    if (hasMin) {
      auto m = ParseDurationLiteral(minText);
      if (!m) return std::unexpected(vesk::errorx::Wrap(m.error(), loc + ": min"));
      minValue = vesk::text::Itoa(*m);
    }
  } else if (!units.empty()) {
    return std::unexpected(Errorf("%s: units is only valid on a duration field", loc));
  }
  if (f.Type == "icon") {
    f.Type = "string";
    f.Icon = true;
  }
  // 5. min, present even when empty.
  if (hasMin) {
    int64_t n = 0;
    if (!deffile::ParseInt64(minValue, n)) return std::unexpected(Errorf("%s: min must be an integer, got %q", loc, minValue));
    f.Min = n;
  }
  // 6. name.
  if (f.Name.empty()) return std::unexpected(Errorf("%s: name is required", loc));
  if (!IsAlphanumeric(f.Name)) return std::unexpected(Errorf("%s: name %q must be alphanumeric", loc, f.Name));
  // 7. maxSize.
  if (f.Type == "image" || f.Type == "file") {
    if (f.MaxSize == 0) f.MaxSize = f.Type == "image" ? kImageMaxSize : kFileMaxSize;
  } else if (f.MaxSize != 0) {
    return std::unexpected(Errorf("%s: maxSize is only valid on an image or file field", loc));
  }
  // 8. min against the type and the default.
  if (f.Min) {
    if (f.Type != "int" && f.Type != "smallint" && f.Type != "bigint") {
      return std::unexpected(Errorf("%s: min is only valid on an integer field", loc));
    }
    int64_t d = 0;
    if (!f.Default.empty() && (!deffile::ParseInt64(f.Default, d) || d < *f.Min)) {
      return std::unexpected(Errorf("%s: default %q is below min %d", loc, f.Default, *f.Min));
    }
  }
  // 9. optionsFrom.
  bool hasOptions = false;
  for (Element ch : el.Children()) hasOptions = hasOptions || ch.Local() == "option";
  if (!f.OptionsFrom.empty()) {
    if (f.Type != "select") return std::unexpected(Errorf("%s: optionsFrom is only valid on a select field", loc));
    if (!IsAlphanumeric(f.OptionsFrom)) {
      return std::unexpected(
          Errorf("%s: optionsFrom must name an exported function of the module, got %q", loc, f.OptionsFrom));
    }
    if (hasOptions) {
      return std::unexpected(
          Errorf("%s: a select either declares its options or names optionsFrom, never both", loc));
    }
  }
  // 10. ref.
  if (f.Type == "lookup" && f.Ref.empty()) return std::unexpected(Errorf("%s: a lookup field requires ref", loc));
  if (f.Type != "lookup" && !f.Ref.empty()) {
    return std::unexpected(Errorf("%s: ref is only valid on a lookup field", loc));
  }
  // 11. secrets.
  if (f.Type == "secret") {
    if (f.Public) return std::unexpected(Errorf("%s: a secret field can never be public", loc));
    if (!f.Default.empty()) return std::unexpected(Errorf("%s: a secret field takes no default", loc));
  }
  // 12. options.
  size_t oi = 0;
  for (Element ch : el.Children()) {
    if (ch.Local() != "option") continue;
    f.Options.push_back(VOK_TRY(parseOption(ch, vesk::text::Sprintf("%s.option[%d]", loc, oi++))));
  }
  return f;
}

Result<SettingsSection> parseSection(Element el, size_t si) {
  SettingsSection s;
  VOK_CHECK(deffile::ForEachAttr(el, [&](std::string_view key, std::string_view value) -> Result<void> {
    if (key != "label") return std::unexpected(Errorf("section[%d]: unknown attribute %q", si, key));
    s.Label = value;
    return {};
  }));
  size_t fi = 0;
  for (Element ch : el.Children()) {
    if (ch.Local() != "field") continue;
    s.Fields.push_back(VOK_TRY(parseSettingsField(ch, si, fi++)));
  }
  return s;
}

void writeStr(vesk::jsonx::Writer& w, std::string_view key, std::string_view v) {
  if (!v.empty()) w.Key(key).String(v);
}

void writeField(vesk::jsonx::Writer& w, const SettingsField& f) {
  w.BeginObject().Key("name").String(f.Name);
  writeStr(w, "type", f.Type);
  writeStr(w, "label", f.Label);
  writeStr(w, "help", f.Help);
  writeStr(w, "helpUrl", f.HelpURL);
  writeStr(w, "default", f.Default);
  if (!f.Options.empty()) {
    w.Key("options").BeginArray();
    for (const SettingsOption& o : f.Options) {
      w.BeginObject().Key("value").String(o.Value).Key("label").String(o.Label);
      writeStr(w, "hint", o.Hint);
      w.EndObject();
    }
    w.EndArray();
  }
  writeStr(w, "optionsFrom", f.OptionsFrom);
  writeStr(w, "ref", f.Ref);
  writeStr(w, "desc", f.Desc);
  if (f.Public) w.Key("public").Bool(true);
  if (f.MaxSize != 0) w.Key("maxSize").Int(f.MaxSize);
  if (f.Min) w.Key("min").Int(*f.Min);
  if (f.Duration) w.Key("duration").Bool(true);
  if (!f.Units.empty()) {
    w.Key("units").BeginArray();
    for (const std::string& u : f.Units) w.String(u);
    w.EndArray();
  }
  if (f.Icon) w.Key("icon").Bool(true);
  w.EndObject();
}

}  // namespace

bool isPermissionName(std::string_view s) { return s.find('.') != std::string_view::npos && isDottedIdentifier(s); }

Result<Settings> ParseSettingsXML(const vesk::xmlread::Document& doc) {
  Element root = VOK_TRY(deffile::Root(doc, "settings"));
  Settings out;
  out.XMLName = root.Local();
  VOK_CHECK(deffile::ForEachAttr(root, [&](std::string_view key, std::string_view value) -> Result<void> {
    if (key == "category") {
      out.Category = value;
    } else if (key == "title") {
      out.Title = value;
    } else if (key == "description") {
      out.Description = value;
    } else if (key == "icon") {
      out.Icon = value;
    } else if (key == "auth") {
      out.Auth = value;
    } else if (key == "cloud") {
      out.Cloud = value == "true";
    } else if (key == "permission") {
      if (value != "session" && !isPermissionName(value)) {
        return std::unexpected(Errorf(
            "settings: permission %q must be dotted alphanumeric names, or %q for a pane that asks only for a session "
            "of its realm",
            value, "session"));
      }
      out.Permission = value;
    } else if (key == "order") {
      if (!deffile::ParseInt64(value, out.Order)) {
        return std::unexpected(Errorf("settings: order must be an integer, got %q", value));
      }
    } else {
      return std::unexpected(Errorf("settings: unknown attribute %q", key));
    }
    return {};
  }));
  if (out.Category.empty()) return std::unexpected(vesk::errorx::New("settings: category is required"));
  if (!IsAlphanumeric(out.Category)) {
    return std::unexpected(Errorf("settings: category %q must be alphanumeric", out.Category));
  }
  if (!out.Permission.empty() && out.Title.empty()) {
    return std::unexpected(Errorf(
        "settings: a contribution to %q cannot declare a permission — the block that defines the category does",
        out.Category));
  }
  size_t si = 0;
  for (Element el : root.Children()) {
    if (el.Local() != "section") continue;
    out.Sections.push_back(VOK_TRY(parseSection(el, si++)));
  }
  return out;
}

Result<Settings> ParseSettingsXML(std::string_view data) { return ParseSettingsXML(*vesk::xmlread::Read(data)); }

Result<void> ValidateSettingsXML(const vesk::xmlread::Document& doc) {
  auto schema = pkg::xml::schema::GetSchema("settings");
  if (!schema) return std::unexpected(Errorf("failed to load settings schema: %v", schema.error()));
  std::vector<std::string> problems = pkg::xml::schema::ValidateWithSchema(doc, **schema);
  if (!problems.empty()) {
    return std::unexpected(
        vesk::Error(std::make_shared<pkg::xml::schema::ValidationError>(std::move(problems))));
  }
  VOK_CHECK(ParseSettingsXML(doc));
  return {};
}

Result<void> ValidateSettingsXML(std::string_view data) { return ValidateSettingsXML(*vesk::xmlread::Read(data)); }

std::string MarshalJSON(const Settings& s) {
  vesk::jsonx::Writer w;
  w.BeginObject().Key("category").String(s.Category).Key("title").String(s.Title);
  writeStr(w, "description", s.Description);
  writeStr(w, "icon", s.Icon);
  writeStr(w, "auth", s.Auth);
  if (s.Order != 0) w.Key("order").Int(s.Order);
  if (!s.Sections.empty()) {
    w.Key("sections").BeginArray();
    for (const SettingsSection& sec : s.Sections) {
      w.BeginObject().Key("label").String(sec.Label);
      if (!sec.Fields.empty()) {
        w.Key("fields").BeginArray();
        for (const SettingsField& f : sec.Fields) writeField(w, f);
        w.EndArray();
      }
      w.EndObject();
    }
    w.EndArray();
  }
  w.EndObject();
  return w.Finish().value_or(std::string());
}

}  // namespace pkg::models
