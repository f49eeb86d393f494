// The Fmt table: printf-style formatting of script values into text, to
// the script's output, to writer objects, and into error values.
#include <new>
#include <vector>

#include "vesk/std/shared.h"
#include "vesk/std/errors.h"
#include "vesk/std/register.h"
#include "vesk/vm/vm.h"

namespace vesk::stdlib {

namespace {

// The formatted text of format and args (objects by their text form).
// Room for a few formatter arguments on the stack, constructed only as
// they are added (an Arg is large; six default ones cost more than the
// formatting).
class ArgBuffer {
 public:
  static constexpr size_t kSize = 6;
  ArgBuffer() = default;
  ArgBuffer(const ArgBuffer&) = delete;
  ArgBuffer& operator=(const ArgBuffer&) = delete;
  ~ArgBuffer() {
    for (size_t i = 0; i < n_; i++) data()[i].~Arg();
  }
  void push(text::Arg&& a) { new (raw_ + n_++ * sizeof(text::Arg)) text::Arg(std::move(a)); }
  std::span<const text::Arg> span() const { return {data(), n_}; }

 private:
  text::Arg* data() const { return std::launder(reinterpret_cast<text::Arg*>(const_cast<unsigned char*>(raw_))); }
  alignas(text::Arg) unsigned char raw_[kSize * sizeof(text::Arg)];
  size_t n_ = 0;
};

// The formatted text of format and args (objects by their text form).
Result<std::string> sprintf(std::string_view format, std::span<const Value> args) {
  if (args.size() <= ArgBuffer::kSize) {
    ArgBuffer list;
    for (const Value& a : args) {
      switch (a.type()) {
        case Type::Int: list.push(text::Arg(a.AsInt())); break;
        case Type::Float: list.push(text::Arg(a.AsFloat())); break;
        case Type::String: list.push(text::Arg(a.Str())); break;
        default: {
          text::Arg x = VOK_TRY(FormatArg(a, false));
          list.push(std::move(x));
        }
      }
    }
    return text::Sprintf(format, list.span());
  }
  std::vector<text::Arg> list;
  list.reserve(args.size());
  for (const Value& a : args) list.push_back(VOK_TRY(FormatArg(a, false)));
  return text::Sprintf(format, std::span<const text::Arg>(list));
}

// The script's output, in one write per call.
Result<void> print(vm::VM& vm, std::string_view s) { return vm.GetStdout().Write(s); }

Result<void> formatCheck(Args args) {
  if (args.empty()) return Fail("expected at least 1 parameter, got %d", 0);
  if (args[0].type() != Type::String) return Fail("expected parameter 1 to be a string, got %s", args[0].TypeName());
  return {};
}

Result<Value> errorf(const Value&, Args args, vm::VM&) {
  VOK_CHECK(formatCheck(args));
  return CodeErrorf(0, args[0].Str(), args.subspan(1));
}

Result<Value> codeErrorf(const Value&, Args args, vm::VM&) {
  if (args.size() < 2) return Fail("expected at least 2 parameters, got %d", args.size());
  if (args[0].type() != Type::Int) return Fail("expected parameter 1 to be a int, got %s", args[0].TypeName());
  if (args[1].type() != Type::String) return Fail("expected parameter 2 to be a string, got %s", args[1].TypeName());
  return CodeErrorf(args[0].AsInt(), args[1].Str(), args.subspan(2));
}

Result<Value> printRow(const Value&, Args args, vm::VM& vm) {
  std::string out;
  for (const Value& a : args) out += text::Sprint(VOK_TRY(FormatArg(a, false)));
  VOK_CHECK(print(vm, out));
  return Value();
}

Result<Value> println(const Value&, Args args, vm::VM& vm) {
  std::string out;
  for (size_t i = 0; i < args.size(); i++) {
    if (i > 0) out += ' ';
    out += text::Sprint(VOK_TRY(FormatArg(args[i], false)));
  }
  out += '\n';
  VOK_CHECK(print(vm, out));
  return Value();
}

Result<Value> printf(const Value&, Args args, vm::VM& vm) {
  VOK_CHECK(formatCheck(args));
  std::string out = VOK_TRY(sprintf(args[0].Str(), args.subspan(1)));
  VOK_CHECK(print(vm, out));
  return Value();
}

Result<Value> fprintf(const Value&, Args args, vm::VM&) {
  if (args.size() < 2) return Fail("expected at least 2 parameters, got %d", args.size());
  // Writer objects come with the host-object protocol's write operation;
  // no object offers it yet.
  return Fail("expected parameter 1 to be a io.Writer, got %s", args[0].TypeName());
}

Result<Value> sprintfRow(const Value&, Args args, vm::VM&) {
  VOK_CHECK(formatCheck(args));
  return Value::String(VOK_TRY(sprintf(args[0].Str(), args.subspan(1))));
}

constexpr std::string_view kFmtTypeDefs = R"(declare namespace Fmt {
    export function errorf(format: string, ...params: any[]): Errors.Error
    export function codeErrorf(code: number, format: string, ...params: any[]): Errors.Error
    export function print(...n: any[]): void
    export function println(...n: any[]): void
    export function printf(format: string, ...params: any[]): void
    export function fprintf(w: IO.Writer, format: string, ...params: any[]): void
    export function sprintf(format: string, ...params: any[]): string
})";

}  // namespace

CoreTable FmtTable() {
  static const NativeFunction rows[] = {
      row("Fmt.errorf", errorf, -1, false),     row("Fmt.codeErrorf", codeErrorf, -1, false),
      row("Fmt.print", printRow, -1, true),     row("Fmt.println", println, -1, true),
      row("Fmt.printf", printf, -1, false),     row("Fmt.fprintf", fprintf, -1, false),
      row("Fmt.sprintf", sprintfRow, -1, false),
  };
  return {rows, kFmtTypeDefs};
}

}  // namespace vesk::stdlib
