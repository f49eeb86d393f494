#include "pkg/sqx/error.h"

#include "vesk/text/gofmt.h"

namespace pkg::sqx {

vesk::errorx::Error MakeError(std::string message, std::string token, Position pos, bool withStack) {
  vesk::errorx::Stack stack;
  if (withStack) stack = vesk::errorx::captureStack(2);
  return vesk::errorx::Error(std::make_shared<Error>(std::move(message), std::move(token), pos, std::move(stack)));
}

vesk::errorx::Error validateIdent(std::string_view name) {
  if (name.empty()) return vesk::errorx::New("invalid identifier: empty");
  for (size_t i = 0; i < name.size(); i++) {
    char c = name[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (i > 0 && c >= '0' && c <= '9');
    if (!ok) return vesk::errorx::Errorf("invalid identifier %s", name);
  }
  return {};
}

}  // namespace pkg::sqx
