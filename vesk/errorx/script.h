// The error of scripts, as this package sees it: the script machine's error
// answers its message alone and its script trace besides its whole text. The
// machine implements it; the chain renderer and ManagedTrace recognise it.
//
// Thread-safe: implementations are immutable once made.
#pragma once

#include <string>

#include "vesk/errorx/error.h"

namespace vesk::errorx {

class ScriptError : public ErrorNode {
 public:
  // The message alone, without details or trace.
  virtual std::string ErrorMessage() const = 0;
  // The script trace: one " -> frame" line per script frame, each ending
  // with a line feed.
  virtual std::string Stack() const = 0;
};

}  // namespace vesk::errorx
