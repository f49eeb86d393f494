// Test helpers of the script library: a VM over a compiled script with the
// libraries registered, and a writer that keeps what it is given.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "vesk/value.h"
#include "vesk/vm/vm.h"

namespace vesk::lib::testing {

// A thread-safe writer that keeps everything written.
class Capture : public vm::Writer {
 public:
  Result<void> Write(std::string_view data) override {
    std::lock_guard lock(mu_);
    text_ += data;
    return {};
  }
  std::string Text() {
    std::lock_guard lock(mu_);
    return text_;
  }

 private:
  std::mutex mu_;
  std::string text_;
};

// An initialised VM over source, owned by a shared_ptr (tasks clone it),
// granted "trusted" unless grants are given.
class Script {
 public:
  explicit Script(std::string_view source, std::initializer_list<std::string_view> grants = {"trusted"});
  vm::VM& vm() { return *vm_; }
  vm::VMPtr ptr() { return vm_; }
  // The script function of that name as a value.
  Value Fn(std::string_view name) const;
  // Runs the function of that name: "type:text" of the result or the error.
  std::string Call(std::string_view name, std::span<const Value> args = {});
  // A global's value as text.
  std::string Global(std::string_view name);
  std::shared_ptr<Capture> err = std::make_shared<Capture>();
  std::shared_ptr<Capture> out = std::make_shared<Capture>();

 private:
  std::shared_ptr<Program> program_;
  vm::VMPtr vm_;
};

}  // namespace vesk::lib::testing
