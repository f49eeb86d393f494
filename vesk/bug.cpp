#include "vesk/bug.h"

#include "vesk/text/numfmt.h"

namespace vesk {

void ThrowCompilerBug(std::string message, std::source_location where) {
  std::string text = "compiler bug: " + message;
  if (where.function_name()[0] != 0) {
    text += "\n  at ";
    text += where.function_name();
    text += " (";
    text += where.file_name();
    text += ":";
    text += text::Itoa(static_cast<int64_t>(where.line()));
    text += ")";
  }
  throw CompilerBug(text);
}

}  // namespace vesk
