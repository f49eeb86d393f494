// The Runtime library: the process (memory, tasks, collection, OS and
// executable), the running program (name, paths, attributes, resources),
// the script stack, nested calls by name and frame finalizers (`defer`).
// Every row but `defer` needs the "trusted" grant.
//
// Finalizers registered on a frame close in the order they were added (the
// first added first), when the frame ends.
//
// Thread-safety: rows run on the calling VM's task; attribute reads hold
// the program's lock.
#pragma once

#include "vesk/lib/register.h"

namespace vesk::lib {

LibTable RuntimeTable();

}  // namespace vesk::lib
