#include "pkg/models/model.h"

#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"
#include "vesk/text/unicode.h"
#include "vesk/types/timeofday.h"

namespace pkg::models {

using vesk::errorx::Errorf;

namespace {

const std::string kEmpty;

std::string capitalise(std::string_view s) {
  std::string out(s);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

bool isAlnumRun(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

bool textWidthType(const Field& f) {
  const std::string& t = f.Type;
  return t == "url" || t == "file" || t == "image" || t == "phone" || t == "color" || t == "email" ||
         t == "string" || t == "password" || (t == "select" && f.DbType == "string");
}

}  // namespace

const std::string& RawField::Get(std::string_view name) const {
  auto it = Attrs.find(name);
  return it == Attrs.end() ? kEmpty : it->second;
}

std::pair<std::string_view, std::string_view> splitQualified(std::string_view name) {
  size_t us = name.find('_');
  if (us == std::string_view::npos) return {std::string_view(), name};
  return {name.substr(0, us), name.substr(us + 1)};
}

std::string RefFieldAlias(std::string_view lookupField, std::string_view refField) {
  std::string_view base = lookupField;
  if (base.size() >= 2 && base.substr(base.size() - 2) == "Id") base.remove_suffix(2);
  return std::string(base) + capitalise(refField);
}

std::string SetLinkName(std::string_view ownerModel, std::string_view refModel) {
  auto [mod, leaf] = splitQualified(ownerModel);
  std::string out;
  if (!mod.empty()) {
    out.append(mod);
    out += '_';
  }
  out.append(leaf);
  out += capitalise(splitQualified(refModel).second);
  return out;
}

vesk::Result<SettingsRef> SettingsDefault(std::string_view uiDefault) {
  constexpr std::string_view kPrefix = "Settings.";
  if (uiDefault.size() < kPrefix.size() || uiDefault.substr(0, kPrefix.size()) != kPrefix) return SettingsRef{};
  std::string_view rest = uiDefault.substr(kPrefix.size());
  size_t dot = rest.find('.');
  if (dot == std::string_view::npos || !isAlnumRun(rest.substr(0, dot)) || !isAlnumRun(rest.substr(dot + 1))) {
    return std::unexpected(Errorf("invalid uiDefault %q (Settings.<category>.<name>)", uiDefault));
  }
  return SettingsRef{std::string(rest.substr(0, dot)), std::string(rest.substr(dot + 1)), true};
}

vesk::Result<bool> parseBool(std::string_view name, std::string_view value, bool fallback) {
  if (value.empty()) return fallback;
  if (value == "true") return true;
  if (value == "false") return false;
  return std::unexpected(Errorf("invalid value for %s: %q (must be 'true' or 'false')", name, value));
}

std::vector<std::string> splitRefFields(std::string_view text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    std::string_view item = vesk::text::TrimSpace(
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (!item.empty()) out.emplace_back(item);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

bool IsRefFieldAliasName(const std::vector<Field>& fields, std::string_view name) {
  for (const auto& f : fields) {
    if (f.Type != "lookup") continue;
    for (const auto& rf : f.RefFields) {
      if (RefFieldAlias(f.Name, rf) == name) return true;
    }
  }
  return false;
}

// --- Model ---

void Model::ApplyActionHandlerDefaults() {
  for (auto& a : Actions) {
    if (a.Handler.empty()) a.Handler = Module + "." + a.Name;
  }
  for (auto& rl : RelatedLists) {
    for (auto& a : rl.Actions) {
      if (a.Handler.empty()) a.Handler = Module + "." + a.Name;
    }
  }
}

std::string Model::AnchorIDColumn() const { return AnchorIdField.empty() ? Anchor : AnchorIdField; }

std::string Model::ExtensionAnchor() const {
  if (Extends.empty()) return {};
  return std::string(splitQualified(Extends).second) + "Id";
}

bool Model::AllowsFieldUpdate(std::string_view field) const {
  const pkg::models::Field* f = Field(field);
  return f && f->Updatable && !f->Readonly;
}

bool Model::HasUpdatableFields() const {
  for (const auto& f : Fields) {
    if (f.Updatable) return true;
  }
  return false;
}

std::string Model::ViewPermission() const { return Permission.empty() ? std::string() : Permission + ".view"; }
std::string Model::EditPermission() const { return Permission.empty() ? std::string() : Permission + ".edit"; }
std::string Model::FullPermission() const { return Permission.empty() ? std::string() : Permission + ".full"; }

std::string Model::OwnPermission() const {
  auto [mod, leaf] = splitQualified(Name);
  if (mod.empty() || leaf.empty()) return {};
  return std::string(mod) + "." + std::string(leaf);
}

std::string Model::Leaf() const { return std::string(splitQualified(Name).second); }

const pkg::models::Field* Model::Field(std::string_view name) const {
  for (const auto& f : Fields) {
    if (f.Name == name) return &f;
  }
  return nullptr;
}

pkg::models::Field* Model::Field(std::string_view name) {
  for (auto& f : Fields) {
    if (f.Name == name) return &f;
  }
  return nullptr;
}

bool Model::HasEncryptedField() const {
  for (const auto& f : Fields) {
    if (f.Type == "encrypted") return true;
  }
  return false;
}

std::vector<pkg::models::Field> Model::SetFields() const {
  std::vector<pkg::models::Field> out;
  for (const auto& f : Fields) {
    if (f.Type == "set") out.push_back(f);
  }
  return out;
}

bool Model::IsCompositeUniqueMember(std::string_view field) const {
  for (const auto& idx : UniqueIndexes) {
    for (const auto& m : idx) {
      if (m == field) return true;
    }
  }
  return false;
}

// --- Field ---

bool Field::IsUnreadable() const { return Hidden || Internal || Type == "password" || Type == "encrypted"; }

bool Field::StoresText() const {
  return textWidthType(*this) || Type == "text" || Type == "encrypted" || Type == "mediumtext";
}

int64_t Field::ColumnWidth() const {
  if (!textWidthType(*this)) return 0;
  return MaxLength > 0 ? MaxLength : 255;
}

bool Field::IsTransient() const { return Transient || !TransientType.empty(); }

bool Field::IsNumber() const {
  return Type == "int" || Type == "float" || Type == "money" || Type == "bigint" || Type == "decimal" ||
         Type == "smallint";
}

std::optional<Field::Value> Field::DefaultValue() const {
  if (!HasDefault) return std::nullopt;
  const std::string& t = Type;
  auto asInt = [&]() -> std::optional<Value> {
    auto v = vesk::text::ParseInt(Default, 10, 64);
    if (!v) return std::nullopt;
    return Value(*v);
  };
  if (t == "int" || t == "bigint" || t == "smallint" || t == "lookup") return asInt();
  if (t == "float" || t == "money" || t == "decimal") {
    auto v = vesk::text::ParseFloat(Default, 64);
    if (!v) return std::nullopt;
    return Value(*v);
  }
  if (t == "bool") return Value(Default == "1" || Default == "true");
  if (t == "time") {
    auto v = vesk::types::ParseTime(Default);
    if (!v) return std::nullopt;
    return Value(*v);
  }
  if (t == "select") {
    if (DbType == "string") return Value(Default);
    return asInt();
  }
  if (t == "url" || t == "text" || t == "file" || t == "image" || t == "phone" || t == "color" || t == "email" ||
      t == "string" || t == "mediumtext") {
    return Value(Default);
  }
  return std::nullopt;
}

std::string Field::SetLinkTable(std::string_view ownerModelName) const {
  return Link.empty() ? SetLinkName(ownerModelName, Ref) : Link;
}

std::string Field::SetLinkPhysicalTable(const Model& owner) const { return SetLinkTable(owner.Name); }

std::string Field::SetOwnerColumn(std::string_view ownerModelName) const {
  return std::string(splitQualified(ownerModelName).second) + "Id";
}

std::string Field::SetRefColumn() const { return std::string(splitQualified(Ref).second) + "Id"; }

vesk::Result<Field> Field::ForUI() const {
  Field c = *this;
  c.uiOverrides.clear();
  auto fail = [&](vesk::Error e) -> vesk::Result<Field> {
    return std::unexpected(vesk::errorx::Wrap(std::move(e), vesk::text::Sprintf("field %q", Name)));
  };
  for (const RawField& o : uiOverrides) {
    auto str = [&](const char* attr, std::string& into) {
      const std::string& v = o.Get(attr);
      if (!v.empty()) into = v;
    };
    auto flag = [&](const char* attr, bool& into) -> vesk::Error {
      const std::string& v = o.Get(attr);
      if (v.empty()) return {};
      auto b = parseBool(attr, v, false);
      if (!b) return b.error();
      into = *b;
      return {};
    };
    auto num = [&](const char* attr, int64_t& into) -> vesk::Error {
      const std::string& v = o.Get(attr);
      if (v.empty()) return {};
      auto n = vesk::text::Atoi(v);
      if (!n) return Errorf("field %q: invalid %s=%q: %w", Name, attr, v, n.error());
      into = *n;
      return {};
    };
    str("type", c.Type);
    str("label", c.Label);
    str("help", c.Help);
    str("widget", c.Widget);
    str("language", c.Language);
    if (auto e = flag("noLabel", c.NoLabel)) return fail(e);
    if (auto e = flag("readonly", c.Readonly)) return fail(e);
    if (auto e = flag("required", c.Required)) return fail(e);
    if (auto e = flag("nullable", c.Nullable)) return fail(e);
    if (o.Has("default")) {
      c.Default = o.Get("default");
      c.HasDefault = true;
    }
    if (const std::string& v = o.Get("uiDefault"); !v.empty()) {
      auto s = SettingsDefault(v);
      if (!s) return fail(s.error());
      c.UiDefault = v;
    }
    str("defaultEndpoint", c.DefaultEndpoint);
    str("defaultField", c.DefaultField);
    str("ref", c.Ref);
    str("desc", c.Desc);
    if (const std::string& v = o.Get("refFields"); !v.empty()) c.RefFields = splitRefFields(v);
    if (const std::string& v = o.Get("refFilter"); !v.empty()) c.RefFilter = vesk::text::TrimSpace(v);
    if (const std::string& v = o.Get("freeTextField"); !v.empty()) c.FreeTextField = vesk::text::TrimSpace(v);
    str("url", c.URL);
    str("min", c.Min);
    str("max", c.Max);
    if (auto e = num("minLength", c.MinLength)) return std::unexpected(e);
    if (auto e = num("maxLength", c.MaxLength)) return std::unexpected(e);
    str("pattern", c.Pattern);
    str("path", c.Path);
    str("fileNameField", c.FileNameField);
    if (auto e = flag("public", c.Public)) return fail(e);
    str("objectFit", c.ObjectFit);
    str("objectPosition", c.ObjectPosition);
  }
  return c;
}

}  // namespace pkg::models
