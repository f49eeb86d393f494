#include <array>

#include "pkg/models/duration.h"
#include "pkg/models/internal.h"
#include "pkg/models/size.h"
#include "pkg/sqx/parser.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"
#include "vesk/text/unicode.h"

namespace pkg::models {

using vesk::errorx::Errorf;

namespace {

constexpr std::array<std::string_view, 30> kFieldTypes = {
    "string", "text",  "mediumtext", "markdown", "condition", "email",   "url",      "phone",
    "password", "encrypted", "color", "icon", "image", "file", "int", "smallint",
    "bigint", "bool", "star", "float", "money", "date", "datetime", "time",
    "duration", "select", "lookup", "set", "tags", "modelRef"};

bool knownType(std::string_view t) {
  for (auto k : kFieldTypes) {
    if (k == t) return true;
  }
  return false;
}

bool holdsText(const Field& f) {
  const std::string& t = f.Type;
  return t == "string" || t == "text" || t == "mediumtext" || t == "email" || t == "url" || t == "phone" ||
         t == "color" || t == "image" || t == "file" || t == "password" || t == "encrypted" ||
         (t == "select" && f.DbType == "string");
}

bool isAsciiAlnum(std::string_view s) {
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

vesk::Error wrapField(const std::string& name, vesk::Error e) {
  return vesk::errorx::Wrap(std::move(e), vesk::text::Sprintf("field %q", name));
}

}  // namespace

RawField readRawField(const vesk::xmlread::Element& el) {
  RawField raw;
  for (const auto& a : el.Attrs()) raw.Attrs.insert_or_assign(std::string(a.Local()), std::string(a.Value()));
  for (const auto& c : el.Children()) {
    if (c.Local() != "option") continue;
    RawOption o;
    o.Value = std::string(c.Attr("value").value_or(""));
    o.Label = std::string(c.Attr("label").value_or(""));
    o.Variant = std::string(c.Attr("variant").value_or(""));
    o.Ref = std::string(c.Attr("ref").value_or(""));
    raw.Options.push_back(std::move(o));
  }
  return raw;
}

bool formulaReadsID(std::string_view formula) {
  static const re2::RE2* kLiteral = new re2::RE2("'(?:[^']|'')*'");
  static const re2::RE2* kID = new re2::RE2("(?i)(^|[^A-Za-z0-9_`.])`?id`?([^A-Za-z0-9_]|$)");
  std::string text(formula);
  re2::RE2::GlobalReplace(&text, *kLiteral, "''");
  return re2::RE2::PartialMatch(text, *kID);
}

vesk::Result<Field> parseField(const RawField& raw) {
  const std::string& name = raw.Get("name");
  auto fail = [](vesk::Error e) -> vesk::Result<Field> { return std::unexpected(std::move(e)); };
  // 1. the setting form of uiDefault
  if (auto s = SettingsDefault(raw.Get("uiDefault")); !s) return fail(wrapField(name, s.error()));
  // 2. the type word
  const std::string& type = raw.Get("type");
  if (!knownType(type) && !(type.empty() && raw.Get("transient") == "true")) {
    return fail(Errorf(
        "field %q: %q is not a field type — use float or money for a number with decimals, encrypted for a secret "
        "(docs/MODEL.md)",
        name, type));
  }
  // 3. reserved words
  if (!pkg::sqx::IsColumnName(name)) {
    return fail(Errorf("field %q: the name is a word SQL keeps for itself — name it for what it holds (validFrom, startsOn)",
                       name));
  }
  // 4. copy
  Field f;
  auto exact = [&](const char* a) { return raw.Get(a) == "true"; };
  f.Name = name;
  f.Type = type;
  f.Label = raw.Get("label");
  if (raw.Has("default")) {
    f.Default = raw.Get("default");
    f.HasDefault = true;
  }
  f.UiDefault = raw.Get("uiDefault");
  f.DefaultEndpoint = raw.Get("defaultEndpoint");
  f.DefaultField = raw.Get("defaultField");
  f.Nullable = exact("nullable");
  f.Unsigned = exact("unsigned");
  f.Ref = raw.Get("ref");
  f.Desc = raw.Get("desc");
  f.Link = raw.Get("link");
  f.Validity = exact("validity");
  f.RefFields = splitRefFields(raw.Get("refFields"));
  f.RefFilter = vesk::text::TrimSpace(raw.Get("refFilter"));
  f.RefModels = splitRefFields(raw.Get("models"));
  f.FreeTextField = vesk::text::TrimSpace(raw.Get("freeTextField"));
  f.Transient = exact("transient");
  f.TransientType = raw.Get("transientType");
  f.Formula = vesk::text::TrimSpace(raw.Get("formula"));
  f.Help = raw.Get("help");
  f.EmptyText = vesk::text::TrimSpace(raw.Get("emptyText"));
  f.Widget = raw.Get("widget");
  f.QuickEdit = exact("quickEdit");
  f.Language = raw.Get("language");
  f.NoLabel = exact("noLabel");
  f.Readonly = exact("readonly");
  f.Updatable = exact("updatable");
  f.Hidden = exact("hidden");
  f.NoHistory = raw.Get("history") == "false";
  f.Private = exact("private");
  f.Utc = exact("utc");
  f.Perm = raw.Get("perm");
  f.EditPerm = raw.Get("editPerm");
  f.URL = raw.Get("url");
  f.DbType = raw.Get("dbType");
  f.Path = raw.Get("path");
  f.FileNameField = raw.Get("fileNameField");
  f.Unique = exact("unique");
  f.WrittenBy = raw.Get("writtenBy");
  f.Signup = raw.Get("signup");
  f.Min = raw.Get("min");
  f.Max = raw.Get("max");
  f.Pattern = raw.Get("pattern");
  f.Public = exact("public");
  f.ObjectFit = raw.Get("objectFit");
  f.ObjectPosition = raw.Get("objectPosition");
  f.Anonymize = raw.Get("anonymize");
  f.Wipe = raw.Get("wipe");

  // 5. sugar types
  if (f.Type == "star") {
    f.Type = "bool";
    f.Star = true;
  } else if (f.Type == "condition") {
    if (f.Ref.empty()) {
      return fail(Errorf("field %q: a condition needs ref=\"<model>\" — the model whose fields it filters", name));
    }
    f.Type = "text";
    f.Condition = true;
  } else if (f.Type == "markdown") {
    f.Type = "text";
    f.Markdown = true;
  } else if (f.Type == "icon") {
    f.Type = "string";
    f.Icon = true;
  } else if (f.Type == "duration") {
    f.Type = "int";
    f.Duration = true;
    auto units = ParseDurationUnits(raw.Get("units"));
    if (!units) return fail(wrapField(name, units.error()));
    f.Units = std::move(*units);
    for (std::string* v : {&f.Default, &f.Min, &f.Max}) {
      if (v->empty()) continue;
      auto m = ParseDurationLiteral(*v);
      if (!m) return fail(wrapField(name, m.error()));
      *v = std::to_string(*m);
    }
  }
  // 6.
  if (!f.Duration && !raw.Get("units").empty()) {
    return fail(Errorf("field %q: units is a duration field's — a %s field has no units to offer", name, f.Type));
  }
  // 7.
  if (const std::string& m = raw.Get("multiple"); !m.empty()) {
    if (m != "true") return fail(Errorf("field %q: multiple must be true, got %q", name, m));
    if (f.Type != "email") {
      return fail(Errorf("field %q: multiple is an email field's — a %s field holds one value", name, f.Type));
    }
    f.Multiple = true;
  }
  // 8.
  if (f.QuickEdit && f.Type != "select" && f.Type != "lookup" && f.Type != "modelRef") {
    return fail(Errorf(
        "field %q: quickEdit needs a list to pick from — only a select, lookup or modelRef field can have it, not a %s",
        name, f.Type));
  }
  // 9.
  if (const std::string& h = raw.Get("history"); !h.empty() && h != "true" && h != "false") {
    return fail(Errorf("field %q: history must be true or false, got %q", name, h));
  }
  // 10.
  if (!f.Anonymize.empty()) {
    const std::string& a = f.Anonymize;
    if (a == "keep") {
      if (f.Type == "password" || f.Type == "encrypted") {
        return fail(Errorf("field %q: anonymize=\"keep\" cannot carry a %s across — the platform never copies one", name,
                           f.Type));
      }
    } else if (a == "null") {
      if (!f.Nullable) {
        return fail(Errorf("field %q: anonymize=\"null\" needs nullable=\"true\" — a NOT NULL column refuses it", name));
      }
    } else if (a == "empty") {
      if (!holdsText(f)) {
        return fail(Errorf("field %q: anonymize=\"empty\" writes text, which a %s column cannot hold", name, f.Type));
      }
      if (f.Unique) {
        return fail(Errorf(
            "field %q: anonymize=\"empty\" gives every row the same value, which a unique column refuses — use \"label\"",
            name));
      }
    } else if (a == "label" || a == "email") {
      if (!holdsText(f)) {
        return fail(Errorf("field %q: anonymize=%q writes text, which a %s column cannot hold", name, a, f.Type));
      }
    } else {
      return fail(Errorf("field %q: anonymize must be one of label, email, null, empty, keep, got %q", name, a));
    }
  }
  // 11.
  if (!f.Wipe.empty()) {
    if (f.Wipe != "reset") return fail(Errorf("field %q: wipe must be \"reset\", got %q", name, f.Wipe));
    if (f.Default.empty() && !f.Nullable) return fail(Errorf("field %q: wipe=\"reset\" needs a default or nullable", name));
  }
  // 12.
  if (!f.Formula.empty()) {
    if (raw.Get("readonly") == "false") {
      return fail(Errorf("field %q: a formula field is computed by the database and cannot be writable", name));
    }
    if (f.HasDefault) {
      return fail(Errorf("field %q: a formula field cannot carry a default — the formula is its one value source", name));
    }
    if (f.Unique) {
      return fail(Errorf("field %q: a formula field cannot be unique — constrain the columns it derives from instead", name));
    }
    if (f.Transient) return fail(Errorf("field %q: a formula field is a real stored column, not transient", name));
    if (f.Type == "set" || f.Type == "tags" || f.Type == "password" || f.Type == "encrypted") {
      return fail(Errorf("field %q: a %s field cannot carry a formula", name, f.Type));
    }
    if (formulaReadsID(f.Formula)) {
      return fail(Errorf(
          "field %q: a formula cannot read id — MySQL computes no column from the auto-increment key; keep the value in "
          "a plain column the module writes",
          name));
    }
    f.Readonly = true;
    f.Nullable = true;
  }
  // 13.
  bool writable = !f.Readonly && !f.Hidden && !f.Transient && f.Type != "set" && f.Type != "tags";
  if (const std::string& r = raw.Get("required"); r == "true") {
    f.Required = writable;
  } else if (r == "false") {
    f.Required = false;
  } else if (r.empty()) {
    f.Required = writable && !f.Nullable && !f.HasDefault;
  } else {
    return fail(Errorf("field %q: required must be \"true\" or \"false\", got %q", name, r));
  }
  // 14.
  if (f.Type == "encrypted") {
    if (f.HasDefault) {
      return fail(Errorf("field %q: an encrypted field takes no default — it would put the plaintext in the schema", name));
    }
    if (f.Unique) {
      return fail(Errorf(
          "field %q: an encrypted field cannot be unique — the same value seals differently every time, so the index "
          "would never collide",
          name));
    }
  }
  // 15.
  if (!f.Signup.empty()) {
    if (f.Signup != "optional" && f.Signup != "required") {
      return fail(Errorf("field %q: signup must be \"optional\" or \"required\", got %q", name, f.Signup));
    }
    if (!writable) return fail(Errorf("field %q: a non-writable field cannot be a sign-up question", name));
  }
  // 16.
  if (!f.RefFilter.empty() && f.Ref.empty()) return fail(Errorf("field %q: refFilter requires a ref", name));
  // 18.
  for (auto [attr, into] : {std::pair<const char*, int64_t*>{"minLength", &f.MinLength}, {"maxLength", &f.MaxLength}}) {
    const std::string& v = raw.Get(attr);
    if (v.empty()) continue;
    auto n = vesk::text::Atoi(v);
    if (!n) return fail(Errorf("field %q: %s: %w", name, attr, n.error()));
    *into = *n;
  }
  // 19, 20.
  if (f.DbType == "text" && f.Type != "encrypted") {
    return fail(Errorf("field %q: dbType=\"text\" is only for an encrypted field", name));
  }
  if (f.Type == "encrypted") {
    if (!f.DbType.empty() && f.DbType != "text") {
      return fail(Errorf("field %q: an encrypted field's dbType is \"text\" or nothing, got %q", name, f.DbType));
    }
    if (f.DbType != "text" && f.MaxLength > 740) {
      return fail(Errorf(
          "field %q: an encrypted field over %d characters does not fit sealed in its column — declare dbType=\"text\"",
          name, 740));
    }
  }
  // 21.
  if (const std::string& s = raw.Get("maxSize"); !s.empty()) {
    auto n = ParseSize(s);
    if (!n) return fail(Errorf("field %q: maxSize: %w", name, n.error()));
    f.MaxSize = *n;
  }
  if (f.Type == "image") {
    if (f.MaxSize == 0) f.MaxSize = 102400;
  } else if (f.Type == "file" || f.Markdown) {
    if (f.MaxSize == 0) f.MaxSize = 5242880;
  } else if (f.MaxSize != 0) {
    return fail(Errorf("field %q: maxSize is only valid on an image, file or markdown field", name));
  }
  // 22.
  {
    auto b = parseBool("truncate", raw.Get("truncate"), false);
    if (!b) return fail(wrapField(name, b.error()));
    f.Truncate = *b;
    if (f.Truncate && f.MaxLength < 1) {
      return fail(Errorf("field %q: truncate needs a maxLength — it is the length to cut to", name));
    }
  }
  // 23.
  if (auto e = checkBounds(f)) return fail(e);
  // 24.
  {
    auto b = parseBool("untrusted", raw.Get("untrusted"), false);
    if (!b) return fail(wrapField(name, b.error()));
    f.Untrusted = *b;
    if (f.Untrusted && !holdsText(f)) {
      return fail(Errorf(
          "field %q: untrusted is for a field holding free text — a %s holds no sentence anybody wrote", name, f.Type));
    }
  }
  // 25.
  {
    auto b = parseBool("translatable", raw.Get("translatable"), false);
    if (!b) return fail(wrapField(name, b.error()));
    f.Translatable = *b;
    if (f.Translatable && f.Type != "string" && f.Type != "text") {
      return fail(Errorf("field %q: translatable is for a string or a text — a %s is not written in a language", name,
                         f.Type));
    }
  }
  // 26.
  if (!f.WrittenBy.empty() && !isAsciiAlnum(f.WrittenBy)) {
    return fail(Errorf("field %q: writtenBy %q is not a module name", name, f.WrittenBy));
  }
  // 27.
  if (const std::string& a = raw.Get("api"); a == "false" || a == "0") f.APIExclude = true;
  if (f.Type == "password" || f.Type == "encrypted") f.APIExclude = true;
  // 28.
  if (const std::string& fk = raw.Get("foreignKey"); !fk.empty()) {
    if (fk == "true") {
      f.ForeignKey = true;
    } else if (fk == "false") {
      f.ForeignKey = false;
    } else {
      return fail(Errorf("field %q: foreignKey must be \"true\" or \"false\", got %q", name, fk));
    }
    if (f.Type != "lookup") return fail(Errorf("field %q: foreignKey is only valid on a lookup field", name));
  }
  // 29.
  if (const std::string& dr = raw.Get("deleteRule"); !dr.empty()) {
    f.DeleteRule = vesk::text::ToLower(vesk::text::TrimSpace(dr));
    if (!f.DeleteRule.empty()) {
      if (f.Type != "lookup") return fail(Errorf("field %q: deleteRule is only valid on a lookup field", name));
      if (f.DeleteRule != "cascade" && f.DeleteRule != "restrict" && f.DeleteRule != "set null") {
        return fail(Errorf("field %q: deleteRule must be \"cascade\", \"set null\" or \"restrict\", got %q", name, dr));
      }
      if (f.DeleteRule == "set null" && !f.Nullable) {
        return fail(Errorf(
            "field %q: deleteRule \"set null\" needs nullable=\"true\" — there is no NULL to set on a NOT NULL column",
            name));
      }
    }
  }
  // 30.
  for (const auto& o : raw.Options) f.Options.push_back(Option{o.Value, o.Label, o.Variant, o.Ref, "", false});
  return f;
}

}  // namespace pkg::models
