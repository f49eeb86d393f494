// The OS table of the script library (see os.cpp).
#pragma once

#include "vesk/lib/register.h"

namespace vesk::lib {

LibTable OSTable();

}  // namespace vesk::lib
