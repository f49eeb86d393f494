#include "pkg/models/permissions.h"

#include "pkg/models/deffile.h"
#include "vesk/jsonx/writer.h"
#include "vesk/strutil/strutil.h"
#include "vesk/text/gofmt.h"

namespace pkg::models {

using vesk::Result;
using vesk::errorx::Errorf;
using vesk::xmlread::Element;

namespace {

// A resource or a capability while it is read.
struct parsedEntry {
  std::string Name;
  std::string Label;
  std::string Desc;
};

Result<parsedEntry> parsePermissionEntry(Element el, std::string_view group, std::string_view kind, size_t i) {
  parsedEntry e;
  VOK_CHECK(deffile::ForEachAttr(el, [&](std::string_view key, std::string_view value) -> Result<void> {
    if (key == "name") {
      e.Name = value;
    } else if (key == "label") {
      e.Label = value;
    } else if (key == "desc") {
      e.Desc = value;
    } else {
      return std::unexpected(Errorf("group %q %s[%d]: unknown attribute %q", group, kind, i, key));
    }
    return {};
  }));
  if (e.Name.empty()) return std::unexpected(Errorf("group %q %s[%d]: name is required", group, kind, i));
  if (!isDottedIdentifier(e.Name)) {
    return std::unexpected(
        Errorf("group %q %s[%d]: name %q must be dot-separated alphanumeric segments", group, kind, i, e.Name));
  }
  if (e.Label.empty()) return std::unexpected(Errorf("group %q %s %q: label is required", group, kind, e.Name));
  return e;
}

template <class T>
Result<void> readEntries(Element group, const std::string& name, std::string_view kind, std::vector<T>& out) {
  size_t i = 0;
  for (Element el : group.Children()) {
    if (el.Local() != kind) continue;
    parsedEntry e = VOK_TRY(parsePermissionEntry(el, name, kind, i++));
    out.push_back(T{std::move(e.Name), std::move(e.Label), std::move(e.Desc)});
  }
  return {};
}

Result<PermissionGroup> parsePermissionGroup(Element el, size_t i) {
  PermissionGroup g;
  VOK_CHECK(deffile::ForEachAttr(el, [&](std::string_view key, std::string_view value) -> Result<void> {
    if (key == "name") {
      g.Name = value;
    } else if (key == "label") {
      g.Label = value;
    } else if (key == "icon") {
      g.Icon = value;
    } else {
      return std::unexpected(Errorf("group[%d]: unknown attribute %q", i, key));
    }
    return {};
  }));
  if (g.Name.empty()) return std::unexpected(Errorf("group[%d]: name is required", i));
  if (g.Label.empty()) return std::unexpected(Errorf("group %q: label is required", g.Name));
  VOK_CHECK(readEntries(el, g.Name, "resource", g.Resources));
  VOK_CHECK(readEntries(el, g.Name, "capability", g.Capabilities));
  return g;
}

template <class T>
void writeEntries(vesk::jsonx::Writer& w, std::string_view key, const std::vector<T>& entries) {
  if (entries.empty()) return;
  w.Key(key).BeginArray();
  for (const T& e : entries) {
    w.BeginObject().Key("name").String(e.Name).Key("label").String(e.Label);
    if (!e.Desc.empty()) w.Key("desc").String(e.Desc);
    w.EndObject();
  }
  w.EndArray();
}

}  // namespace

bool isDottedIdentifier(std::string_view s) {
  while (true) {
    size_t dot = s.find('.');
    if (!vesk::strutil::IsAlphanumeric(s.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    s.remove_prefix(dot + 1);
  }
}

Result<Permissions> ParsePermissionsXML(const vesk::xmlread::Document& doc) {
  Element root = VOK_TRY(deffile::Root(doc, "permissions"));
  Permissions out;
  out.XMLName = root.Local();
  size_t i = 0;
  for (Element el : root.Children()) {
    if (el.Local() != "group") continue;
    out.Groups.push_back(VOK_TRY(parsePermissionGroup(el, i++)));
  }
  return out;
}

Result<Permissions> ParsePermissionsXML(std::string_view data) {
  return ParsePermissionsXML(*vesk::xmlread::Read(data));
}

std::string MarshalJSON(const Permissions& p) {
  vesk::jsonx::Writer w;
  w.BeginObject();
  if (!p.Groups.empty()) {
    w.Key("groups").BeginArray();
    for (const PermissionGroup& g : p.Groups) {
      w.BeginObject().Key("name").String(g.Name).Key("label").String(g.Label);
      if (!g.Icon.empty()) w.Key("icon").String(g.Icon);
      writeEntries(w, "resources", g.Resources);
      writeEntries(w, "capabilities", g.Capabilities);
      w.EndObject();
    }
    w.EndArray();
  }
  w.EndObject();
  return w.Finish().value_or(std::string());
}

}  // namespace pkg::models
