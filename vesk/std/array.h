// The array table's callback methods and sorts (rows of ArrayTable), and
// the merge sort they share.
//
// Thread-safety: run on the calling VM's thread.
#pragma once

#include <cstdint>
#include <vector>

#include "vesk/std/shared.h"

namespace vesk::stdlib {

Result<Value> arrayMap(const Value& self, Args args, vm::VM& vm);
Result<Value> arrayFilter(const Value& self, Args args, vm::VM& vm);
Result<Value> arrayFlatMap(const Value& self, Args args, vm::VM& vm);
Result<Value> arrayFind(const Value& self, Args args, vm::VM& vm);
Result<Value> arrayFindIndex(const Value& self, Args args, vm::VM& vm);
Result<Value> arrayFindLast(const Value& self, Args args, vm::VM& vm);
Result<Value> arrayFindLastIndex(const Value& self, Args args, vm::VM& vm);
Result<Value> arraySome(const Value& self, Args args, vm::VM& vm);
Result<Value> arrayEvery(const Value& self, Args args, vm::VM& vm);
Result<Value> arrayForEach(const Value& self, Args args, vm::VM& vm);
Result<Value> arrayReduce(const Value& self, Args args, vm::VM& vm);
Result<Value> arraySort(const Value& self, Args args, vm::VM& vm);
Result<Value> arraySortStable(const Value& self, Args args, vm::VM& vm);

// A stable bottom-up merge sort: at most n*ceil(log2 n) calls of before,
// and in bounds and finite whatever before answers.
template <class Before>
void MergeSort(std::vector<Value>& v, Before&& before) {
  const size_t n = v.size();
  if (n < 2) return;
  std::vector<Value> buf(n);
  std::vector<Value>* src = &v;
  std::vector<Value>* dst = &buf;
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        // The right one goes first only when it is strictly before: equal
        // elements keep their order.
        if (before((*src)[j], (*src)[i])) {
          (*dst)[k++] = std::move((*src)[j++]);
        } else {
          (*dst)[k++] = std::move((*src)[i++]);
        }
      }
      while (i < mid) (*dst)[k++] = std::move((*src)[i++]);
      while (j < hi) (*dst)[k++] = std::move((*src)[j++]);
    }
    std::swap(src, dst);
  }
  if (src != &v) v = std::move(*src);
}

}  // namespace vesk::stdlib
