// The library tables of the helper namespaces, each handed to its slot of
// the registration order (register.cpp).
#pragma once

#include "vesk/lib/register.h"

namespace vesk::lib {

LibTable AssertTable();
LibTable BatchTable();
LibTable BufioTable();
LibTable CachingTable();
LibTable FilepathTable();
LibTable FileutilTable();
LibTable IOTable();
LibTable AstroTable();

}  // namespace vesk::lib
