// The memory walker: adds up what a run's VMs can reach, in fixed byte
// figures per kind, counting shared storage once and never what belongs to
// a compiled program (its constants and frozen globals). The memory meter
// owns one and reuses it from walk to walk. A collecting walk gathers
// storage identities instead: a program's constants and its frozen global
// graph, which the measuring walks then leave out.
//
// Host objects take part through MemoryWalker or Allocator (hooks.h).
//
// Thread-safety: one walk at a time per walker; the meter runs it with every
// other task on the meter paused. Shared collections are read under their
// read lock taken without waiting; the program's owned sets are published
// whole (collectConstants once under its guard, frozenOwned atomically).
#pragma once

#include <absl/container/flat_hash_set.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "vesk/program.h"
#include "vesk/value.h"
#include "vesk/vm/hooks.h"

namespace vesk {

// Storage identities a program owns: heap objects, frame storage, long
// texts, host allocations.
struct OwnedSet {
  absl::flat_hash_set<const void*> ids;
};

}  // namespace vesk

namespace vesk::vm {

class VM;
class Cell;
struct Frame;
struct Reaction;
struct Microtask;
class AsyncTask;
class VMError;

// The allocation size class of n bytes: 0 for n <= 0; up to 32768 the
// smallest size class not below n; above, n rounded up to 8192.
int64_t allocSize(int64_t n);

// The estimate of a hash map of n entries of e bytes each.
int64_t hostMapBytes(int64_t n, int64_t e);

class memWalk final : public MemoryVisitor {
 public:
  // A collecting walk gathers storage identities instead of measuring.
  explicit memWalk(bool collecting = false);
  ~memWalk();
  memWalk(const memWalk&) = delete;
  memWalk& operator=(const memWalk&) = delete;

  // The bytes held by vms (the meter passes, per thread, the VMs from its
  // top along Parent to its base that run on that thread).
  int64_t walk(std::span<VM* const> vms);

  // Collecting walks: every storage that the global frame of vm reaches,
  // or that values reach.
  std::shared_ptr<const OwnedSet> collectGlobals(VM& vm);
  std::shared_ptr<const OwnedSet> collectValues(std::span<const Value> values);

  // MemoryVisitor, for host objects that walk themselves.
  bool VisitAllocation(const void* object, int64_t size) override;
  void VisitString(std::string_view text) override;

 private:
  // A container or object waiting to be expanded.
  enum class Kind : uint8_t { Array, Map, Instance, Closure, Method, BoundMethod, Promise, Cell, Collection, Error };
  struct Item {
    const void* p;
    uint32_t from;  // an array's next element: large arrays go in chunks
    Kind what;
  };

  void reset();
  std::shared_ptr<const OwnedSet> takeSeen();
  // First sight of an identity: not seen before and not owned by a program.
  bool first(const HeapObject* h);
  bool firstRaw(const void* p);
  bool owned(const HeapObject* h) const;

  void walkVM(VM& vm);
  void frame(const Frame& f, const std::vector<Value>& values, bool skipValues);
  void microtasks(VM& vm);
  void queued(const std::vector<Microtask>& tasks, size_t from, const std::vector<Value>& unhandled);
  void reaction(const Reaction& r);
  void asyncTask(const AsyncTask& t);
  void cell(const Value& c);
  void cellValue(const Cell& c);
  void error(const Error& e);
  void value(const Value& v);
  void values(const Value* v, size_t n);
  void object(HostObject* o, ObjectKind kind);
  void hostObject(HostObject* o);
  void text(std::string_view s);
  void expand();
  void expandOne(const Item& it);

  bool collecting_;
  absl::flat_hash_set<const void*> seen_;
  size_t lastSeen_ = 0;  // the size of seen_ after the last walk: reserved up front
  std::vector<const Program*> programs_;
  // The frozen sets of the walked programs, held for the walk.
  std::vector<std::shared_ptr<const OwnedSet>> frozen_;
  std::vector<Item> stack_;
  // Values copied out of storage other threads may change (shared
  // collections and cells): they keep what the stack points to alive until the walk
  // ends.
  std::vector<Value> held_;
  int64_t total_ = 0;
};

// Fills the program's constantsOwned, once.
void collectConstants(Program& p);

// Whether an identity belongs to the program's constants or to its frozen
// global graph.
bool owns(Program& p, const void* id);

}  // namespace vesk::vm
