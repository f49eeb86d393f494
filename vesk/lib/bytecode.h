// The Bytecode library: compiling scripts from a file system or a text,
// hashing their sources, parsing, and moving compiled programs in and out
// of program files. Its rows name no capability and the namespace is not
// standard, so only a VM granted "trusted" reaches it.
//
// Every program that comes out (compiled or loaded) must ask for no
// capability the calling VM lacks: a loaded file is as foreign as a source.
//
// Thread-safety: no state; each call makes fresh objects.
#pragma once

#include "vesk/lib/register.h"

namespace vesk::lib {

LibTable BytecodeTable();

}  // namespace vesk::lib
