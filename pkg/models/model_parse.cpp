#include "pkg/models/parse.h"

#include <algorithm>
#include <array>

#include "pkg/models/internal.h"
#include "vesk/strutil/strutil.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"
#include "vesk/text/unicode.h"

namespace pkg::models {

using vesk::errorx::Errorf;

namespace {

std::string attrOf(const vesk::xmlread::Element& el, std::string_view name) {
  return std::string(el.Attr(name).value_or(""));
}

struct Language {
  std::string_view code, suffix, own;
};
constexpr std::array<Language, 4> kLanguages = {{
    {"en", "En", "English"},
    {"es", "Es", "Español"},
    {"ca", "Ca", "Català"},
    {"he", "He", "עברית"},
}};

bool isModelNameEntry(std::string_view s) {
  if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return false;
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

const Field* findField(const std::vector<Field>& fields, std::string_view name) {
  for (const auto& f : fields) {
    if (f.Name == name) return &f;
  }
  return nullptr;
}

vesk::Result<std::vector<Field>> expandModelRefFields(std::vector<Field> fields, const std::string& model) {
  for (auto& f : fields) {
    if (f.Type != "modelRef") {
      if (!f.RefModels.empty()) {
        return std::unexpected(Errorf("model %s: field %q declares models — models is only for a modelRef field", model, f.Name));
      }
      for (const auto& o : f.Options) {
        if (!o.Ref.empty()) {
          return std::unexpected(Errorf(
              "model %s: field %q declares an option with ref=%q — ref is only for a modelRef field", model, f.Name, o.Ref));
        }
      }
      continue;
    }
    if (!f.DbType.empty()) {
      return std::unexpected(
          Errorf("model %s: modelRef field %q takes no dbType — it stores the target model name", model, f.Name));
    }
    if (!f.Options.empty()) {
      return std::unexpected(Errorf(
          "model %s: modelRef field %q declares inline options — the installed models are its options", model, f.Name));
    }
    for (const auto& m : f.RefModels) {
      if (!isModelNameEntry(m)) {
        return std::unexpected(Errorf(
            "model %s: modelRef field %q names %q in models — a model's name is letters, digits and _", model, f.Name, m));
      }
    }
    std::string companion = f.Name + "Id";
    const Field* c = findField(fields, companion);
    if (!c) {
      return std::unexpected(Errorf(
          "model %s: modelRef field %q needs its companion column %q (type int) declared explicitly", model, f.Name,
          companion));
    }
    if (c->Type != "int") {
      return std::unexpected(Errorf("model %s: modelRef companion %q must be type int, got %q", model, companion, c->Type));
    }
    f.Type = "select";
    f.DbType = "string";
    f.RefIdField = companion;
  }
  return fields;
}

vesk::Result<std::vector<Field>> expandTranslatableFields(const std::vector<Field>& fields, const std::string& model) {
  std::vector<Field> out;
  out.reserve(fields.size());
  for (const auto& f : fields) {
    out.push_back(f);
    if (!f.Translatable) continue;
    for (const auto& lang : kLanguages) {
      std::string name = f.Name + std::string(lang.suffix);
      if (findField(fields, name)) {
        return std::unexpected(Errorf("model %s: field %q is translatable, and %q is the name its %s translation takes",
                                      model, f.Name, name, lang.own));
      }
      Field s;
      s.Name = std::move(name);
      s.Nullable = true;
      s.Type = f.Type;
      s.Label = f.Label;
      s.MaxLength = f.MaxLength;
      s.Group = f.Group;
      s.GroupId = f.GroupId;
      s.Untrusted = f.Untrusted;
      s.Private = f.Private;
      s.TranslationOf = f.Name;
      s.TranslationLang = std::string(lang.code);
      out.push_back(std::move(s));
    }
  }
  return out;
}

vesk::Error validateFileNameFields(const std::vector<Field>& fields, const std::string& model) {
  for (const auto& f : fields) {
    if (f.FileNameField.empty()) continue;
    if (f.Type != "file" && f.Type != "image") {
      return Errorf("model %s: field %q: fileNameField belongs on a file or image field, not on a %s", model, f.Name,
                    f.Type);
    }
    const Field* n = findField(fields, f.FileNameField);
    if (!n) return Errorf("model %s: field %q: fileNameField %q does not exist on the model", model, f.Name, f.FileNameField);
    if (n->Type != "string" && n->Type != "text") {
      return Errorf("model %s: field %q: fileNameField %q must be a string field", model, f.Name, f.FileNameField);
    }
  }
  return {};
}

vesk::Error validateFreeTextFields(const std::vector<Field>& fields, const std::string& model) {
  for (const auto& f : fields) {
    if (f.FreeTextField.empty()) continue;
    if (f.Type != "lookup" || f.Ref.empty()) {
      return Errorf("model %s: field %q: freeTextField requires a lookup with a ref", model, f.Name);
    }
    if (!f.Nullable) {
      return Errorf(
          "model %s: field %q: freeTextField requires a nullable lookup — the free text stands in for the reference",
          model, f.Name);
    }
    const Field* n = findField(fields, f.FreeTextField);
    if (!n) return Errorf("model %s: field %q: freeTextField %q does not exist on the model", model, f.Name, f.FreeTextField);
    if (n->Type != "string") {
      return Errorf("model %s: field %q: freeTextField %q must be a string field", model, f.Name, f.FreeTextField);
    }
    if (!n->Nullable) {
      return Errorf("model %s: field %q: freeTextField %q must be nullable — it is empty whenever a reference is set",
                    model, f.Name, f.FreeTextField);
    }
  }
  return {};
}

// The members of an index, with the checks both kinds share. kind is
// "unique" or "index".
vesk::Result<std::vector<std::string>> indexMembers(std::string_view kind, std::string_view fieldsAttr, const Model& m,
                                                    bool unique) {
  if (fieldsAttr.empty()) return std::unexpected(Errorf("%s: fields attribute is required", kind));
  std::vector<std::string> members;
  size_t start = 0;
  while (true) {
    size_t comma = fieldsAttr.find(',', start);
    std::string_view item = vesk::text::TrimSpace(
        fieldsAttr.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (item.empty()) return std::unexpected(Errorf("%s: fields=%q has an empty member", kind, fieldsAttr));
    if (std::find(members.begin(), members.end(), item) != members.end()) {
      return std::unexpected(Errorf("%s: field %q is repeated", kind, item));
    }
    const Field* f = findField(m.Fields, item);
    if (!f) return std::unexpected(Errorf("%s: %q is not a field", kind, item));
    if (f->Transient || !f->TransientType.empty() || f->Type == "set" || f->Type == "tags") {
      return std::unexpected(Errorf("%s: field %q has no column of its own", kind, item));
    }
    if (unique && !f->Formula.empty()) {
      return std::unexpected(
          Errorf("%s: field %q is a formula field — constrain the columns it derives from instead", kind, item));
    }
    members.emplace_back(item);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return members;
}

std::string joinComma(const std::vector<std::string>& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out += ',';
    out += v[i];
  }
  return out;
}

vesk::Result<std::vector<std::string>> parseUniqueIndex(std::string_view fieldsAttr, const Model& m) {
  auto members = indexMembers("unique", fieldsAttr, m, true);
  if (!members) return members;
  if (members->size() < 2) {
    return std::unexpected(
        Errorf("unique: fields=%q names a single field — declare unique=\"true\" on the field instead", fieldsAttr));
  }
  return members;
}

vesk::Result<std::vector<std::string>> parseIndex(std::string_view fieldsAttr, const Model& m) {
  auto members = indexMembers("index", fieldsAttr, m, false);
  if (!members) return members;
  if (members->size() == 1) {
    const Field* f = findField(m.Fields, (*members)[0]);
    if (f && f->Unique) {
      return std::unexpected(Errorf("index: field %q is unique — its unique index already covers it", (*members)[0]));
    }
  }
  std::string joined = joinComma(*members);
  for (const auto* list : {&m.UniqueIndexes, &m.Indexes}) {
    for (const auto& idx : *list) {
      if (joinComma(idx) == joined) return std::unexpected(Errorf("index: fields=%q is already declared", fieldsAttr));
    }
  }
  return members;
}

Field systemField(std::string name, std::string type, std::string label) {
  Field f;
  f.Name = std::move(name);
  f.Type = std::move(type);
  f.Label = std::move(label);
  return f;
}

Field authorField(std::string name, std::string ref, std::string label) {
  Field f = systemField(std::move(name), "lookup", std::move(label));
  f.Ref = std::move(ref);
  f.Desc = "name";
  f.Nullable = true;
  f.Readonly = true;
  return f;
}

Field stampField(std::string name, std::string label) {
  Field f = systemField(std::move(name), "datetime", std::move(label));
  f.Nullable = true;
  f.Readonly = true;
  return f;
}

}  // namespace

vesk::Result<HistoryPolicy> parseHistoryPolicy(std::string_view value) {
  std::string_view t = vesk::text::TrimSpace(value);
  if (t.empty() || t == "true") return HistoryPolicy{true, true, true};
  if (t == "false") return HistoryPolicy{};
  HistoryPolicy p;
  size_t start = 0;
  while (true) {
    size_t comma = value.find(',', start);
    std::string_view item = vesk::text::TrimSpace(
        value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (item == "create") {
      p.Create = true;
    } else if (item == "update") {
      p.Update = true;
    } else if (item == "delete") {
      p.Delete = true;
    } else {
      return std::unexpected(Errorf(
          "invalid value for history: %q (must be true, false, or a comma list of create, update, delete)", value));
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return p;
}

bool hasRefFieldAlias(const Model& m, std::string_view name) {
  for (const auto& f : m.Fields) {
    for (const auto& rf : f.RefFields) {
      if (RefFieldAlias(f.Name, rf) == name) return true;
    }
  }
  return false;
}

vesk::Error checkOrder(const Model& m) {
  const std::string& order = m.DefaultOrder;
  if (order.empty()) return {};
  size_t start = 0;
  while (true) {
    size_t comma = order.find(',', start);
    std::string_view piece = vesk::text::TrimSpace(
        std::string_view(order).substr(start, comma == std::string::npos ? std::string_view::npos : comma - start));
    if (!piece.empty()) {
      auto words = vesk::text::Fields(piece);
      if (words.size() > 2) return Errorf("model %s: order=%q: %q is not \"<field> [asc|desc]\"", m.Name, order, piece);
      if (words.size() == 2) {
        std::string dir = vesk::text::ToLower(words[1]);
        if (dir != "asc" && dir != "desc") {
          return Errorf("model %s: order=%q: %q is not a direction — asc or desc", m.Name, order, words[1]);
        }
      }
      std::string_view word = words[0];
      bool ok = word.find('.') != std::string_view::npos || word == "id" || m.Field(word) != nullptr ||
                hasRefFieldAlias(m, word);
      if (!ok) {
        std::string_view hint = word;
        if (!hint.empty() && hint[0] == '-') hint.remove_prefix(1);
        return Errorf("model %s: order=%q names %q, which is not a field (a descending order is \"%s desc\")", m.Name,
                      order, word, hint);
      }
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return {};
}

void enrichWithAutoFields(Model& m) {
  std::vector<Field> out;
  out.reserve(m.Fields.size() + 9);
  Field id = systemField("id", "bigint", "::ID");
  id.Unsigned = true;
  out.push_back(std::move(id));
  for (auto& f : m.Fields) {
    const std::string& n = f.Name;
    if (n == "id" || n == "deleted" || n == "deletedByCascade") continue;
    if (m.Timestamps && (n == "createdAt" || n == "updatedAt")) continue;
    if (m.Timestamps && m.Audit &&
        (n == "createdById" || n == "updatedById" || n == "createdByCredentialId" || n == "updatedByCredentialId")) {
      continue;
    }
    out.push_back(std::move(f));
  }
  if (m.Timestamps) {
    out.push_back(stampField("createdAt", "::Created At"));
    if (m.Audit) {
      out.push_back(authorField("createdById", "admin_user", "::Created By"));
      out.push_back(authorField("createdByCredentialId", "admin_credential", "::Created Through"));
    }
    out.push_back(stampField("updatedAt", "::Updated At"));
    if (m.Audit) {
      out.push_back(authorField("updatedById", "admin_user", "::Updated By"));
      out.push_back(authorField("updatedByCredentialId", "admin_credential", "::Updated Through"));
    }
  }
  if (m.SoftDelete) {
    Field d = systemField("deleted", "bool", "::Deleted");
    d.Default = "false";
    out.push_back(std::move(d));
    Field c = systemField("deletedByCascade", "bool", "::Deleted With Its Parent");
    c.Default = "false";
    c.Readonly = true;
    c.Internal = true;
    out.push_back(std::move(c));
  }
  m.Fields = std::move(out);
}

vesk::Result<Model> parseModelDocument(const vesk::xmlread::Document& doc) {
  auto rootR = doc.DocumentElement("model");
  if (!rootR) return std::unexpected(Errorf("failed to unmarshal XML: %w", rootR.error()));
  const auto& root = *rootR;
  Model m;
  // 1. the integer id, as the decoder reads it
  if (auto id = root.Attr("id")) {
    std::string_view t = vesk::text::TrimSpace(*id);
    int64_t n = 0;
    if (!t.empty()) {
      auto v = vesk::text::ParseInt(t, 10, 64);
      if (!v) return std::unexpected(Errorf("failed to unmarshal XML: %w", v.error()));
      n = *v;
    }
    if (n != 0) m.ID = n;
  }
  // 2.
  m.Name = attrOf(root, "name");
  m.Label = attrOf(root, "label");
  m.PluralLabel = attrOf(root, "labelPlural");
  const std::string& name = m.Name;
  auto wrapModel = [&](vesk::Error e) -> vesk::Result<Model> {
    return std::unexpected(vesk::errorx::Wrap(std::move(e), "model " + name));
  };
  // 3.
  struct BoolAttr {
    const char* name;
    bool fallback;
    bool Model::*into;
  };
  static constexpr BoolAttr kBools[] = {
      {"softDelete", true, &Model::SoftDelete},   {"timestamps", true, &Model::Timestamps},
      {"audit", true, &Model::Audit},             {"requiresTransaction", false, &Model::RequiresTransaction},
      {"readonly", false, &Model::Readonly},      {"insertable", true, &Model::Insertable},
      {"updatable", true, &Model::Updatable},     {"deletable", true, &Model::Deletable},
      {"duplicable", true, &Model::Duplicable},   {"api", false, &Model::API},
      {"customFields", false, &Model::CustomFields}, {"hidden", false, &Model::Hidden},
      {"system", false, &Model::System},          {"manualId", false, &Model::ManualID},
  };
  for (const auto& b : kBools) {
    auto v = parseBool(b.name, root.Attr(b.name).value_or(""), b.fallback);
    if (!v) return wrapModel(v.error());
    m.*b.into = *v;
  }
  // 4.
  {
    auto h = parseHistoryPolicy(root.Attr("history").value_or(""));
    if (!h) return wrapModel(h.error());
    m.History = *h;
  }
  // 5.
  if (std::string owned = attrOf(root, "owned"); !owned.empty() && owned != "false") {
    if (owned == "true") {
      return std::unexpected(Errorf(
          "model %s: owned names the field that says whose a row is (owned=\"userId\", a lookup to the people it is "
          "for); owned=\"true\" does not exist",
          name));
    }
    m.Owned = true;
    m.OwnerField = owned;
  }
  // 6.
  m.Anonymize = attrOf(root, "anonymize");
  if (!m.Anonymize.empty() && m.Anonymize != "truncate") {
    return std::unexpected(Errorf("model %s: anonymize must be \"truncate\", got %q", name, m.Anonymize));
  }
  m.Copy = attrOf(root, "copy");
  if (!m.Copy.empty() && m.Copy != "schema") {
    return std::unexpected(Errorf("model %s: copy must be \"schema\", got %q", name, m.Copy));
  }
  m.Wipe = attrOf(root, "wipe");
  if (!m.Wipe.empty() && m.Wipe != "rows" && m.Wipe != "people" && m.Wipe != "trail") {
    return std::unexpected(Errorf("model %s: wipe must be \"rows\", \"people\" or \"trail\", got %q", name, m.Wipe));
  }
  // 7.
  m.DefaultOrder = attrOf(root, "order");
  m.Desc = attrOf(root, "desc");
  for (auto w : vesk::text::Fields(root.Attr("title").value_or(""))) m.Title.emplace_back(w);
  m.Key = attrOf(root, "key");
  m.Subtitle = attrOf(root, "subtitle");
  m.Avatar = attrOf(root, "avatar");
  m.Icon = attrOf(root, "icon");
  m.Permission = attrOf(root, "permission");
  m.Realm = std::string(vesk::text::TrimSpace(root.Attr("realm").value_or("")));
  // 8, 9.
  std::vector<Field> fields;
  std::vector<vesk::xmlread::Element> indexes;
  bool hasActions = false;
  for (const auto& c : root.Children()) {
    std::string_view local = c.Local();
    if (local == "field") {
      auto f = parseField(readRawField(c));
      if (!f) return wrapModel(f.error());
      fields.push_back(std::move(*f));
    } else if (local == "index") {
      indexes.push_back(c);
    } else if (local == "action" || local == "actions") {
      hasActions = true;
    }
  }
  if (hasActions) {
    return std::unexpected(
        Errorf("model %s: <actions> lives in the view file (views/<model>.xml), not in the model", name));
  }
  // 10.
  {
    auto ex = expandModelRefFields(std::move(fields), name);
    if (!ex) return std::unexpected(ex.error());
    auto tr = expandTranslatableFields(*ex, name);
    if (!tr) return std::unexpected(tr.error());
    m.Fields = std::move(*tr);
  }
  // 11.
  if (std::string anchor = attrOf(root, "anchor"); !anchor.empty()) {
    const Field* a = m.Field(anchor);
    if (!a) return std::unexpected(Errorf("model %s: anchor %q is not a field", name, anchor));
    if (!a->RefIdField.empty()) {
      m.Anchor = anchor;
      m.AnchorIdField = a->RefIdField;
    } else if (!a->Ref.empty()) {
      m.Anchor = anchor;
      m.AnchorModel = a->Ref;
    } else {
      return std::unexpected(Errorf("model %s: anchor %q must name a modelRef or a lookup field", name, anchor));
    }
  }
  // 12.
  if (auto e = validateFileNameFields(m.Fields, name)) return std::unexpected(e);
  if (auto e = validateFreeTextFields(m.Fields, name)) return std::unexpected(e);
  // 13.
  m.Reorder = attrOf(root, "reorder");
  if (!m.Reorder.empty()) {
    const Field* r = m.Field(m.Reorder);
    if (!r) return std::unexpected(Errorf("model %s: reorder=%q names no field", name, m.Reorder));
    if (r->Type != "int" && r->Type != "smallint" && r->Type != "bigint") {
      return std::unexpected(
          Errorf("model %s: reorder field %q is %s — a hand-placed order lives in an int", name, m.Reorder, r->Type));
    }
  }
  // 14.
  if (!m.Wipe.empty()) {
    for (const auto& f : m.Fields) {
      if (!f.Wipe.empty()) {
        return std::unexpected(Errorf("model %s: field %q declares wipe on a model whose rows are wiped", name, f.Name));
      }
    }
  }
  // 15.
  if (std::string ext = attrOf(root, "extends"); !ext.empty()) {
    if (ext == name) return std::unexpected(Errorf("model %s: a model cannot extend itself", name));
    m.Extends = ext;
    if (!m.Fields.empty()) {
      std::string part(splitQualified(ext).second);
      std::string anchor = part + "Id";
      if (m.Field(anchor)) {
        return std::unexpected(
            Errorf("model %s: %q is the extension anchor, managed by the platform — do not declare it", name, anchor));
      }
      Field a;
      a.Name = anchor;
      a.Type = "lookup";
      a.Ref = ext;
      a.Label = "::" + vesk::strutil::ToTitle(part);
      a.DeleteRule = "cascade";
      a.Unique = true;
      a.Required = true;
      m.Fields.insert(m.Fields.begin(), std::move(a));
    } else {
      m.PresentationOnly = true;
    }
  }
  // 16.
  std::vector<bool> uniqueFlags;
  for (const auto& idx : indexes) {
    auto u = parseBool("unique", idx.Attr("unique").value_or(""), false);
    if (!u) return wrapModel(u.error());
    uniqueFlags.push_back(*u);
    if (!*u) continue;
    auto members = parseUniqueIndex(idx.Attr("fields").value_or(""), m);
    if (!members) return wrapModel(members.error());
    m.UniqueIndexes.push_back(std::move(*members));
  }
  // 17.
  if (!m.Desc.empty() && !m.Field(m.Desc)) {
    return std::unexpected(Errorf("model %s: desc=%q is not a field", name, m.Desc));
  }
  std::string title = attrOf(root, "title");
  for (const auto& w : m.Title) {
    if (!m.Field(w)) return std::unexpected(Errorf("model %s: title=%q names %q, which is not a field", name, title, w));
  }
  auto leaves = [](const Field* f) { return !f->Hidden && f->Type != "password" && f->Type != "encrypted"; };
  if (!m.Desc.empty() && !leaves(m.Field(m.Desc))) {
    return std::unexpected(Errorf("model %s: desc=%q names a field that never leaves the server", name, m.Desc));
  }
  for (const auto& w : m.Title) {
    if (!leaves(m.Field(w))) {
      return std::unexpected(
          Errorf("model %s: title=%q names %q, a field that never leaves the server", name, title, w));
    }
  }
  if (!m.Subtitle.empty() && !m.Field(m.Subtitle)) {
    return std::unexpected(Errorf("model %s: subtitle=%q is not a field", name, m.Subtitle));
  }
  if (!m.Key.empty()) {
    const Field* k = m.Field(m.Key);
    if (!k) return std::unexpected(Errorf("model %s: key=%q is not a field", name, m.Key));
    if (!k->Unique) return std::unexpected(Errorf("model %s: key=%q must be a unique field", name, m.Key));
  }
  for (const auto& f : m.Fields) {
    if (!f.Updatable) continue;
    if (m.Readonly || m.Updatable) {
      return std::unexpected(Errorf(
          "model %s: field %q declares updatable=\"true\", which only applies on a model with updatable=\"false\"", name,
          f.Name));
    }
    if (f.Readonly) return std::unexpected(Errorf("model %s: field %q is both readonly and updatable", name, f.Name));
  }
  if (!m.Avatar.empty() && !m.Field(m.Avatar)) {
    return std::unexpected(Errorf("model %s: avatar=%q is not a field", name, m.Avatar));
  }
  // 18.
  enrichWithAutoFields(m);
  // 19.
  if (auto e = checkOrder(m)) return std::unexpected(e);
  // 20.
  for (size_t i = 0; i < indexes.size(); ++i) {
    if (uniqueFlags[i]) continue;
    auto members = parseIndex(indexes[i].Attr("fields").value_or(""), m);
    if (!members) return wrapModel(members.error());
    m.Indexes.push_back(std::move(*members));
  }
  return m;
}

vesk::Result<Model> ParseModelXML(std::string_view data) {
  auto doc = vesk::xmlread::Read(data);
  return parseModelDocument(*doc);
}

}  // namespace pkg::models
