// Loading a module's models: every models/**/*.xml file checked against the
// model schema, parsed, named after its file, given its view file, with its
// local references qualified and its conditions checked; then the tag and
// link models the module never wrote down.
//
// Thread-safety: keeps no state; concurrent calls are independent.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "pkg/models/model.h"
#include "vesk/vfs/fs.h"

namespace pkg::models {

using ModelList = std::vector<std::shared_ptr<const Model>>;

// fs holds module folders; module is both the folder and the name prefix.
// The tree is read only below <module>, through a sealed rooted view that
// follows no symbolic link. No models folder gives an empty list.
vesk::Result<ModelList> ParseModuleModels(const vesk::vfs::FSPtr& fs, std::string_view module);

}  // namespace pkg::models
