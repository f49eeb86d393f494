// Keyboard shortcuts (shortcuts.xml): a name, a caption, a key combination
// in one canonical form (per interface language if need be) and the route
// it opens; and the merge of the built-in and module lists for a language,
// where the first claim on a combination wins and the others are clashes.
//
// Thread-safe: pure functions over values.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/errorx/error.h"

namespace pkg::models {

struct Shortcut {
  std::string Name;
  std::string Label;
  std::string Keys;
  std::string Route;
  std::map<std::string, std::string> LangKeys;  // language code → combination
  bool Cloud = false;

  // The combination for a language: its own entry, else Keys.
  const std::string& KeysFor(std::string_view lang) const;
};

struct Shortcuts {
  std::string XMLName = "shortcuts";
  std::vector<std::shared_ptr<Shortcut>> Items;
};

struct ShortcutList {
  std::string Owner;
  std::vector<std::shared_ptr<Shortcut>> Items;
};

struct ShortcutClash {
  std::string Owner;
  std::string Reason;
};

vesk::Result<Shortcuts> ParseShortcutsXML(std::string_view data);
vesk::Error ValidateShortcutsXML(std::string_view data);
// "Shift+Ctrl+left" → "CTRL+SHIFT+ARROWLEFT".
vesk::Result<std::string> NormalizeKeys(std::string_view keys);
// Lists in precedence order (null entries skipped); the result sorted by label.
std::pair<std::vector<std::shared_ptr<Shortcut>>, std::vector<ShortcutClash>> MergeShortcuts(
    const std::vector<std::shared_ptr<ShortcutList>>& lists, std::string_view lang);

std::string MarshalJSON(const Shortcuts& s);

}  // namespace pkg::models
