#include "pkg/models/model_json.h"

#include <vector>

namespace pkg::models {

namespace {

using vesk::jsonx::Writer;

void str(Writer& w, std::string_view key, const std::string& v) {
  if (!v.empty()) w.Key(key).String(v);
}
void flag(Writer& w, std::string_view key, bool v) {
  if (v) w.Key(key).Bool(true);
}
void num(Writer& w, std::string_view key, int64_t v) {
  if (v != 0) w.Key(key).Int(v);
}
void strs(Writer& w, std::string_view key, const std::vector<std::string>& v) {
  if (v.empty()) return;
  w.Key(key).BeginArray();
  for (const auto& s : v) w.String(s);
  w.EndArray();
}
template <class T>
void list(Writer& w, std::string_view key, const std::vector<T>& v) {
  if (v.empty()) return;
  w.Key(key).BeginArray();
  for (const auto& x : v) WriteJSON(w, x);
  w.EndArray();
}

}  // namespace

void WriteJSON(Writer& w, const Option& o) {
  w.BeginObject();
  w.Key("value").String(o.Value);
  w.Key("label").String(o.Label);
  str(w, "variant", o.Variant);
  str(w, "ref", o.Ref);
  str(w, "refDesc", o.RefDesc);
  flag(w, "refCanCreate", o.RefCanCreate);
  w.EndObject();
}

void WriteJSON(Writer& w, const Field& f) {
  w.BeginObject();
  w.Key("name").String(f.Name);
  w.Key("type").String(f.Type);
  str(w, "label", f.Label);
  str(w, "group", f.Group);
  num(w, "groupId", f.GroupId);
  num(w, "detailOrder", f.DetailOrder);
  flag(w, "header", f.Header);
  str(w, "default", f.Default);
  flag(w, "hasDefault", f.HasDefault);
  str(w, "uiDefault", f.UiDefault);
  str(w, "uiDefaultValue", f.UiDefaultValue);
  str(w, "uiDefaultLabel", f.UiDefaultLabel);
  str(w, "defaultEndpoint", f.DefaultEndpoint);
  str(w, "defaultField", f.DefaultField);
  flag(w, "nullable", f.Nullable);
  flag(w, "unsigned", f.Unsigned);
  str(w, "ref", f.Ref);
  str(w, "refLabel", f.RefLabel);
  flag(w, "refCanCreate", f.RefCanCreate);
  str(w, "refDesc", f.RefDesc);
  str(w, "refDescType", f.RefDescType);
  str(w, "refColorField", f.RefColorField);
  flag(w, "refTagPool", f.RefTagPool);
  str(w, "refReorder", f.RefReorder);
  str(w, "desc", f.Desc);
  str(w, "refFilter", f.RefFilter);
  str(w, "freeTextField", f.FreeTextField);
  str(w, "link", f.Link);
  flag(w, "validity", f.Validity);
  strs(w, "refFields", f.RefFields);
  str(w, "deleteRule", f.DeleteRule);
  flag(w, "transient", f.Transient);
  str(w, "formula", f.Formula);
  str(w, "help", f.Help);
  str(w, "emptyText", f.EmptyText);
  str(w, "widget", f.Widget);
  flag(w, "star", f.Star);
  flag(w, "condition", f.Condition);
  flag(w, "markdown", f.Markdown);
  flag(w, "multiple", f.Multiple);
  flag(w, "icon", f.Icon);
  flag(w, "duration", f.Duration);
  strs(w, "units", f.Units);
  flag(w, "quickEdit", f.QuickEdit);
  str(w, "language", f.Language);
  num(w, "colspan", f.Colspan);
  num(w, "height", f.Height);
  flag(w, "noLabel", f.NoLabel);
  flag(w, "readonly", f.Readonly);
  flag(w, "updatable", f.Updatable);
  flag(w, "hidden", f.Hidden);
  str(w, "wipe", f.Wipe);
  str(w, "anonymize", f.Anonymize);
  flag(w, "utc", f.Utc);
  flag(w, "internal", f.Internal);
  str(w, "perm", f.Perm);
  str(w, "editPerm", f.EditPerm);
  list(w, "options", f.Options);
  str(w, "url", f.URL);
  str(w, "dbType", f.DbType);
  str(w, "module", f.Module);
  str(w, "writtenBy", f.WrittenBy);
  str(w, "path", f.Path);
  str(w, "fileNameField", f.FileNameField);
  flag(w, "unique", f.Unique);
  flag(w, "truncate", f.Truncate);
  flag(w, "translatable", f.Translatable);
  str(w, "translationOf", f.TranslationOf);
  str(w, "translationLang", f.TranslationLang);
  flag(w, "untrusted", f.Untrusted);
  flag(w, "required", f.Required);
  str(w, "signup", f.Signup);
  str(w, "min", f.Min);
  str(w, "max", f.Max);
  num(w, "minLength", f.MinLength);
  num(w, "maxLength", f.MaxLength);
  num(w, "maxSize", f.MaxSize);
  str(w, "pattern", f.Pattern);
  flag(w, "public", f.Public);
  str(w, "objectFit", f.ObjectFit);
  str(w, "objectPosition", f.ObjectPosition);
  str(w, "transientType", f.TransientType);
  str(w, "hideIf", f.HideIf);
  str(w, "readonlyIf", f.ReadonlyIf);
  strs(w, "refModels", f.RefModels);
  str(w, "refIdField", f.RefIdField);
  str(w, "composite", f.Composite);
  num(w, "compositeId", f.CompositeId);
  str(w, "compositeLabel", f.CompositeLabel);
  w.EndObject();
}

void WriteJSON(Writer& w, const Action& a) {
  w.BeginObject();
  w.Key("name").String(a.Name);
  w.Key("label").String(a.Label);
  w.Key("handler").String(a.Handler);
  str(w, "icon", a.Icon);
  str(w, "group", a.Group);
  str(w, "variant", a.Variant);
  str(w, "placement", a.Placement);
  str(w, "visibleIf", a.VisibleIf);
  str(w, "disabledIf", a.DisabledIf);
  str(w, "perm", a.Perm);
  flag(w, "selection", a.Selection);
  w.EndObject();
}

void WriteJSON(Writer& w, const RelatedList& r) {
  w.BeginObject();
  w.Key("ref").String(r.Ref);
  str(w, "field", r.Field);
  str(w, "label", r.Label);
  str(w, "hideIf", r.HideIf);
  flag(w, "hideIfEmpty", r.HideIfEmpty);
  str(w, "createIf", r.CreateIf);
  if (!r.Columns.empty()) {
    w.Key("columns").BeginArray();
    for (const auto& c : r.Columns) {
      w.BeginObject();
      w.Key("name").String(c.Name);
      str(w, "label", c.Label);
      w.EndObject();
    }
    w.EndArray();
  }
  str(w, "sumLabel", r.SumLabel);
  flag(w, "aside", r.Aside);
  list(w, "actions", r.Actions);
  w.EndObject();
}

void WriteJSON(Writer& w, const ListColumn& c) {
  w.BeginObject();
  w.Key("name").String(c.Name);
  str(w, "label", c.Label);
  str(w, "hideIf", c.HideIf);
  w.EndObject();
}

// Layout trees are at most as deep as the view file (the reader caps it).
void WriteJSON(Writer& w, const LayoutNode& n) {
  w.BeginObject();
  w.Key("kind").String(n.Kind);
  list(w, "children", n.Children);
  str(w, "title", n.Title);
  num(w, "groupId", n.GroupId);
  num(w, "cols", n.Cols);
  str(w, "hideIf", n.HideIf);
  str(w, "readonlyIf", n.ReadonlyIf);
  str(w, "text", n.Text);
  num(w, "bannerId", n.BannerId);
  str(w, "variant", n.Variant);
  str(w, "link", n.Link);
  str(w, "href", n.Href);
  w.EndObject();
}

void WriteJSON(Writer& w, const Section& s) {
  w.BeginObject();
  w.Key("name").String(s.Name);
  str(w, "field", s.Field);
  w.EndObject();
}

}  // namespace pkg::models
