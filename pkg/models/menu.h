// A module's menu.xml: the sections, nested items, groups and columns it adds
// to the navigation, injections into sections defined elsewhere, hubs at the
// foot, and the exported function that contributes entries. ParseMenuXML
// stops at the first broken rule with a message that names its location
// (section[0].item[1].group[0]); ValidateMenuXML runs the menu schema first.
//
// Thread-safety: the functions are pure; a Menu is read-only once made.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/xmlread/reader.h"

namespace pkg::models {

// The priority of an item, group or column that gives none.
inline constexpr int64_t kNoPriority = INT64_MAX;

struct MenuItem;

struct MenuGroup {
  std::string ID;
  std::string Label;
  int64_t Priority = kNoPriority;
  bool Border = false;
  std::vector<MenuItem> Items;
};

struct MenuColumn {
  std::string ID;
  std::string Title;
  int64_t Priority = kNoPriority;
  std::vector<MenuItem> Items;
  std::vector<MenuGroup> Groups;
};

struct MenuItem {
  std::string ID;
  std::string Label;
  std::string Path;
  std::string Icon;
  int64_t Priority = kNoPriority;
  std::vector<std::string> Keywords;  // the whole attribute, never split
  std::string Desc;
  bool Separator = false;
  std::string Permission;
  std::string Module;
  bool Blank = false;
  bool Sold = false;
  bool Local = false;
  bool Cloud = false;
  bool Topbar = false;
  bool Website = false;
  bool Self = false;
  std::vector<MenuItem> Items;
  std::vector<MenuGroup> Groups;
  std::vector<MenuColumn> Columns;
};

struct MenuSection {
  std::string ID;
  std::string Label;
  std::string Icon;
  std::string Path;
  int64_t Priority = 0;  // sections have no "not given" mark
  std::string Target;
  bool Foot = false;
  std::string Permission;
  bool Topbar = false;
  std::vector<MenuItem> Items;
};

struct Menu {
  std::string XMLName;
  std::vector<MenuSection> Sections;
  std::string Entries;
};

vesk::Result<Menu> ParseMenuXML(std::string_view data);
vesk::Result<Menu> ParseMenuXML(const vesk::xmlread::Document& doc);

// The menu schema's problems as one "validation errors:" report; with none,
// the parser's first error.
vesk::Result<void> ValidateMenuXML(std::string_view data);
vesk::Result<void> ValidateMenuXML(const vesk::xmlread::Document& doc);

std::string MarshalJSON(const Menu& m);

}  // namespace pkg::models
