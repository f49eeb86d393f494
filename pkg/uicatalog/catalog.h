// The UI catalog: the contract of widgets, host objects, structs, enums and
// the script's entry that app scripts build native screens from. Parse reads
// a catalog.xml into plain records and checks every rule; the first broken
// rule's text is the error. The lookups, the piece names and the TypeScript
// renderings read a parsed catalog; Markdown writes its reference document
// and the code writers (EngineInterfaces, WindowsGlue, Bridge, Natives,
// Fakes) the generated sources of the client, the engine and its tests.
//
// Thread-safety: a Catalog never changes after Parse returns it, so any
// number of threads may read it. The lookups hand out pointers and views
// into its lists, valid while the Catalog lives.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"

namespace pkg::uicatalog {

using vesk::Result;

struct Enum {
  std::string Name{};
  std::string Doc{};
  bool Alpha = false;
  std::string Text{};                 // the element's character data
  std::vector<std::string> Values{};  // Text split at white space

  friend bool operator==(const Enum&, const Enum&) = default;
};

struct Alias {
  std::string Name{};
  std::string Type{};
  std::string Doc{};

  friend bool operator==(const Alias&, const Alias&) = default;
};

struct Field {
  std::string Name{};
  std::string Type{};
  std::string Doc{};
  std::string Default{};

  friend bool operator==(const Field&, const Field&) = default;
};

struct Struct {
  std::string Name{};
  std::string Doc{};
  std::vector<Field> Fields{};

  friend bool operator==(const Struct&, const Struct&) = default;
};

struct Arg {
  std::string Name{};
  std::string Type{};
  std::string Doc{};
  bool Status = false;
  std::vector<Arg> Args{};  // a callback's parameters or an answer's values

  // The platform calls it: a callback or an answer.
  bool Calls() const { return Type == "callback" || Type == "answer"; }
  // The value an answer carries: after the status when Status is set, else
  // the first nested argument; null when there is none.
  const Arg* Value() const;

  friend bool operator==(const Arg&, const Arg&) = default;
};

// A method, an event, the entry or a constructor.
struct Method {
  std::string Name{};
  std::string Doc{};
  std::string Returns{};
  std::vector<Arg> Args{};
  std::string Item{};
  std::string Loads{};
  std::string Keeps{};

  // The last argument when it is an answer, else null.
  const Arg* Answer() const;
  // What a script passes: every argument but the answer, in order.
  std::span<const Arg> ScriptArgs() const;

  friend bool operator==(const Method&, const Method&) = default;
};

struct Type {
  std::string Name{};
  std::string Doc{};
  std::vector<Field> Fields{};
  std::vector<Method> Methods{};
  std::optional<Method> New{};  // the constructor

  friend bool operator==(const Type&, const Type&) = default;
};

struct Prop {
  std::string Name{};
  std::string Type{};
  std::string Default{};
  std::string Doc{};
  bool Words = false;

  friend bool operator==(const Prop&, const Prop&) = default;
};

struct Widget {
  std::string Name{};
  std::string Doc{};
  bool Abstract = false;
  std::string Children{};
  std::vector<Prop> Props{};
  std::vector<Method> Events{};
  std::vector<Method> Methods{};

  friend bool operator==(const Widget&, const Widget&) = default;
};

struct Object {
  std::string Name{};
  std::string Doc{};
  bool Engine = false;
  std::vector<Prop> Props{};
  std::vector<Method> Methods{};
  std::vector<Method> Events{};

  friend bool operator==(const Object&, const Object&) = default;
};

// What a base name of a type expression names.
enum class Kind { Unknown, Primitive, Enum, Alias, Struct, Type, Widget };

// A type expression split: T, T?, T[], T[]?.
struct TypeExpr {
  std::string_view Base;
  bool List = false;
  bool Optional = false;
};

// Splits a type expression: one trailing "?" makes it optional, then one
// trailing "[]" a list; what is left, untrimmed, is the base name.
TypeExpr ParseType(std::string_view t);

struct Catalog {
  int64_t Version = 0;
  std::vector<uicatalog::Enum> Enums{};
  std::vector<uicatalog::Alias> Aliases{};
  std::vector<uicatalog::Struct> Structs{};
  std::vector<uicatalog::Type> Types{};
  std::vector<uicatalog::Widget> Widgets{};
  std::vector<uicatalog::Object> Objects{};
  std::vector<uicatalog::Method> Entries{};

  // The kind of a base name: primitives first, then enums, aliases,
  // structs, types and widgets; exact and case-sensitive.
  uicatalog::Kind KindOf(std::string_view base) const;

  // The first piece of that name in document order, or null.
  const uicatalog::Widget* Widget(std::string_view name) const;
  const uicatalog::Struct* Struct(std::string_view name) const;
  const uicatalog::Enum* Enum(std::string_view name) const;
  // The first abstract widget, or null.
  const uicatalog::Widget* Base() const;
  // Whether a value of the struct needs fields filled in from defaults.
  bool Fills(std::string_view structName) const;
  // Every piece name, sorted by bytes, duplicates kept.
  std::vector<std::string> Names() const;

  // The TypeScript text of a type expression; unknown names as they are.
  std::string TsType(std::string_view t) const;
  // A parameter list: "a: T, done: (x: U) => void".
  std::string TsArgs(std::span<const Arg> args) const;
  // A constructor's parameter list, an optional argument marked "a?: T".
  std::string TsNewArgs(std::span<const Arg> args) const;

  // The reference document, ending in exactly one line break.
  std::string Markdown() const;

  // The code writers: each text begins with the generated-code banner and
  // follows catalog order. The Go texts are laid out as gofmt lays them out.
  // The device engine's catalog interfaces, in the Go package pkg.
  std::string EngineInterfaces(std::string_view pkg) const;
  // The Windows client's C# glue in the namespace ns, derived from the
  // engine interfaces read back; errors when they do not read back.
  Result<std::string> WindowsGlue(std::string_view ns) const;
  Result<std::string> CSharp(std::string_view ns) const { return WindowsGlue(ns); }
  // The engine's host bridge (package main), importing the engine package.
  Result<std::string> Bridge(std::string_view importPath) const;
  // The script natives of the ui namespace, in the Go package pkg.
  std::string Natives(std::string_view pkg) const;
  // The fake views and hosts of the engine's tests, in the Go package pkg.
  std::string Fakes(std::string_view pkg) const;

  friend bool operator==(const Catalog&, const Catalog&) = default;
};

// Reads and validates a catalog file. The error is the reader's or the
// first broken rule's.
Result<Catalog> Parse(std::string_view data);

}  // namespace pkg::uicatalog
