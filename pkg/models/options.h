// A module's options.xml: extra choices for select fields of models, its own
// or other modules'. The module loader turns each into an option
// contribution that MergeSelectOptions adds to the select.
//
// Thread-safety: the parser is pure; records are read-only once made.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/xmlread/reader.h"

namespace pkg::models {

struct SelectOption {
  std::string Model;  // "contact" or "crm_contact"
  std::string Field;
  std::string Value;
  std::string Label;
  std::string Variant;
};

struct Options {
  std::string XMLName;
  std::vector<SelectOption> Items;
};

vesk::Result<Options> ParseOptionsXML(std::string_view data);
vesk::Result<Options> ParseOptionsXML(const vesk::xmlread::Document& doc);
// The error of ParseOptionsXML, or none.
vesk::Result<void> ValidateOptionsXML(std::string_view data);

std::string MarshalJSON(const Options& o);

}  // namespace pkg::models
