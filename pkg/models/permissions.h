// A module's permissions.xml: groups of resources (granted at access levels)
// and capabilities (single rights), each named by dot-separated segments.
//
// Thread-safety: the parser is pure; records are read-only once made.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/xmlread/reader.h"

namespace pkg::models {

struct PermissionResource {
  std::string Name;
  std::string Label;
  std::string Desc;
};

struct PermissionCapability {
  std::string Name;
  std::string Label;
  std::string Desc;
};

struct PermissionGroup {
  std::string Name;
  std::string Label;
  std::string Icon;
  std::vector<PermissionResource> Resources;
  std::vector<PermissionCapability> Capabilities;
};

struct Permissions {
  std::string XMLName;
  std::vector<PermissionGroup> Groups;
};

vesk::Result<Permissions> ParsePermissionsXML(std::string_view data);
vesk::Result<Permissions> ParsePermissionsXML(const vesk::xmlread::Document& doc);

// True when every "."-separated segment is non-empty ASCII letters and
// digits; one segment is enough ("export", "admin.user").
bool isDottedIdentifier(std::string_view s);

std::string MarshalJSON(const Permissions& p);

}  // namespace pkg::models
