// A reader of the device engine's catalog interfaces read back from their Go
// text: the subset that EngineInterfaces writes (a package clause, constants,
// type declarations, interfaces with methods and embedded names, line and
// block comments, parameter groups, plain and "*" types, one result or a
// parenthesised list). The Windows glue and the engine's host bridge are
// derived from what it reads, so the three agree on every method name,
// parameter order and type.
//
// Thread-safety: pure functions; a GoInterfaces table is plain data.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"

namespace pkg::uicatalog {

// The syntax node a type expression is, named as the engine toolchain names
// it in "%T" ("*ast.Ident", "*ast.StarExpr", "*ast.ArrayType", ...).
enum class GoNode { Ident, Star, Array, Map, Selector, Func, Chan, Interface, Struct, Ellipsis, Paren };
std::string_view GoNodeName(GoNode n);

// A parsed type: Stars references to an inner node; Name is set for an Ident
// (and holds "pkg.Name" for a Selector).
struct GoType {
  int Stars = 0;
  GoNode Inner = GoNode::Ident;
  std::string Name{};
};

// One parameter or result group: its names (none when unnamed) and type.
struct GoField {
  std::vector<std::string> Names{};
  GoType Type{};
};

// One entry of an interface: a method, or an embedded type when Embedded.
struct GoEntry {
  bool Embedded = false;
  std::string Name{};
  std::string Doc{};  // the lead comment group's text, trimmed
  std::vector<GoField> Params{};
  std::vector<GoField> Results{};
  GoType Type{};  // the embedded type
};

struct GoInterface {
  std::string Name{};
  std::vector<GoEntry> Entries{};
};

// Interface name -> its declaration; other type declarations are passed over.
using GoInterfaces = std::map<std::string, GoInterface>;

// Parses one source file. The error is "line:col: what was expected".
vesk::Result<GoInterfaces> ReadInterfaces(std::string_view src);

struct BridgeParam {
  std::string Name{};
  std::string Type{};  // "bool", "ScreenView", "*Handle"

  friend bool operator==(const BridgeParam&, const BridgeParam&) = default;
};

struct BridgeSig {
  std::string Name{};
  std::string Doc{};
  std::vector<BridgeParam> Params{};
  std::vector<std::string> Results{};

  friend bool operator==(const BridgeSig&, const BridgeSig&) = default;
};

// The text of a type: a name, or "*" and the text it refers to; anything
// else is "the bridge does not carry a type written %T".
vesk::Result<std::string> BridgeType(const GoType& t);

// The methods of an interface in declaration order, embedded interfaces
// listed in place.
vesk::Result<std::vector<BridgeSig>> BridgeMethods(const GoInterfaces& table, std::string_view name);

}  // namespace pkg::uicatalog
