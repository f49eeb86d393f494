// The six schemas built into the program (dataset, menu, model, module,
// settings, views), served from a read-only file tree under "schemas/".
// GetSchema loads a schema on its first use and keeps it for the life of the
// process; a failure is never kept, so the next call tries again.
//
// Thread-safety: all functions may be called from any thread. One lock
// guards the cache and the embedded tree and is held for a whole call, so a
// schema is loaded at most once at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pkg/xml/schema/schema.h"

namespace pkg::xml::schema {

// The loaded, cached root of a built-in schema.
vesk::Result<SchemaPtr> GetSchema(std::string_view name);
// The built-in schema names, sorted.
vesk::Result<std::vector<std::string>> Names();
// The text of a built-in schema file.
vesk::Result<std::string> Source(std::string_view name);

}  // namespace pkg::xml::schema
