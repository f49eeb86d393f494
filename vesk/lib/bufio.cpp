#include "vesk/lib/bufio.h"

#include "vesk/ast/printer.h"
#include "vesk/std/validate.h"
#include "vesk/text/utf8.h"
#include "vesk/vm/callables.h"

namespace vesk::lib {

namespace {

namespace utf8 = text::utf8;

bool isEOF(const Error& e) { return e && errorx::IsKind(e, errorx::Kind::EndOfFile); }

Value method(HostObject* self, vm::NativeMethod::Fn fn) {
  return Value::Object(new vm::NativeMethod(std::move(fn), {}, Value::Retained(self, ObjectKind::Host)),
                       ObjectKind::Host);
}

Value orNull(const std::optional<std::string>& s, bool bytes) {
  if (!s) return Value();
  return bytes ? Value::Bytes(*s) : Value::String(*s);
}

// One read of the underlying reader into out (appended).
IOResult readMore(const Value& r, std::string& out, size_t n) {
  size_t at = out.size();
  out.resize(at + n);
  IOResult res = AsReader(r)->Read(std::span<char>(out.data() + at, n));
  out.resize(at + static_cast<size_t>(std::max<int64_t>(res.n, 0)));
  return res;
}

Result<char> delimiter(std::span<Value> args) {
  VOK_CHECK(stdlib::ValidateArgs(args, {Type::String}));
  std::string d = args[0].String();
  if (d.size() != 1) return std::unexpected(errorx::Errorf("invalid delimiter lenght. Must be a byte: %v", d));
  return d[0];
}

}  // namespace

// ---- writer ----

Result<void> BufWriter::write(std::string_view data) {
  if (failed_) return std::unexpected(failed_);
  // A write that finds the buffer empty and fills it at least goes through.
  if (buf_.empty() && data.size() >= kBufioSize) {
    IOResult r = AsWriter(w_)->Write(std::span<const char>(data.data(), data.size()));
    if (!r.err && r.n != static_cast<int64_t>(data.size())) r.err = errorx::New("short write");
    if (r.err) failed_ = r.err;
    return failed_ ? std::unexpected(failed_) : Result<void>();
  }
  while (!data.empty()) {
    size_t room = kBufioSize - buf_.size();
    size_t n = std::min(room, data.size());
    buf_.append(data.substr(0, n));
    data.remove_prefix(n);
    if (buf_.size() == kBufioSize) VOK_CHECK(flush());
  }
  return {};
}

Result<void> BufWriter::flush() {
  if (failed_) return std::unexpected(failed_);
  if (buf_.empty()) return {};
  IOResult r = AsWriter(w_)->Write(std::span<const char>(buf_.data(), buf_.size()));
  if (!r.err && r.n != static_cast<int64_t>(buf_.size())) r.err = errorx::New("short write");
  if (r.err) {
    failed_ = r.err;
    return std::unexpected(failed_);
  }
  buf_.clear();
  return {};
}

Value BufWriter::GetMethod(std::string_view name) {
  if (name == "flush") {
    return method(this, [this](std::span<Value>, vm::VM&) -> Result<Value> {
      VOK_CHECK(flush());
      return Value();
    });
  }
  if (name == "write" || name == "writeString") {
    Type t = name == "write" ? Type::Bytes : Type::String;
    return method(this, [this, t](std::span<Value> args, vm::VM&) -> Result<Value> {
      VOK_CHECK(stdlib::ValidateArgs(args, {t}));
      std::string data = t == Type::Bytes ? args[0].ToBytes() : args[0].String();
      VOK_CHECK(write(data));
      return Value::Int(static_cast<int64_t>(data.size()));
    });
  }
  if (name == "writeByte") {
    return method(this, [this](std::span<Value> args, vm::VM&) -> Result<Value> {
      VOK_CHECK(stdlib::ValidateArgs(args, {Type::Int}));
      char b = static_cast<char>(args[0].AsInt() & 0xff);
      VOK_CHECK(write(std::string_view(&b, 1)));
      return Value();
    });
  }
  if (name == "writeRune") {
    return method(this, [this](std::span<Value> args, vm::VM&) -> Result<Value> {
      if (args.size() != 1) return std::unexpected(errorx::Errorf("expected 1 argument, got %d", static_cast<int64_t>(args.size())));
      Type t = args[0].type();
      if (t != Type::Int && t != Type::Rune) return std::unexpected(errorx::Errorf("expected rune, got %v", TypeString(t)));
      int64_t code = args[0].AsInt();
      char32_t r = code < 0 || code > utf8::MaxRune ? utf8::RuneError : static_cast<char32_t>(code);
      std::string s = utf8::EncodeRune(r);  // an invalid rune gives U+FFFD
      VOK_CHECK(write(s));
      return Value::Int(static_cast<int64_t>(s.size()));
    });
  }
  return Value();
}

// ---- reader ----

Result<bool> BufReader::fill() {
  if (at_ < buf_.size()) return true;
  buf_.clear();
  at_ = 0;
  while (!eof_ && buf_.empty()) {
    IOResult r = readMore(r_, buf_, kBufioSize);
    if (isEOF(r.err)) {
      eof_ = true;
    } else if (r.err) {
      if (!buf_.empty()) return true;  // the failure comes back on the next read
      return std::unexpected(r.err);
    } else if (r.n == 0) {
      eof_ = true;  // a reader that gives nothing and reports nothing
    }
  }
  return !buf_.empty();
}

Result<std::optional<uint8_t>> BufReader::readByte() {
  if (!VOK_TRY(fill())) return std::nullopt;
  return static_cast<uint8_t>(buf_[at_++]);
}

Result<std::optional<char32_t>> BufReader::readRune() {
  if (!VOK_TRY(fill())) return std::nullopt;
  // A rune may straddle the buffer's end: top up first.
  if (buf_.size() - at_ < utf8::UTFMax && !eof_) {
    buf_.erase(0, at_);
    at_ = 0;
    while (buf_.size() < utf8::UTFMax && !eof_) {
      IOResult r = readMore(r_, buf_, kBufioSize - buf_.size());
      if (isEOF(r.err) || (r.n == 0 && !r.err)) eof_ = true;
      else if (r.err) break;
    }
  }
  utf8::Decoded d = utf8::DecodeRune(std::string_view(buf_).substr(at_));
  at_ += static_cast<size_t>(std::max(d.size, 1));
  return d.rune;
}

Result<std::optional<std::string>> BufReader::readUntil(char delim) {
  std::string out;
  for (;;) {
    if (!VOK_TRY(fill())) {
      // The unterminated rest, once; then null.
      if (out.empty()) return std::nullopt;
      return out;
    }
    std::string_view rest = std::string_view(buf_).substr(at_);
    size_t i = rest.find(delim);
    if (i != std::string_view::npos) {
      out.append(rest.substr(0, i + 1));
      at_ += i + 1;
      return out;
    }
    out.append(rest);
    at_ = buf_.size();
  }
}

Value BufReader::GetMethod(std::string_view name) {
  if (name == "readByte") {
    return method(this, [this](std::span<Value>, vm::VM&) -> Result<Value> {
      auto b = VOK_TRY(readByte());
      return b ? Value::Int(*b) : Value();
    });
  }
  if (name == "readRune") {
    return method(this, [this](std::span<Value>, vm::VM&) -> Result<Value> {
      auto r = VOK_TRY(readRune());
      return r ? Value::Rune(*r) : Value();
    });
  }
  if (name == "readBytes" || name == "readString") {
    bool bytes = name == "readBytes";
    return method(this, [this, bytes](std::span<Value> args, vm::VM&) -> Result<Value> {
      char d = VOK_TRY(delimiter(args));
      return orNull(VOK_TRY(readUntil(d)), bytes);
    });
  }
  return Value();
}

// ---- scanner ----

Result<bool> Scanner::scan() {
  if (done_) {
    token_.clear();
    return false;
  }
  for (;;) {
    size_t nl = buf_.find('\n');
    if (nl != std::string::npos) {
      size_t end = nl > 0 && buf_[nl - 1] == '\r' ? nl - 1 : nl;
      token_.assign(buf_, 0, end);
      buf_.erase(0, nl + 1);
      return true;
    }
    if (eof_) {
      done_ = true;
      if (buf_.empty()) {
        token_.clear();
        return false;
      }
      size_t end = buf_.back() == '\r' ? buf_.size() - 1 : buf_.size();
      token_.assign(buf_, 0, end);
      buf_.clear();
      return true;
    }
    if (buf_.size() >= kMaxScanToken) {
      done_ = true;
      token_.clear();
      return std::unexpected(errorx::New("bufio.Scanner: token too long"));
    }
    IOResult r = readMore(r_, buf_, std::min<size_t>(kBufioSize, kMaxScanToken - buf_.size()));
    if (isEOF(r.err)) {
      eof_ = true;
    } else if (r.err) {
      done_ = true;
      token_.clear();
      return std::unexpected(r.err);
    } else if (r.n == 0) {
      eof_ = true;
    }
  }
}

Value Scanner::GetMethod(std::string_view name) {
  if (name == "scan") {
    return method(this, [this](std::span<Value>, vm::VM&) -> Result<Value> { return Value::Bool(VOK_TRY(scan())); });
  }
  if (name == "text") {
    return method(this, [this](std::span<Value>, vm::VM&) -> Result<Value> { return Value::String(token_); });
  }
  return Value();
}

// ---- ast ----

Value AstProgramObj::GetMethod(std::string_view name) {
  if (name != "string") return Value();
  return method(this, [this](std::span<Value>, vm::VM&) -> Result<Value> {
    return Value::String(VOK_TRY(ast::Sprint(*program_)));
  });
}

// ---- constructors ----

Result<Value> NewScannerValue(const Value& r) {
  if (!AsReader(r)) return std::unexpected(errorx::Errorf("expected a io.Reader, got %v", r.String()));
  return Value::Object(new Scanner(r), ObjectKind::Host);
}

Result<Value> NewBufReaderValue(const Value& r) {
  if (!AsReader(r)) return std::unexpected(errorx::Errorf("expected a io.Reader, got %v", r.String()));
  return Value::Object(new BufReader(r), ObjectKind::Host);
}

Result<Value> NewBufWriterValue(const Value& w) {
  if (!AsWriter(w)) return std::unexpected(errorx::Errorf("expected a io.Writer, got %v", w.String()));
  return Value::Object(new BufWriter(w), ObjectKind::Host);
}

}  // namespace vesk::lib
