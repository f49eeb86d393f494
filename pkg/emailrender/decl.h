// A module's declaration of one message (emails/<name>.xml) and another
// module's contribution to it (emails/<module>.<event>.xml): the typed
// fields a sender supplies, the module's own wording, and added bands.
//
// Thread-safety: the readers work on their input alone; the field-type set
// is fixed. checkFields and PrefixSectionIDs change what they are given.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/emailrender/document.h"
#include "vesk/jsonx/writer.h"

namespace pkg::emailrender {

// One fact of a message's contract.
struct Field {
  std::string Name;
  std::string Type;  // string when not given
  std::string Label;
  std::string Example;
  std::vector<Field> Fields;  // a list's row
};

struct Decl {
  std::string Name;  // the file's base name; not written as JSON
  std::string Label;
  std::string Description;
  std::string Category;
  std::vector<Field> Fields;
  std::shared_ptr<emailrender::Document> Document;  // none when the file has none
};

struct Contribution {
  std::string Event;   // <module>.<event>
  std::string Module;  // set by the caller
  std::vector<Field> Fields;
  std::vector<Section> Sections;

  // Every band id becomes <module>_<id>.
  void PrefixSectionIDs();
};

vesk::Result<Decl> ParseDecl(std::string_view name, std::string_view data);
vesk::Result<Contribution> ParseContribution(std::string_view name, std::string_view data);

// The first problem of fields, named in messages by name; sets an empty
// type to string.
vesk::Result<void> checkFields(std::vector<Field>& fields, std::string_view name, bool inRow);
vesk::Result<void> checkExample(const Field& f, std::string_view name);

// The JSON forms, with their keys and omissions.
void WriteJSON(vesk::jsonx::Writer& w, const Field& f);
void WriteJSON(vesk::jsonx::Writer& w, const Decl& d);
std::string ToJSON(const Decl& d);

}  // namespace pkg::emailrender
