// State shared by a database's handles: the pools, the label and the knobs.
#pragma once

#include <mutex>

#include "pkg/dbx/db.h"
#include "pkg/dbx/decimal.h"

namespace pkg::dbx {

struct Shared {
  std::shared_ptr<ConnPool> read;
  mutable std::mutex mu;  // guards write (Close forgets it)
  std::shared_ptr<ConnPool> write;
  std::string label;
  std::string readText;
  std::string writeText;
  bool sqlite = false;
  bool memory = false;
  std::shared_ptr<DecimalCache> decimals;  // SQLite only; shared by clones
  std::shared_ptr<RenderCache> renders;    // null when turned off
  OpenOptions options;
};

}  // namespace pkg::dbx
