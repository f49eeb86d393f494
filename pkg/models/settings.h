// One settings block of a module's settings folder: a category (one settings
// pane) with its sections of typed fields. A block with a title defines its
// category; one with only a category contributes fields to it. Duration and
// icon fields are rewritten to their stored form (an int of minutes, a
// string) while reading.
//
// Thread-safety: the functions are pure; a Settings is read-only once made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/xmlread/reader.h"

namespace pkg::models {

struct SettingsOption {
  std::string Value;
  std::string Label;
  std::string Hint;
};

struct SettingsField {
  std::string Name;
  std::string Type;
  std::string Label;
  std::string Help;
  std::string HelpURL;
  std::string Default;  // a duration's default in whole minutes
  std::vector<SettingsOption> Options;
  std::string OptionsFrom;
  std::string Ref;
  std::string Desc;
  bool Public = false;
  int64_t MaxSize = 0;         // bytes
  std::optional<int64_t> Min;  // a duration's in minutes
  bool Duration = false;
  std::vector<std::string> Units;
  bool Icon = false;
  bool Cloud = false;
};

struct SettingsSection {
  std::string Label;
  std::vector<SettingsField> Fields;
};

struct Settings {
  std::string XMLName;
  std::string Category;
  std::string Title;
  std::string Description;
  std::string Icon;
  std::string Auth;
  std::string Permission;
  int64_t Order = 0;
  bool Cloud = false;
  std::vector<SettingsSection> Sections;
  std::string Module;  // set by the tenant configuration
};

// Default upload limits of image and file fields without maxSize.
inline constexpr int64_t kImageMaxSize = 102400;
inline constexpr int64_t kFileMaxSize = 5242880;

vesk::Result<Settings> ParseSettingsXML(std::string_view data);
vesk::Result<Settings> ParseSettingsXML(const vesk::xmlread::Document& doc);

// The settings schema's problems as one "validation errors:" report; with
// none, the parser's first error.
vesk::Result<void> ValidateSettingsXML(std::string_view data);
vesk::Result<void> ValidateSettingsXML(const vesk::xmlread::Document& doc);

// True when the text has two or more "."-separated segments, each non-empty
// ASCII letters and digits ("admin.user.edit"; not "admin").
bool isPermissionName(std::string_view s);

std::string MarshalJSON(const Settings& s);

}  // namespace pkg::models
