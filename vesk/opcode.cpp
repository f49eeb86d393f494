#include "vesk/opcode.h"

#include "vesk/text/numfmt.h"

namespace vesk {

namespace {
constexpr std::string_view kOpNames[] = {
#define VESK_X(name) #name,
    VESK_OPCODES(VESK_X)
#undef VESK_X
};
static_assert(std::size(kOpNames) == kOpcodeCount);

constexpr std::string_view kKindNames[] = {"AddrVoid",  "AddrLocal",      "AddrGlobal", "AddrConstant",
                                           "AddrClosure", "AddrEnum",     "AddrFunc",   "AddrNativeFunc",
                                           "AddrClass", "AddrData",       "AddrUnresolved", "AddrCell"};
}  // namespace

std::string OpcodeString(Opcode op) {
  auto i = static_cast<size_t>(op);
  if (i < std::size(kOpNames)) return std::string(kOpNames[i]);
  return "Opcode(" + text::Itoa(static_cast<int64_t>(i)) + ")";
}

std::string AddressKindString(AddressKind k) {
  auto i = static_cast<size_t>(k);
  if (i < std::size(kKindNames)) return std::string(kKindNames[i]);
  return "AddressKind(" + text::Itoa(static_cast<int64_t>(i)) + ")";
}

}  // namespace vesk
