// View files (views/<model>.xml): how a model is shown. Applying one sets the
// model's list columns, default sort and detail flags, its actions, related
// lists, sections and numbered layout, and on each placed field its group,
// form position and presentation overrides.
//
// Thread-safety: a view is applied while its model is being built, before
// any other thread sees it; nothing is shared but the read-only schemas.
#pragma once

#include <string_view>

#include "pkg/models/model.h"
#include "vesk/vfs/fs.h"

namespace pkg::models {

// Validates the bytes against the views schema, then applies them to m in
// place. After a failure m may be half changed and must not be used.
vesk::Error ApplyViewXML(std::string_view data, Model& m);

// Reads <moduleDir>/views/<fileName>.xml from fs and applies it; a missing
// file leaves m unchanged.
vesk::Error loadModelViews(vesk::vfs::FS& fs, std::string_view moduleDir, std::string_view fileName, Model& m);

}  // namespace pkg::models
