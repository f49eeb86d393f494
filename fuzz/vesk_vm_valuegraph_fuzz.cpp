// Random value graphs (nested arrays, maps, collections, shared nodes and
// cycles) through the JSON writer, export and the constant listing: no
// crash, no hang, and every failure carries a message.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vesk/disasm.h"
#include "vesk/vm/json.h"
#include "vesk/vm/mapset.h"

using namespace vesk;

namespace {

struct Builder {
  std::vector<Value> stack;
  std::vector<Value> containers;  // every array, map and collection made

  Value pick(uint8_t b) const { return stack.empty() ? Value::Null() : stack[b % stack.size()]; }

  void step(uint8_t op, uint8_t arg) {
    switch (op % 12) {
      case 0: stack.push_back(Value::Int(static_cast<int8_t>(arg))); break;
      case 1: stack.push_back(Value::Float(arg == 0 ? 0.5 : 1.0 / (arg - 128))); break;
      case 2: stack.push_back(Value::String(std::string(arg % 8, static_cast<char>(arg)))); break;
      case 3: stack.push_back(Value::Bytes(std::string(arg % 4, static_cast<char>(arg)))); break;
      case 4: stack.push_back(arg % 2 ? Value::Undefined() : Value::Func(nullptr, arg)); break;
      case 5:
        stack.push_back(Value::NewArrayValues({}));
        containers.push_back(stack.back());
        break;
      case 6:
        stack.push_back(Value::NewMap());
        containers.push_back(stack.back());
        break;
      case 7:
        stack.push_back(Value::Object(arg % 2 ? static_cast<HostObject*>(new vm::JSMap()) : new vm::JSSet(),
                                      ObjectKind::Host));
        containers.push_back(stack.back());
        break;
      case 8:  // add a node (perhaps the container itself) to a container
      case 9: {
        if (containers.empty()) break;
        const Value& c = containers[arg % containers.size()];
        Value v = pick(static_cast<uint8_t>(arg >> 3));
        if (ArrayObject* a = c.arrayObject()) {
          a->Array.push_back(v);
        } else if (MapValue* m = c.mapValue()) {
          m->Set(pick(arg), v);
        } else if (auto* col = dynamic_cast<vm::JSCollection*>(c.hostObject())) {
          (void)col->set(c, pick(arg), v);
          (void)col->add(c, v);
        }
        break;
      }
      case 10: stack.push_back(Value::Rune(static_cast<char32_t>(arg) * 977)); break;
      default: stack.push_back(Value::Float(arg % 3 == 0 ? -0.0 : static_cast<double>(arg) * 1e300)); break;
    }
  }

  // Counted storage keeps cycles alive: empty every container at the end.
  void release() {
    for (const Value& c : containers) {
      if (ArrayObject* a = c.arrayObject()) {
        a->Array.clear();
      } else if (MapValue* m = c.mapValue()) {
        std::vector<Value> keys = m->Keys();
        for (const Value& k : keys) m->Delete(k);
      } else if (auto* col = dynamic_cast<vm::JSCollection*>(c.hostObject())) {
        (void)col->clear();
      }
    }
  }
};

void mustHaveText(const Error& e) {
  if (e.Text().empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Builder b;
  for (size_t i = 0; i + 1 < size && i < 2048; i += 2) b.step(data[i], data[i + 1]);
  for (const Value& v : b.stack) {
    if (auto r = vm::JSON(v); !r) mustHaveText(r.error());
    if (auto r = vm::MarshalJSON(v); !r) mustHaveText(r.error());
    if (auto r = vm::Export(v, 0); !r) mustHaveText(r.error());
    if (auto r = vm::ExportMarshal(v, 0); r) {
      if (auto j = vm::marshalJSON(*r, true); !j) mustHaveText(j.error());
    } else {
      mustHaveText(r.error());
    }
    if (auto r = vm::IterableValues(v); !r) mustHaveText(r.error());
  }
  Program p;
  p.Constants = b.stack;
  std::string out;
  Fprint(out, p);
  p.Constants.clear();
  b.release();
  return 0;
}
