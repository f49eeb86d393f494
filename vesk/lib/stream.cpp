#include "vesk/lib/stream.h"

#include <cstring>

#include "vesk/std/validate.h"
#include "vesk/vm/callables.h"

namespace vesk::lib {

namespace {

Error errInvalidType() { return errorx::New("invalid value type"); }
bool isEOF(const Error& e) { return e && errorx::IsKind(e, errorx::Kind::EndOfFile); }

Value method(HostObject* self, vm::NativeMethod::Fn fn) {
  return Value::Object(new vm::NativeMethod(std::move(fn), {}, Value::Retained(self, ObjectKind::Host)),
                       ObjectKind::Host);
}

Error countError(std::string_view want, size_t got) {
  return errorx::Errorf("expected %s, got %d", want, static_cast<int64_t>(got));
}

// Reads into the storage of a byte array, or into a scratch copy for a
// string or array (the caller then sees only the count).
Result<Value> readInto(HostReader& r, std::span<Value> args) {
  VOK_CHECK(stdlib::ValidateArgs(args, {Type::Bytes}));
  IOResult res;
  if (BytesRep* b = args[0].bytesRep()) {
    res = r.Read(std::span<char>(b->data.data(), b->data.size()));
  } else {
    std::string scratch = args[0].ToBytes();
    res = r.Read(std::span<char>(scratch.data(), scratch.size()));
  }
  if (res.err && !isEOF(res.err)) return std::unexpected(res.err);
  return Value::Int(res.n);
}

Result<void> writeAll(HostWriter& w, std::string_view data) {
  IOResult r = w.Write(std::span<const char>(data.data(), data.size()));
  if (r.err) return std::unexpected(r.err);
  if (r.n != static_cast<int64_t>(data.size())) return std::unexpected(errorx::New("short write"));
  return {};
}

}  // namespace

HostReader* AsReader(const Value& v) { return dynamic_cast<HostReader*>(v.hostObject()); }
HostWriter* AsWriter(const Value& v) { return dynamic_cast<HostWriter*>(v.hostObject()); }
HostWriterAt* AsWriterAt(const Value& v) { return dynamic_cast<HostWriterAt*>(v.hostObject()); }

// ---- Buffer ----

Buffer::Buffer() : storage_(Value::Bytes(std::string())) {}

std::string_view Buffer::Content() const { return std::string_view(data()).substr(off_); }

int64_t Buffer::Cap() const { return static_cast<int64_t>(data().capacity()); }

void Buffer::own() {
  if (!lent_) return;
  // The holders keep the old storage; the buffer continues on a copy.
  std::string copy;
  copy.reserve(data().capacity());
  copy.append(Content());
  storage_ = Value::Bytes(std::move(copy));
  off_ = 0;
  lent_ = false;
}

void Buffer::reset() {
  if (lent_) {
    std::string fresh;
    fresh.reserve(data().capacity());
    storage_ = Value::Bytes(std::move(fresh));
    lent_ = false;
  } else {
    data().clear();
  }
  off_ = 0;
}

IOResult Buffer::Read(std::span<char> buf) {
  std::string_view c = Content();
  if (c.empty()) {
    reset();
    if (buf.empty()) return {};
    return {0, vfs::ErrEOF};
  }
  size_t n = std::min(buf.size(), c.size());
  std::memcpy(buf.data(), c.data(), n);
  off_ += n;
  return {static_cast<int64_t>(n), Error()};
}

IOResult Buffer::Write(std::span<const char> d) {
  own();
  data().append(d.data(), d.size());
  return {static_cast<int64_t>(d.size()), Error()};
}

Value Buffer::ToBytes() {
  if (off_ > 0) {
    own();
    data().erase(0, off_);
    off_ = 0;
  }
  lent_ = true;
  return storage_;
}

void Buffer::WalkMemory(vm::MemoryVisitor& v) { v.VisitAllocation(this, Cap()); }

Result<Value> Buffer::GetField(std::string_view name, vm::VM&) {
  if (name == "length") return Value::Int(Len());
  if (name == "cap") return Value::Int(Cap());
  return Value::Undefined();
}

Value Buffer::GetMethod(std::string_view name) {
  if (name == "write") {
    return method(this, [this](std::span<Value> args, vm::VM& vm) -> Result<Value> {
      if (args.size() != 1) return std::unexpected(countError("1 argument", args.size()));
      VOK_CHECK(lib::Write(*this, args[0], vm));
      return Value();
    });
  }
  if (name == "writeLine") {
    return method(this, [this](std::span<Value> args, vm::VM& vm) -> Result<Value> {
      VOK_CHECK(stdlib::ValidateArgs(args, {Type::String}));
      if (args[0].type() == Type::Rune) {
        return std::unexpected(errorx::Errorf("invalid conversion from %s", TypeString(Type::Rune)));
      }
      std::string line = args[0].type() == Type::Bytes ? args[0].bytesRep()->data : std::string(args[0].Str());
      if (vm.StatsEnabled) {
        if (Error e = vm.AddMemory(static_cast<int64_t>(line.size()))) return std::unexpected(e);
      }
      line.push_back('\n');
      Write(std::span<const char>(line.data(), line.size()));
      return Value();
    });
  }
  if (name == "string" || name == "toBytes") {
    bool bytes = name == "toBytes";
    return method(this, [this, bytes](std::span<Value> args, vm::VM&) -> Result<Value> {
      if (!args.empty()) return std::unexpected(countError("0 argument", args.size()));
      return bytes ? ToBytes() : Value::String(std::string(Content()));
    });
  }
  return Value();
}

Value NewBufferValue() { return Value::Object(new Buffer(), ObjectKind::Host); }

namespace {

class StringReader final : public HostReader {
 public:
  explicit StringReader(std::string text) : text_(std::move(text)) {}
  IOResult Read(std::span<char> buf) override {
    if (at_ >= text_.size()) return {0, vfs::ErrEOF};
    size_t n = std::min(buf.size(), text_.size() - at_);
    std::memcpy(buf.data(), text_.data() + at_, n);
    at_ += n;
    return {static_cast<int64_t>(n), Error()};
  }

 private:
  std::string text_;
  size_t at_ = 0;
};

}  // namespace

Value NewStringReaderValue(std::string text) {
  return Value::Object(new ReaderObj(std::make_shared<StringReader>(std::move(text))), ObjectKind::Host);
}

// ---- reader and writer objects ----

Result<void> ReaderObj::CloseStream() {
  if (!closer_) return std::unexpected(errorx::New("io.Reader does not support this operation"));
  return closer_->CloseStream();
}

Value ReaderObj::GetMethod(std::string_view name) {
  if (name == "read") {
    return method(this, [this](std::span<Value> args, vm::VM&) { return readInto(*this, args); });
  }
  if (name == "close" && closer_) {
    return method(this, [this](std::span<Value> args, vm::VM&) -> Result<Value> {
      VOK_CHECK(stdlib::ValidateArgs(args, {}));
      VOK_CHECK(CloseStream());
      return Value();
    });
  }
  return Value();
}

Value WriterObj::GetMethod(std::string_view name) {
  if (name != "write") return Value();
  return method(this, [this](std::span<Value> args, vm::VM&) -> Result<Value> {
    VOK_CHECK(stdlib::ValidateArgs(args, {Type::Bytes}));
    std::string b = args[0].ToBytes();
    VOK_CHECK(writeAll(*this, b));
    return Value::Int(static_cast<int64_t>(b.size()));
  });
}

IOResult AllocWriter::Write(std::span<const char> data) {
  if (Error e = vm_.AddMemory(static_cast<int64_t>(data.size()))) return {0, e};
  return w_.Write(data);
}

// ---- value to bytes ----

Result<std::string> ValueBytes(const Value& v, vm::VM& vm, bool runes) {
  switch (v.type()) {
    case Type::Null:
    case Type::Undefined: return std::string();
    case Type::Int: {
      int64_t n = v.AsInt();
      if (n < 0 || n > 255) return std::unexpected(errorx::Errorf("invalid byte value %d", n));
      return std::string(1, static_cast<char>(n));
    }
    case Type::String: return std::string(v.Str());
    case Type::Bytes: return v.bytesRep()->data;
    case Type::Rune:
      if (!runes) return std::unexpected(errInvalidType());
      return std::string(1, static_cast<char>(v.AsInt() & 0xff));
    case Type::Array: {
      const auto& elems = v.arrayObject()->Array;
      std::string out;
      out.reserve(elems.size());
      for (size_t i = 0; i < elems.size(); i++) {
        const Value& e = elems[i];
        auto at = static_cast<int64_t>(i);
        // A non-integer element is refused rather than written as 0.
        if (e.type() != Type::Int) return std::unexpected(errorx::Errorf("invalid byte value at %d", at));
        int64_t n = e.AsInt();
        if (n < 0 || n > 255) return std::unexpected(errorx::Errorf("invalid byte value %d at %d", n, at));
        out.push_back(static_cast<char>(n));
      }
      return out;
    }
    case Type::Object:
      if (HostReader* r = AsReader(v)) {
        Value keep = v;
        return ReadAll(*r, vm);
      }
      return std::unexpected(errInvalidType());
    default: return std::unexpected(errInvalidType());
  }
}

Result<void> Write(HostWriter& w, const Value& v, vm::VM& vm) {
  std::string b = VOK_TRY(ValueBytes(v, vm));
  if (vm.StatsEnabled) {
    if (Error e = vm.AddMemory(static_cast<int64_t>(b.size()))) return std::unexpected(e);
  }
  if (b.empty()) return {};
  return writeAll(w, b);
}

Result<void> WriteAt(HostWriterAt& w, const Value& v, int64_t off, vm::VM& vm) {
  std::string b = VOK_TRY(ValueBytes(v, vm, false));
  if (vm.StatsEnabled) {
    if (Error e = vm.AddMemory(static_cast<int64_t>(b.size()))) return std::unexpected(e);
  }
  IOResult r = w.WriteAt(std::span<const char>(b.data(), b.size()), off);
  if (r.err) return std::unexpected(r.err);
  if (r.n != static_cast<int64_t>(b.size())) return std::unexpected(errorx::New("short write"));
  return {};
}

Result<std::string> ReadAll(HostReader& r, vm::VM& vm) {
  std::string out;
  char chunk[512];
  for (;;) {
    IOResult res = r.Read(std::span<char>(chunk, sizeof chunk));
    out.append(chunk, static_cast<size_t>(std::max<int64_t>(res.n, 0)));
    if (isEOF(res.err)) return out;
    if (res.n == 0) return out;  // whatever failure came with it
    if (res.err) return std::unexpected(res.err);
    if (vm.StatsEnabled) {
      if (Error e = vm.AddMemory(res.n)) return std::unexpected(e);
    }
  }
}

Result<int64_t> Copy(HostWriter& dst, HostReader& src, vm::VM& vm) {
  AllocWriter w(dst, vm);
  std::string buf(32 << 10, '\0');
  int64_t total = 0;
  for (;;) {
    IOResult r = src.Read(std::span<char>(buf.data(), buf.size()));
    if (r.n > 0) {
      IOResult wr = w.Write(std::span<const char>(buf.data(), static_cast<size_t>(r.n)));
      total += std::max<int64_t>(wr.n, 0);
      if (wr.err) return std::unexpected(wr.err);
      if (wr.n != r.n) return std::unexpected(errorx::New("short write"));
    }
    if (isEOF(r.err)) return total;
    if (r.err) return std::unexpected(r.err);
    if (r.n == 0) return total;  // a reader that makes no progress and reports nothing
  }
}

}  // namespace vesk::lib
