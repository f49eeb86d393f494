// Report datasets (the files of a module's datasets folder): the dimensions
// a model's rows can be grouped by and the measures computed over each
// group. ParseDatasetXML reads one file and runs Validate; the tenant
// configuration names the dataset after its file and resolves the rest.
//
// Thread-safe: pure functions over values.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"

namespace pkg::xml::schema {

struct Bucket {
  std::string To;
  std::string Label;
};

struct Dimension {
  std::string Name;
  std::string Field;
  std::string Label;
  std::string From;
  std::string To;
  std::string Unit;
  std::vector<std::shared_ptr<Bucket>> Buckets;
};

struct Measure {
  std::string Name;
  std::string Label;
  std::string Agg;
  std::string Field;
  std::string Fallback;
  std::string Expr;
  std::string Formula;
  std::string Format;
};

struct Dataset {
  std::string XMLName = "dataset";
  std::string Name;  // from the file name, set by the caller
  std::string Model;
  std::string Label;
  std::string Description;
  std::string Filter;
  std::vector<std::shared_ptr<Dimension>> Dimensions;
  std::vector<std::shared_ptr<Measure>> Measures;

  // The rules every dataset keeps, whatever its source.
  vesk::Error Validate() const;
};

vesk::Result<Dataset> ParseDatasetXML(std::string_view data);

// The JSON form: keys in record order, empty optional ones left out.
std::string MarshalJSON(const Dataset& d);

}  // namespace pkg::xml::schema
