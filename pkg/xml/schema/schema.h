// The definition schema language: which elements may stand inside which, and
// which attributes each may or must carry. A schema file is loaded into a
// graph of SchemaElements (references may point at enclosing declarations,
// so the graph can be cyclic); ValidateWithSchema checks a definition file
// against it and lists every problem found, in document order.
//
// Thread-safety: a loaded schema is never changed and may be shared by any
// number of threads; validation keeps all its state local to the call.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/xmlread/reader.h"

namespace pkg::xml::schema {

// One declared element of a schema. Sets keep declaration order so that
// messages come out the same every time.
class SchemaElement {
 public:
  std::string Name;                        // local tag name
  std::vector<std::string> Attrs;          // attributes it may carry
  std::vector<std::string> RequiredAttrs;  // those it must carry; each also in Attrs
  // Elements that may stand directly inside, in insertion order; not owned.
  std::vector<std::pair<std::string, SchemaElement*>> Children;
  std::string Ref;  // the reference text of an `element ref` not yet resolved

  bool HasAttr(std::string_view name) const { return attr_index_.find(name) != attr_index_.end(); }
  // The child declared under this name, or null.
  const SchemaElement* Child(std::string_view name) const {
    auto it = child_index_.find(name);
    return it == child_index_.end() ? nullptr : Children[it->second].second;
  }

  // Adds an attribute (a set: once each); required makes it required.
  void AddAttr(std::string_view name, bool required);
  // Files a child under name; a repeated name replaces the earlier one in place.
  void PutChild(std::string_view name, SchemaElement* child);

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  std::unordered_map<std::string, size_t, Hash, std::equal_to<>> attr_index_;
  std::unordered_map<std::string, size_t, Hash, std::equal_to<>> child_index_;
};

// A loaded schema's root. The pointer shares ownership of the whole arena of
// the schema's elements.
using SchemaPtr = std::shared_ptr<const SchemaElement>;

// Loads a schema file.
vesk::Result<SchemaPtr> LoadSchema(std::string_view data);

// Checks a definition file against a schema; empty when it conforms. A
// malformed document ends the check with the problems found before the fault.
std::vector<std::string> ValidateWithSchema(std::string_view data, const SchemaElement& root);
// The same over a document already read (one parse per file).
std::vector<std::string> ValidateWithSchema(const vesk::xmlread::Document& doc, const SchemaElement& root);

}  // namespace pkg::xml::schema
