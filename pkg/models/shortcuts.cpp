#include "pkg/models/shortcuts.h"

#include <algorithm>

#include "vesk/jsonx/writer.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/unicode.h"
#include "vesk/xmlread/reader.h"

namespace pkg::models {

using vesk::errorx::Errorf;

namespace {

constexpr std::string_view kLanguages[] = {"en", "es", "ca", "he"};

struct Alias {
  std::string_view written, canonical;
};
constexpr Alias kAliases[] = {
    {"RIGHT", "ARROWRIGHT"}, {"LEFT", "ARROWLEFT"}, {"UP", "ARROWUP"}, {"DOWN", "ARROWDOWN"}, {"ESC", "ESCAPE"}};

vesk::Result<std::shared_ptr<Shortcut>> parseShortcut(const vesk::xmlread::Element& el, int64_t i) {
  auto s = std::make_shared<Shortcut>();
  auto fail = [](vesk::Error e) -> vesk::Result<std::shared_ptr<Shortcut>> { return std::unexpected(std::move(e)); };
  for (const auto& a : el.Attrs()) {
    if (!a.Prefix().empty()) continue;
    std::string_view name = a.QName();
    if (name == "name") {
      s->Name = a.Value();
    } else if (name == "label") {
      s->Label = a.Value();
    } else if (name == "keys") {
      s->Keys = a.Value();
    } else if (name == "route") {
      s->Route = a.Value();
    } else if (name == "cloud") {
      if (a.Value() != "true" && a.Value() != "false") {
        return fail(Errorf("shortcut[%d]: cloud must be true or false, got %q", i, a.Value()));
      }
      s->Cloud = a.Value() == "true";
    } else if (name.substr(0, 5) == "keys-") {
      std::string_view code = name.substr(5);
      if (std::find(std::begin(kLanguages), std::end(kLanguages), code) == std::end(kLanguages)) {
        return fail(Errorf("shortcut[%d]: %q names a language the platform does not ship", i, name));
      }
      auto k = NormalizeKeys(a.Value());
      if (!k) return fail(Errorf("shortcut[%d]: %s: %w", i, name, k.error()));
      s->LangKeys[std::string(code)] = std::move(*k);
    } else {
      return fail(Errorf("shortcut[%d]: unknown attribute %q", i, name));
    }
  }
  if (s->Name.empty()) return fail(Errorf("shortcut[%d]: name is required", i));
  if (s->Label.empty()) return fail(Errorf("shortcut[%d]: label is required", i));
  if (s->Keys.empty()) return fail(Errorf("shortcut[%d]: keys is required", i));
  if (!s->Route.empty() && s->Route[0] != '/') {
    return fail(Errorf("shortcut[%d]: route must be the full URL, realm included (\"/…\"), got %q", i, s->Route));
  }
  auto k = NormalizeKeys(s->Keys);
  if (!k) return fail(Errorf("shortcut[%d]: %w", i, k.error()));
  s->Keys = std::move(*k);
  return s;
}

}  // namespace

const std::string& Shortcut::KeysFor(std::string_view lang) const {
  auto it = LangKeys.find(std::string(lang));
  return it == LangKeys.end() ? Keys : it->second;
}

vesk::Result<std::string> NormalizeKeys(std::string_view keys) {
  bool ctrl = false, shift = false, alt = false, meta = false;
  std::string key;
  size_t start = 0;
  while (true) {
    size_t plus = keys.find('+', start);
    std::string tok = vesk::text::ToUpper(vesk::text::TrimSpace(
        keys.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start)));
    if (tok.empty()) return std::unexpected(Errorf("keys %q has an empty token", keys));
    if (tok == "CTRL" || tok == "CONTROL") {
      ctrl = true;
    } else if (tok == "ALT" || tok == "OPTION") {
      alt = true;
    } else if (tok == "META" || tok == "CMD" || tok == "COMMAND" || tok == "WIN") {
      meta = true;
    } else if (tok == "SHIFT") {
      shift = true;
    } else {
      if (!key.empty()) {
        return std::unexpected(Errorf("keys %q has more than one non-modifier key (%q and %q)", keys, key, tok));
      }
      key = tok;
      for (const auto& a : kAliases) {
        if (a.written == tok) key = std::string(a.canonical);
      }
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (key.empty()) return std::unexpected(Errorf("keys %q has no non-modifier key", keys));
  if (shift && key.size() == 1 && !(key[0] >= 'A' && key[0] <= 'Z')) {
    return std::unexpected(Errorf(
        "keys %q: shift is how %q is typed on some layouts, not part of the combo — author the character itself", keys,
        key));
  }
  std::string out;
  if (ctrl) out += "CTRL+";
  if (shift) out += "SHIFT+";
  if (alt) out += "ALT+";
  if (meta) out += "META+";
  return out + key;
}

vesk::Result<Shortcuts> ParseShortcutsXML(std::string_view data) {
  auto doc = vesk::xmlread::Read(data);
  auto root = doc->DocumentElement("shortcuts");
  if (!root) return std::unexpected(Errorf("invalid XML syntax: %w", root.error()));
  Shortcuts out;
  int64_t i = 0;
  for (const auto& el : root->Children()) {
    if (el.Local() != "shortcut") continue;
    auto s = parseShortcut(el, i++);
    if (!s) return std::unexpected(s.error());
    out.Items.push_back(std::move(*s));
  }
  return out;
}

vesk::Error ValidateShortcutsXML(std::string_view data) {
  auto r = ParseShortcutsXML(data);
  return r ? vesk::Error() : r.error();
}

std::pair<std::vector<std::shared_ptr<Shortcut>>, std::vector<ShortcutClash>> MergeShortcuts(
    const std::vector<std::shared_ptr<ShortcutList>>& lists, std::string_view lang) {
  std::vector<std::shared_ptr<Shortcut>> merged;
  std::vector<ShortcutClash> clashes;
  std::map<std::string, std::string, std::less<>> holders;  // combination → holder's name
  for (const auto& list : lists) {
    if (!list) continue;
    for (const auto& s : list->Items) {
      if (!s) continue;
      const std::string& keys = s->KeysFor(lang);
      if (auto it = holders.find(keys); it != holders.end()) {
        clashes.push_back(ShortcutClash{
            list->Owner,
            vesk::text::Sprintf("shortcut %q is already bound to %q in %q — %q is dropped", keys, it->second, lang, s->Name)});
        continue;
      }
      holders.emplace(keys, s->Name);
      auto n = std::make_shared<Shortcut>();
      n->Name = s->Name;
      n->Label = s->Label;
      n->Route = s->Route;
      n->Keys = keys;
      merged.push_back(std::move(n));
    }
  }
  std::stable_sort(merged.begin(), merged.end(), [](const auto& a, const auto& b) { return a->Label < b->Label; });
  return {std::move(merged), std::move(clashes)};
}

std::string MarshalJSON(const Shortcuts& s) {
  vesk::jsonx::Writer w;
  w.BeginObject();
  if (!s.Items.empty()) {
    w.Key("items").BeginArray();
    for (const auto& it : s.Items) {
      w.BeginObject();
      w.Key("name").String(it->Name);
      w.Key("label").String(it->Label);
      w.Key("keys").String(it->Keys);
      if (!it->Route.empty()) w.Key("route").String(it->Route);
      if (!it->LangKeys.empty()) {
        w.Key("langKeys").BeginObject();
        for (const auto& [k, v] : it->LangKeys) w.Key(k).String(v);
        w.EndObject();
      }
      w.EndObject();
    }
    w.EndArray();
  }
  w.EndObject();
  return w.Finish().value_or("");
}

}  // namespace pkg::models
