// Optional chains: op_setRegister opens one, and a read or call that finds
// nothing closes it, jumping past the rest of the chain.
#include "vesk/vm/vm.h"

namespace vesk::vm {

int VM::execSetRegister(const Instruction& in) {
  optchainPC_ = in.A;
  optchainDest_ = in.B;
  return 0;
}

int VM::closeOptChain() {
  if (!optchainPC_) throw Fault("optional chain closed without an open chain");
  cur_->pc += optchainPC_->Value;
  if (optchainDest_ && optchainDest_->Kind != AddrVoid) set(optchainDest_, Value::Undefined());
  optchainPC_ = optchainDest_ = optchainSrc_ = nullptr;
  return 1;
}

}  // namespace vesk::vm
