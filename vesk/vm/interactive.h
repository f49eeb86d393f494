// Interactive evaluation: the shell keeps one VM alive and feeds it one
// line (or block) at a time. Each line is compiled onto a copy of the VM's
// program, which becomes the VM's program as the session's next revision;
// the global frame grows and the global code resumes where the previous
// line stopped. Functions and closures of earlier lines stay callable: a
// later revision of the same session passes the program test.
//
// Also here: the text of the shell's print row.
//
// Thread-safety: like the VM, one thread at a time.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "vesk/errorx/error.h"
#include "vesk/value.h"
#include "vesk/vm/json.h"

namespace vesk::vm {

class VM;

// Evaluates source on vm. An expression line is wrapped in a call of the
// shell's print row (registered beforehand, with "print" among the
// built-in function names). A parse or compile error leaves vm as it was
// and answers (false, err); a run-time error answers (true, err): the VM's
// state is no longer reliable and the shell starts a new session.
std::pair<bool, Error> EvalInteractive(VM& vm, std::string_view source);

// What print writes: every argument that is neither null nor undefined on
// a line of its own; ints, floats, booleans and strings as their text,
// other values as indented JSON (their text form when they have none).
std::string PrintText(std::span<const Value> args, VM* vm);


}  // namespace vesk::vm
