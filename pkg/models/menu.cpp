#include "pkg/models/menu.h"

#include "pkg/models/deffile.h"
#include "pkg/xml/schema/registry.h"
#include "pkg/xml/schema/validate.h"
#include "vesk/jsonx/writer.h"
#include "vesk/strutil/strutil.h"
#include "vesk/text/gofmt.h"

namespace pkg::models {

using vesk::Result;
using vesk::errorx::Errorf;
using vesk::xmlread::Element;

namespace {

// Menu booleans: empty, "0" and "false" are false; "1" and "true" true;
// nothing else, other capitalisations included.
bool parseMenuBool(std::string_view v, bool& out) {
  if (v.empty() || v == "0" || v == "false") {
    out = false;
    return true;
  }
  if (v == "1" || v == "true") {
    out = true;
    return true;
  }
  return false;
}

std::string itemLocation(size_t section, size_t item) { return vesk::text::Sprintf("section[%d].item[%d]", section, item); }

std::string childLocation(const std::string& parent, std::string_view kind, size_t i) {
  return vesk::text::Sprintf("%s.%s[%d]", parent, kind, i);
}

struct Children {
  std::vector<Element> items, groups, columns;
};

Children childrenOf(Element el) {
  Children c;
  for (Element ch : el.Children()) {
    std::string_view n = ch.Local();
    if (n == "item") {
      c.items.push_back(ch);
    } else if (n == "group") {
      c.groups.push_back(ch);
    } else if (n == "column") {
      c.columns.push_back(ch);
    }
  }
  return c;
}

Result<MenuItem> parseMenuItem(const std::string& loc, Element el);

Result<std::vector<MenuItem>> readItems(const std::string& loc, const std::vector<Element>& items) {
  std::vector<MenuItem> out;
  out.reserve(items.size());
  for (size_t i = 0; i < items.size(); i++) {
    out.push_back(VOK_TRY(parseMenuItem(childLocation(loc, "item", i), items[i])));
  }
  return out;
}

Result<MenuGroup> parseMenuGroup(Element el, const std::vector<Element>& items, const std::string& loc) {
  MenuGroup g;
  VOK_CHECK(deffile::ForEachAttr(el, [&](std::string_view key, std::string_view value) -> Result<void> {
    if (key == "id") {
      g.ID = value;
    } else if (key == "label") {
      g.Label = value;
    } else if (key == "border") {
      if (!parseMenuBool(value, g.Border)) {
        return std::unexpected(Errorf("%s: border must be true or false, got %q", loc, value));
      }
    } else if (key == "priority") {
      if (!deffile::ParseInt64(value, g.Priority)) {
        return std::unexpected(Errorf("%s: priority must be an integer, got %q", loc, value));
      }
    } else {
      return std::unexpected(Errorf("%s: unknown attribute %q", loc, key));
    }
    return {};
  }));
  if (g.Label.empty()) return std::unexpected(Errorf("%s: label is required", loc));
  if (items.empty()) return std::unexpected(Errorf("%s: a group has no items", loc));
  g.Items = VOK_TRY(readItems(loc, items));
  return g;
}

Result<std::vector<MenuGroup>> readGroups(const std::string& loc, const std::vector<Element>& groups) {
  std::vector<MenuGroup> out;
  out.reserve(groups.size());
  for (size_t i = 0; i < groups.size(); i++) {
    // a group inside a group is not read: only its items count
    std::vector<Element> items;
    for (Element ch : groups[i].Children()) {
      if (ch.Local() == "item") items.push_back(ch);
    }
    out.push_back(VOK_TRY(parseMenuGroup(groups[i], items, childLocation(loc, "group", i))));
  }
  return out;
}

Result<MenuColumn> parseMenuColumn(Element el, const Children& kids, const std::string& loc) {
  MenuColumn c;
  VOK_CHECK(deffile::ForEachAttr(el, [&](std::string_view key, std::string_view value) -> Result<void> {
    if (key == "id") {
      c.ID = value;
    } else if (key == "title") {
      c.Title = value;
    } else if (key == "priority") {
      if (!deffile::ParseInt64(value, c.Priority)) {
        return std::unexpected(Errorf("%s: priority must be an integer, got %q", loc, value));
      }
    } else {
      return std::unexpected(Errorf("%s: unknown attribute %q", loc, key));
    }
    return {};
  }));
  if (!kids.items.empty() && !kids.groups.empty()) {
    return std::unexpected(Errorf("%s: a column's children must be all items or all groups — not a mix", loc));
  }
  if (kids.items.empty() && kids.groups.empty()) {
    return std::unexpected(Errorf("%s: a column has no items or groups", loc));
  }
  c.Items = VOK_TRY(readItems(loc, kids.items));
  c.Groups = VOK_TRY(readGroups(loc, kids.groups));
  return c;
}

Result<MenuItem> parseMenuItem(const std::string& loc, Element el) {
  MenuItem it;
  auto boolAttr = [&](std::string_view key, std::string_view value, bool& out) -> Result<void> {
    if (!parseMenuBool(value, out)) {
      return std::unexpected(Errorf("%s: %s must be true or false, got %q", loc, key, value));
    }
    return {};
  };
  VOK_CHECK(deffile::ForEachAttr(el, [&](std::string_view key, std::string_view value) -> Result<void> {
    if (key == "id") {
      it.ID = value;
    } else if (key == "label") {
      it.Label = value;
    } else if (key == "path") {
      it.Path = value;
    } else if (key == "icon") {
      it.Icon = value;
    } else if (key == "desc") {
      it.Desc = value;
    } else if (key == "keywords") {
      // the whole text is the one keyword; an empty text gives none
      it.Keywords.clear();
      if (!value.empty()) it.Keywords.emplace_back(value);
    } else if (key == "module") {
      it.Module = value;
    } else if (key == "permission") {
      it.Permission = value;
    } else if (key == "priority") {
      if (!deffile::ParseInt64(value, it.Priority)) {
        return std::unexpected(Errorf("%s: priority must be an integer, got %q", loc, value));
      }
    } else if (key == "separator") {
      return boolAttr(key, value, it.Separator);
    } else if (key == "topbar") {
      return boolAttr(key, value, it.Topbar);
    } else if (key == "website") {
      return boolAttr(key, value, it.Website);
    } else if (key == "self") {
      return boolAttr(key, value, it.Self);
    } else if (key == "blank") {
      return boolAttr(key, value, it.Blank);
    } else if (key == "sold") {
      return boolAttr(key, value, it.Sold);
    } else if (key == "local") {
      return boolAttr(key, value, it.Local);
    } else if (key == "cloud") {
      return boolAttr(key, value, it.Cloud);
    } else {
      return std::unexpected(Errorf("%s: unknown attribute %q", loc, key));
    }
    return {};
  }));
  if (it.Label.empty()) return std::unexpected(Errorf("%s: label is required", loc));
  const Children kids = childrenOf(el);
  const int kinds = !kids.items.empty() + !kids.groups.empty() + !kids.columns.empty();
  if (kinds > 1) {
    return std::unexpected(
        Errorf("%s: an item's children must be all items, all groups, or all columns — not a mix", loc));
  }
  if (it.Website && !it.Path.empty()) {
    return std::unexpected(Errorf("%s: a website entry takes no path — the boot resolves it", loc));
  }
  if (it.Self && it.Path.empty()) {
    return std::unexpected(Errorf(
        "%s: a self entry requires the path of the screen whose own row it opens — the boot appends the viewer's id to it",
        loc));
  }
  if (kinds == 0) {
    if (it.Path.empty() && !it.Website) return std::unexpected(Errorf("%s: a leaf item (no children) requires a path", loc));
    return it;
  }
  it.Items = VOK_TRY(readItems(loc, kids.items));
  it.Groups = VOK_TRY(readGroups(loc, kids.groups));
  it.Columns.reserve(kids.columns.size());
  for (size_t i = 0; i < kids.columns.size(); i++) {
    // a column reads its items and groups; columns inside it are not read
    Children sub = childrenOf(kids.columns[i]);
    sub.columns.clear();
    it.Columns.push_back(VOK_TRY(parseMenuColumn(kids.columns[i], sub, childLocation(loc, "column", i))));
  }
  return it;
}

Result<MenuSection> parseMenuSection(Element el, size_t index) {
  MenuSection s;
  VOK_CHECK(deffile::ForEachAttr(el, [&](std::string_view key, std::string_view value) -> Result<void> {
    if (key == "id") {
      s.ID = value;
    } else if (key == "label") {
      s.Label = value;
    } else if (key == "icon") {
      s.Icon = value;
    } else if (key == "path") {
      s.Path = value;
    } else if (key == "target") {
      s.Target = value;
    } else if (key == "permission") {
      s.Permission = value;
    } else if (key == "foot") {
      if (!parseMenuBool(value, s.Foot)) {
        return std::unexpected(Errorf("section[%d]: foot must be true or false, got %q", index, value));
      }
    } else if (key == "topbar") {
      if (!parseMenuBool(value, s.Topbar)) {
        return std::unexpected(Errorf("section[%d]: topbar must be true or false, got %q", index, value));
      }
    } else if (key == "priority") {
      if (!deffile::ParseInt64(value, s.Priority)) {
        return std::unexpected(Errorf("section[%d]: priority must be an integer, got %q", index, value));
      }
    } else {
      return std::unexpected(Errorf("section[%d]: unknown attribute %q", index, key));
    }
    return {};
  }));
  // A section's items are read before its own rules are checked.
  size_t i = 0;
  for (Element ch : el.Children()) {
    if (ch.Local() != "item") continue;
    s.Items.push_back(VOK_TRY(parseMenuItem(itemLocation(index, i), ch)));
    i++;
  }
  if (!s.Target.empty()) {
    if (!s.ID.empty() || !s.Label.empty() || !s.Icon.empty() || !s.Path.empty()) {
      return std::unexpected(
          Errorf("section[%d]: a target injection cannot also declare id, label, icon or path", index));
    }
    if (!s.Permission.empty()) {
      return std::unexpected(Errorf(
          "section[%d]: a target injection cannot set permission (require permission for each injected item, or the "
          "group definition)",
          index));
    }
    if (s.Foot) {
      return std::unexpected(
          Errorf("section[%d]: a target injection cannot set foot (foot belongs to the group definition)", index));
    }
    if (s.Items.empty()) return std::unexpected(Errorf("section[%d]: target injection %q has no items", index, s.Target));
  }
  if (s.Foot) {
    if (s.Path.empty() || s.Label.empty()) {
      return std::unexpected(Errorf("section[%d]: a foot hub requires a path and a label", index));
    }
  } else if (s.Target.empty() && (!s.Icon.empty() || !s.Path.empty())) {
    return std::unexpected(Errorf("section[%d]: icon and path are only valid on a foot section", index));
  }
  return s;
}

// JSON: every key but an item's or group's label is left out when empty.
void writeStr(vesk::jsonx::Writer& w, std::string_view key, std::string_view v) {
  if (!v.empty()) w.Key(key).String(v);
}
void writeBool(vesk::jsonx::Writer& w, std::string_view key, bool v) {
  if (v) w.Key(key).Bool(true);
}
void writeInt(vesk::jsonx::Writer& w, std::string_view key, int64_t v) {
  if (v != 0) w.Key(key).Int(v);
}

void writeItem(vesk::jsonx::Writer& w, const MenuItem& it);

void writeItems(vesk::jsonx::Writer& w, const std::vector<MenuItem>& items) {
  if (items.empty()) return;
  w.Key("items").BeginArray();
  for (const MenuItem& it : items) writeItem(w, it);
  w.EndArray();
}

void writeGroups(vesk::jsonx::Writer& w, const std::vector<MenuGroup>& groups) {
  if (groups.empty()) return;
  w.Key("groups").BeginArray();
  for (const MenuGroup& g : groups) {
    w.BeginObject();
    writeStr(w, "id", g.ID);
    w.Key("label").String(g.Label);
    writeInt(w, "priority", g.Priority);
    writeBool(w, "border", g.Border);
    writeItems(w, g.Items);
    w.EndObject();
  }
  w.EndArray();
}

void writeItem(vesk::jsonx::Writer& w, const MenuItem& it) {
  w.BeginObject();
  writeStr(w, "id", it.ID);
  w.Key("label").String(it.Label);
  writeStr(w, "path", it.Path);
  writeStr(w, "icon", it.Icon);
  writeInt(w, "priority", it.Priority);
  if (!it.Keywords.empty()) {
    w.Key("keywords").BeginArray();
    for (const std::string& k : it.Keywords) w.String(k);
    w.EndArray();
  }
  writeStr(w, "desc", it.Desc);
  writeBool(w, "separator", it.Separator);
  writeBool(w, "topbar", it.Topbar);
  writeBool(w, "website", it.Website);
  writeItems(w, it.Items);
  writeGroups(w, it.Groups);
  if (!it.Columns.empty()) {
    w.Key("columns").BeginArray();
    for (const MenuColumn& c : it.Columns) {
      w.BeginObject();
      writeStr(w, "id", c.ID);
      writeStr(w, "title", c.Title);
      writeInt(w, "priority", c.Priority);
      writeItems(w, c.Items);
      writeGroups(w, c.Groups);
      w.EndObject();
    }
    w.EndArray();
  }
  w.EndObject();
}

}  // namespace

Result<Menu> ParseMenuXML(const vesk::xmlread::Document& doc) {
  Element root = VOK_TRY(deffile::Root(doc, "menu"));
  Menu m;
  m.XMLName = root.Local();
  VOK_CHECK(deffile::ForEachAttr(root, [&](std::string_view key, std::string_view value) -> Result<void> {
    if (key != "entries") return std::unexpected(Errorf("menu: unknown attribute %q", key));
    if (!vesk::strutil::IsAlphanumeric(value)) {
      return std::unexpected(Errorf("menu: entries names an exported function, alphanumeric, got %q", value));
    }
    m.Entries = value;
    return {};
  }));
  size_t i = 0;
  for (Element el : root.Children()) {
    if (el.Local() != "section") continue;
    m.Sections.push_back(VOK_TRY(parseMenuSection(el, i++)));
  }
  return m;
}

Result<Menu> ParseMenuXML(std::string_view data) { return ParseMenuXML(*vesk::xmlread::Read(data)); }

Result<void> ValidateMenuXML(const vesk::xmlread::Document& doc) {
  auto schema = pkg::xml::schema::GetSchema("menu");
  if (!schema) return std::unexpected(Errorf("failed to load menu schema: %v", schema.error()));
  std::vector<std::string> problems = pkg::xml::schema::ValidateWithSchema(doc, **schema);
  if (!problems.empty()) {
    return std::unexpected(
        vesk::Error(std::make_shared<pkg::xml::schema::ValidationError>(std::move(problems))));
  }
  VOK_CHECK(ParseMenuXML(doc));
  return {};
}

Result<void> ValidateMenuXML(std::string_view data) { return ValidateMenuXML(*vesk::xmlread::Read(data)); }

std::string MarshalJSON(const Menu& m) {
  vesk::jsonx::Writer w;
  w.BeginObject();
  if (!m.Sections.empty()) {
    w.Key("sections").BeginArray();
    for (const MenuSection& s : m.Sections) {
      w.BeginObject();
      writeStr(w, "id", s.ID);
      writeStr(w, "label", s.Label);
      writeStr(w, "icon", s.Icon);
      writeStr(w, "path", s.Path);
      writeInt(w, "priority", s.Priority);
      writeStr(w, "target", s.Target);
      writeBool(w, "foot", s.Foot);
      writeBool(w, "topbar", s.Topbar);
      writeItems(w, s.Items);
      w.EndObject();
    }
    w.EndArray();
  }
  w.EndObject();
  return w.Finish().value_or(std::string());
}

}  // namespace pkg::models
