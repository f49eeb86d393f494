#include "vesk/disasm.h"

#include "vesk/text/gofmt.h"

namespace vesk {

std::string Disassemble(const Function& fn) {
  std::string out;
  for (const auto& in : fn.Instructions) {
    out += in.String();
    out += '\n';
  }
  return out;
}

std::string DisassembleWithPositions(const Program& p, const Function& fn) {
  (void)p;
  std::string out;
  for (size_t i = 0; i < fn.Instructions.size(); i++) {
    int64_t line = i < fn.Positions.size() ? fn.Positions[i].Line : 0;
    out += text::Sprintf("%4d %4d  %s\n", static_cast<int64_t>(i), line, fn.Instructions[i].String());
  }
  return out;
}

}  // namespace vesk
