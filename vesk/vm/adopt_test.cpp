// A VM on a thread made outside vesk/task with a small stack: once the
// thread adopts itself, nested runs stop with the nesting error before the
// stack ends.
#include <gtest/gtest.h>
#include <pthread.h>

#include "vesk/compiler.h"
#include "vesk/native.h"
#include "vesk/task/adopt.h"
#include "vesk/vm/errors.h"
#include "vesk/vm/vm.h"

namespace vesk::vm {
namespace {

Result<Value> reenterRow(const Value&, std::span<Value> args, VM& vm) {
  Value n = args[1];
  return vm.CallValue(args[0], std::span<const Value>(&n, 1));
}

TEST(AdoptedThread, DeepNestedRunsEndWithTheNestingError) {
  static const bool registered = [] {
    NativeFunction f;
    f.Name = "Math.adoptReenter";
    f.Function = reenterRow;
    f.Arguments = 2;
    AddNativeFunc(std::move(f));
    return true;
  }();
  (void)registered;
  // Compiled here: parsing hops to a big-stack thread anyway.
  auto p = CompileStr("function r(n) { return Math.adoptReenter(r, n + 1) } function main() { return r(0) }");
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  std::shared_ptr<Program> prog(std::move(*p));

  struct Out {
    std::shared_ptr<Program> prog;
    bool adopted = false;
    std::string err;
  } out;
  out.prog = prog;
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, size_t{8} << 20), 0);
  pthread_t th;
  ASSERT_EQ(pthread_create(
                &th, &attr,
                [](void* arg) -> void* {
                  auto* o = static_cast<Out*>(arg);
                  o->adopted = task::AdoptThread().has_value();
                  VMPtr vm = NewVM(o->prog);
                  if (!vm->Initialize()) return nullptr;
                  auto r = vm->RunFunc("main");
                  o->err = r ? "no error" : r.error().Text();
                  return nullptr;
                },
                &out),
            0);
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(out.adopted);
  EXPECT_NE(out.err.find("Too many nested calls: 2000"), std::string::npos) << out.err;
}

}  // namespace
}  // namespace vesk::vm
