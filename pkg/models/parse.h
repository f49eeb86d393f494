// The model file reader: one models/<name>.xml into a Model with its fields,
// expansions (modelRef pairs, translatable siblings, the extension anchor),
// indexes and system fields. The schema check, the name from the file, the
// view file and reference qualifying come afterwards (module.h, view.h).
//
// Thread-safe: a pure function of the bytes.
#pragma once

#include <string_view>

#include "pkg/models/model.h"

namespace pkg::models {

// A new Model, or the first broken rule ("model x: field \"y\": ...").
vesk::Result<Model> ParseModelXML(std::string_view data);

}  // namespace pkg::models
