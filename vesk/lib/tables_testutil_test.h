// Runs one-function scripts against the library tables.
#pragma once

#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "vesk/lib/testutil_test.h"

namespace vesk::lib::testing {

struct Case {
  const char* body;  // the body of function f
  const char* want;  // "type:text" of its result, or "error: message"
};

// Runs f of each body in a fresh VM granted grants.
inline void RunCases(std::initializer_list<Case> cases, std::initializer_list<std::string_view> grants = {"trusted"}) {
  for (const Case& c : cases) {
    Script s(std::string("function f() {\n") + c.body + "\n}\n", grants);
    EXPECT_EQ(s.Call("f"), c.want) << c.body;
  }
}

}  // namespace vesk::lib::testing
