// A test-only assembler: listing text in, Program out, so the machine can be
// tested without the compiler. One statement a line; '#' starts a comment.
//
//   const int 5 | const float 2.5 | const str "text" | const rune 97
//   const bool true | const null | const undefined
//   func NAME [args=N] [regs=N] [cells=N] [variadic] [ownthis] [async] [class]
//     Add 3L 1L 2K          # opcode as listings print it, then 0 to 3 operands
//   end
//
// Operands: "--" (the shared void address) or a number followed by the
// letter of its kind (L local, G global, K constant, C closure, E enum,
// F function, N host function, A class, D data, U unresolved, B cell).
// Missing operands are void. Functions are numbered in order; the first is
// the global code. Bad text answers an error naming the line; it never
// crashes.
#pragma once

#include <memory>
#include <string_view>

#include "vesk/errorx/error.h"
#include "vesk/program.h"
#include "vesk/value.h"

namespace vesk::vm {

Result<std::shared_ptr<Program>> Assemble(std::string_view listing);

}  // namespace vesk::vm
