#include "vesk/vm/memwalk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "vesk/compiler.h"
#include "vesk/task/thread.h"
#include "vesk/vm/classes.h"
#include "vesk/vm/errors.h"
#include "vesk/vm/mapset.h"
#include "vesk/vm/promise.h"
#include "vesk/vm/share.h"
#include "vesk/vm/vm.h"

namespace vesk::vm {
namespace {

std::shared_ptr<Program> compile(std::string_view src) {
  RegisterMapSet();
  auto p = CompileStr(src);
  EXPECT_TRUE(p.has_value()) << p.error().Text();
  return p ? std::shared_ptr<Program>(std::move(*p)) : std::make_shared<Program>();
}

int64_t walkOf(memWalk& w, std::initializer_list<VM*> vms) {
  std::vector<VM*> list(vms);
  return w.walk(list);
}

// What one value adds to a VM's walk: the VM's RetValue is walked, so the
// figure is the walk with v there less the walk without.
class Cost : public ::testing::Test {
 protected:
  void SetUp() override {
    vm_ = NewVM(compile("let unused = 1;\n"));
    ASSERT_TRUE(vm_->Initialize().has_value());
    rebase();
  }
  // The walk without a value, after the VM itself changed.
  void rebase() {
    vm_->RetValue = Value();
    base_ = walkOf(w_, {vm_.get()});
  }
  int64_t cost(const Value& v) {
    vm_->RetValue = v;
    int64_t n = walkOf(w_, {vm_.get()});
    vm_->RetValue = Value();
    return n - base_;
  }
  Value arr(std::vector<Value> elems) { return Value::NewArrayValues(std::move(elems)); }

  VMPtr vm_;
  memWalk w_;
  int64_t base_ = 0;
};

TEST(AllocSize, SizeClasses) {
  struct Case {
    int64_t n, want;
  };
  const Case cases[] = {
      {-5, 0},     {0, 0},         {1, 8},         {8, 8},         {9, 16},        {33, 48},
      {1000, 1024}, {1024, 1024}, {1025, 1152}, {2500, 2688}, {32767, 32768}, {32768, 32768},
      {32769, 40960}, {40960, 40960}, {40961, 49152},
  };
  for (const auto& c : cases) EXPECT_EQ(allocSize(c.n), c.want) << c.n;
}

TEST(HostMapBytes, Estimates) {
  struct Case {
    int64_t n, e, want;
  };
  const Case cases[] = {
      {0, 16, 48},
      {1, 16, 48 + 144},  // 8 slots: one group of 8 × 16 + 8
      {7, 16, 48 + 144},
      {8, 16, 48 + 288},  // 16 slots
      {896, 20, 48 + allocSize(128 * 168)},
      // Above 896: 2 tables of 1024 slots, a directory of 2.
      {900, 16, 48 + 16 + 2 * (48 + 18432)},
  };
  for (const auto& c : cases) EXPECT_EQ(hostMapBytes(c.n, c.e), c.want) << c.n << " " << c.e;
}

TEST_F(Cost, StorageReachedTwiceCountsOnce) {
  Value a = arr({Value::Int(1), Value::Int(2)});
  Value longText = Value::String(std::string(2000, 'x'));
  Value bytes = Value::Bytes(std::string(100, 'b'));
  Value shortText = Value::String("ten bytes!");
  struct Case {
    const char* what;
    Value twice, once;
    int64_t extra;  // what the second reference adds
  };
  const Case cases[] = {
      {"array", arr({a, a}), arr({a, Value::Int(0)}), 0},
      {"long string", arr({longText, longText}), arr({longText, Value::Int(0)}), 0},
      {"bytes", arr({bytes, bytes}), arr({bytes, Value::Int(0)}), 0},
      // Short strings never enter the seen set: each reference counts.
      {"short string", arr({shortText, shortText}), arr({shortText, Value::Int(0)}), 16},
  };
  for (const auto& c : cases) EXPECT_EQ(cost(c.twice) - cost(c.once), c.extra) << c.what;
  // A second, equal array is storage of its own.
  EXPECT_GT(cost(arr({a, arr({Value::Int(1), Value::Int(2)})})), cost(arr({a, a})));
}

TEST_F(Cost, LargeArraysCountEveryElementOnce) {
  // Large arrays are expanded a chunk at a time.
  const int64_t one = cost(arr({Value::Int(0)}));
  for (size_t n : {size_t{63}, size_t{64}, size_t{65}, size_t{1000}}) {
    std::vector<Value> objects, ints(n, Value::Int(0));
    for (size_t i = 0; i < n; i++) objects.push_back(arr({Value::Int(static_cast<int64_t>(i))}));
    objects.shrink_to_fit();
    ASSERT_EQ(objects.capacity(), ints.capacity());
    // The record and its storage once, however many chunks.
    const int64_t plain = cost(arr(std::move(ints)));
    EXPECT_EQ(plain, 32 + allocSize(24 * static_cast<int64_t>(n))) << n;
    EXPECT_EQ(cost(arr(std::move(objects))) - plain, static_cast<int64_t>(n) * one) << n;
  }
}

TEST_F(Cost, FixedFigures) {
  struct Plain final : HostObject {};
  Value promise = MakePromise(*vm_);
  rebase();  // the VM's queue state is made with its first promise
  struct Case {
    const char* what;
    Value v;
    int64_t want;
  };
  const Case cases[] = {
      {"int", Value::Int(5), 0},
      {"short string", Value::String("abcdefghi"), 16},
      {"host object: box and 64", Value::Object(new Plain(), ObjectKind::Host), 16 + 64},
      {"host error object", Value::Object(new ErrorObject(errorx::New("x")), ObjectKind::Host), 16 + 64},
      {"pending promise", promise, 96},
  };
  for (const auto& c : cases) EXPECT_EQ(cost(c.v), c.want) << c.what;
}

TEST_F(Cost, ProgramConstantsAreNotCounted) {
  auto p = compile("function text() { return 'a constant of the program' }\n");
  VMPtr vm = NewVM(p);
  ASSERT_TRUE(vm->Initialize().has_value());
  auto k = vm->RunFunc("text");
  ASSERT_TRUE(k.has_value());
  ASSERT_EQ(k->Str(), "a constant of the program");
  vm->RetValue = Value();
  int64_t without = walkOf(w_, {vm.get()});
  vm->RetValue = *k;
  EXPECT_EQ(walkOf(w_, {vm.get()}), without);
  // The same text made at run time is the run's.
  vm->RetValue = Value::String(std::string(k->Str()));
  EXPECT_EQ(walkOf(w_, {vm.get()}), without + allocSize(25));
  EXPECT_TRUE(owns(*p, k->pointer()));
  EXPECT_FALSE(owns(*p, vm->RetValue.pointer()));
}

TEST_F(Cost, InstanceWithoutExtraFieldsCountsTheAbsentMap) {
  auto p = compile(
      "class P { x = 1; y = 2 }\n"
      "function mk() { return new P() }\n");
  VMPtr vm = NewVM(p);
  ASSERT_TRUE(vm->Initialize().has_value());
  auto in = vm->RunFunc("mk");
  ASSERT_TRUE(in.has_value()) << in.error().Text();
  ASSERT_NE(instanceOf(*in), nullptr);
  EXPECT_EQ(cost(*in), 80 + 48 + 2 * 24);
}

TEST_F(Cost, CollectionUnderAWriterCounts48PerKey) {
  Value m = Value::Object(new JSMap(), ObjectKind::Host);
  auto& map = *static_cast<JSCollection*>(m.hostObject());
  for (int i = 0; i < 3; i++) ASSERT_TRUE(map.set(m, Value::Int(i), Value::Int(i)).has_value());
  VisitedSet seen;
  freezeGraph(m, seen, false);  // shared: other threads may write it
  ASSERT_TRUE(map.IsShared());
  EXPECT_EQ(cost(m), 16 + 128);  // int keys and values add nothing

  std::latch locked(1), done(1);
  auto writer = task::StartThread([&] {
    std::unique_lock lock(map.mutexForTest());
    locked.count_down();
    done.wait();
  });
  ASSERT_TRUE(writer.has_value());
  locked.wait();
  EXPECT_EQ(cost(m), 16 + 128 + 3 * 48);
  done.count_down();
}

TEST_F(Cost, CollectionEntriesAreWalked) {
  Value s = Value::Object(new JSSet(), ObjectKind::Host);
  auto& set = *static_cast<JSCollection*>(s.hostObject());
  Value text = Value::String("twelve bytes");
  ASSERT_TRUE(set.add(s, text).has_value());
  EXPECT_EQ(cost(s), 16 + 128 + 16);
}

// Answers both interfaces: only WalkMemory may be asked.
struct Both final : HostObject, MemoryWalker, Allocator {
  void WalkMemory(MemoryVisitor& v) override {
    walked = true;
    answers.push_back(v.VisitAllocation(buf, 100));
    answers.push_back(v.VisitAllocation(buf, 100));  // seen now
    answers.push_back(v.VisitAllocation(buf + 1, 0));
    answers.push_back(v.VisitAllocation(nullptr, 10));
    v.VisitString("five!");
  }
  int64_t Size() const override {
    sized = true;
    return 5000;
  }
  char buf[8] = {};
  bool walked = false;
  mutable bool sized = false;
  std::vector<bool> answers;
};

struct SizeOnly final : HostObject, Allocator {
  int64_t Size() const override { return 1000; }
};

TEST_F(Cost, HostObjectsReportThroughTheirInterfaces) {
  auto* both = new Both();
  Value b = Value::Object(both, ObjectKind::Host);
  EXPECT_EQ(cost(b), 16 + 64 + 112 + 8);
  EXPECT_TRUE(both->walked);
  EXPECT_FALSE(both->sized);
  EXPECT_EQ(both->answers, (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(cost(Value::Object(new SizeOnly(), ObjectKind::Host)), 16 + 1024);
}

TEST_F(Cost, CyclesAndDeepNestingEnd) {
  Value self = arr({});
  self.arrayObject()->Array.push_back(self);
  EXPECT_GT(cost(self), 32);
  self.arrayObject()->Array.clear();  // break the cycle

  // Far deeper than any native stack would allow a recursive walk.
  Value chain = arr({});
  for (int i = 0; i < 200000; i++) chain = arr({chain});
  EXPECT_GT(cost(chain), 200000 * 32);
}

TEST(MemWalk, GlobalStorageSharedByTwoVMsCountsOnce) {
  auto p = compile(
      "let list = [1, 2, 3];\n"
      "let name = null;\n");
  VMPtr owner = NewVM(p);
  ASSERT_TRUE(owner->Initialize().has_value());
  ASSERT_TRUE(owner->SetGlobalRegister("name", Value::String(std::string(3000, 'x'))).has_value());
  auto a = NewInitializedVM(p, owner->GlobalsArray());
  auto b = NewInitializedVM(p, owner->GlobalsArray());
  ASSERT_TRUE(a.has_value() && b.has_value());
  memWalk w;
  int64_t one = walkOf(w, {a->get()});
  EXPECT_GT(one, 144 + 3000);
  // The second VM adds its frame and nothing of the shared registers.
  EXPECT_EQ(walkOf(w, {a->get(), b->get()}), one + 144);
  // The walker is reused: the same walk again gives the same figure.
  EXPECT_EQ(walkOf(w, {a->get()}), one);
}

TEST(MemWalk, FrozenGlobalsBelongToTheProgram) {
  for (bool sharedFirst : {false, true}) {
    auto p = compile(
        "let list = [1, [2, 3], {a: 'a text long enough to need storage'}];\n"
        "let name = null;\n"
        "class P { x = [1] }\n"
        "let pt = new P();\n");
    VMPtr owner = NewVM(p);
    ASSERT_TRUE(owner->Initialize().has_value());
    ASSERT_TRUE(owner->SetGlobalRegister("name", Value::String(std::string(3000, 'x'))).has_value());
    // Shared before the freeze: marked shared, not pinned.
    if (sharedFirst) owner->Share({});
    p->FreezeGlobals();
    owner->FreezeGlobalGraph();
    auto vm = NewInitializedVM(p, owner->GlobalsArray());
    ASSERT_TRUE(vm.has_value());
    memWalk w;
    EXPECT_EQ(walkOf(w, {vm->get()}), 144) << sharedFirst;
    // Reached from the run's own values they still count nothing.
    const Value& list = owner->Globals()[0];
    ASSERT_EQ(list.type(), Type::Array);
    // Only the frozen set keeps a graph shared before the freeze out.
    bool pinned = static_cast<const HeapObject*>(list.pointer())->flags & HeapObject::kPinned;
    EXPECT_EQ(pinned, !sharedFirst);
    (*vm)->RetValue = list;
    EXPECT_EQ(walkOf(w, {vm->get()}), 144) << sharedFirst;
    EXPECT_TRUE(owns(*p, list.pointer())) << sharedFirst;
    (*vm)->RetValue = Value();
  }
}

TEST(MemWalk, FramesAndHeldBytesOfARun) {
  auto p = compile(
      "let seen = 0;\n"
      "function inner() { return 1 }\n"
      "function outer() { let a = [1, 2]; return inner() + a[0] }\n");
  VMPtr vm = NewVM(p);
  ASSERT_TRUE(vm->Initialize().has_value());
  memWalk w;
  int64_t idle = walkOf(w, {vm.get()});
  ASSERT_TRUE(vm->RunFunc("outer").has_value());
  // The frames the call used stay as spare frames: they count.
  vm->RetValue = Value();
  int64_t after = walkOf(w, {vm.get()});
  EXPECT_GE(after, idle + 2 * 144);
  vm->memHeld.store(1000);
  EXPECT_EQ(walkOf(w, {vm.get()}), after + 1000);
  vm->memHeld.store(0);
}

TEST(MemWalk, SuspendedTasksCountTheirPromiseAndFrame) {
  RegisterPromises();
  auto p = compile(
      "async function forever() { let held = [1, 2, 3]; await new Promise((res, rej) => {}); return held }\n"
      "function start() { forever(); forever() }\n");
  VMPtr vm = NewVM(p);
  ASSERT_TRUE(vm->Initialize().has_value());
  memWalk w;
  int64_t before = walkOf(w, {vm.get()});
  ASSERT_TRUE(vm->RunFunc("start").has_value());
  ASSERT_EQ(vm->Suspended(), 2);
  vm->RetValue = Value();
  // Each task: its promise (176), its frame (144) with the array it holds.
  EXPECT_GE(walkOf(w, {vm.get()}) - before, 2 * (176 + 144 + 32));
  vm->finalizeSuspended();
}

}  // namespace
}  // namespace vesk::vm
