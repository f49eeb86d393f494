// The Reflect library: the host table as data, type tests, and calls and
// constructions by name within the calling VM's own program. A standard
// namespace whose rows name no capability: every VM reaches it, and nothing
// here reaches another program.
//
// Thread-safety: no state; reads the registered host table and the
// calling VM's program.
#pragma once

#include "vesk/lib/register.h"

namespace vesk::lib {

LibTable ReflectTable();

}  // namespace vesk::lib
