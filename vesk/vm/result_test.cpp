#include "vesk/vm/result_test.h"

#include <gtest/gtest.h>

#include "vesk/vm/asm_test.h"
#include "vesk/vm/errors.h"

namespace vesk::vm {

std::shared_ptr<Program> AssembleOrFail(std::string_view listing) {
  auto p = Assemble(listing);
  EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().Text());
  return p ? *p : std::make_shared<Program>();
}

std::string ErrText(const Error& e) {
  if (const VMError* v = AsVMError(e)) return v->Message;
  return e.Text();
}

std::string ShowResult(const Result<Value>& r) {
  if (!r) return ErrText(r.error());
  if (auto* eo = dynamic_cast<const ErrorObject*>(r->hostObject())) return "Error:" + ErrText(eo->err);
  return r->TypeName() + ":" + r->String();
}

}  // namespace vesk::vm
