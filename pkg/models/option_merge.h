// Adds the select options that other modules declare (their options.xml) to
// the select fields of the models they target. Option values are stored in
// rows, so a value or label that would clash is an error, never resolved by
// choosing a side.
//
// Thread-safety: MergeSelectOptions only reads its inputs and builds new
// values, so it may run while other threads read the same models.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pkg/models/model.h"
#include "vesk/errorx/error.h"

namespace pkg::models {

// One option a module adds to a select of some model.
struct OptionContribution {
  std::string Module;  // the contributing module
  std::string Model;   // the target model's qualified name
  std::string Field;   // the target select field
  pkg::models::Option Option;
};

struct MergedModels {
  // The input list with every targeted model replaced by its merged copy;
  // untouched models are the very same pointers.
  std::vector<std::shared_ptr<const Model>> Models;
  // Contributions whose target model is not in the list, in input order
  // within each target (targets in byte order).
  std::vector<OptionContribution> Leftovers;
};

// A select's options end up as its own, then the contributed ones by module
// name and, within a module, in declaration order. On error nothing is
// merged. The models given are never written.
vesk::Result<MergedModels> MergeSelectOptions(const std::vector<std::shared_ptr<const Model>>& models,
                                              const std::vector<OptionContribution>& contributions);

}  // namespace pkg::models
