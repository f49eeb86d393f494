// Validators of definition files: the schema check of a file, and for model
// files a set of semantic rules, turned into one error that lists every
// problem ("validation errors:\n  - a\n  - b").
//
// Thread-safety: stateless; any number of threads may validate at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/xmlread/reader.h"

namespace pkg::xml::schema {

// Every problem of one file, in order. Its text is the whole report.
class ValidationError final : public vesk::errorx::ErrorNode {
 public:
  explicit ValidationError(std::vector<std::string> problems) : Problems(std::move(problems)) {}
  std::vector<std::string> Problems;

  std::string Text() const override;
  std::string_view TypeName() const override { return "*schema.ValidationError"; }
};

// A view file against the `views` schema.
vesk::Result<void> ValidateViewXML(std::string_view data);
// A model file against the `model` schema, then the semantic rules.
vesk::Result<void> ValidateModelXML(std::string_view data);
// A dataset file against the `dataset` schema.
vesk::Result<void> ValidateDatasetXML(std::string_view data);

// The same over a document already read, for loaders that go on to parse it.
vesk::Result<void> ValidateViewXML(const vesk::xmlread::Document& doc);
vesk::Result<void> ValidateModelXML(const vesk::xmlread::Document& doc);

// The semantic rules of a model file; problems in order.
std::vector<std::string> validateModelSemantics(const vesk::xmlread::Document& doc);

}  // namespace pkg::xml::schema
