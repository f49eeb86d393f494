// The buffered objects of the Bufio library and the parsed-program object
// of the Bytecode library:
// - "bufio.Writer": a 4096-byte buffer in front of a script writer object;
//   after the writer failed once, every later write and flush reports that
//   failure; nothing is flushed when the script drops the object.
// - "bufio.Reader": a 4096-byte buffer in front of a script reader object;
//   readByte, readRune, readBytes and readString answer null at the end.
//   A last line without its delimiter is returned once, then null.
// - "bufio.Scanner": lines of at most 65536 bytes with their line end ("\n",
//   a "\r" before it dropped); "bufio.Scanner: token too long" past that.
// - "ast.Program": a parsed source text; `string` prints it.
//
// Thread-safety: none; the objects belong to the VM that made them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vesk/ast/ast.h"
#include "vesk/lib/stream.h"

namespace vesk::lib {

inline constexpr size_t kBufioSize = 4096;
inline constexpr size_t kMaxScanToken = 65536;

class BufWriter final : public HostObject {
 public:
  explicit BufWriter(Value w) : w_(std::move(w)) {}
  std::string TypeName() const override { return "bufio.Writer"; }
  uint32_t protocols() const override { return kCallable; }
  Value GetMethod(std::string_view name) override;
  void Children(ChildVisitor& v) override { v.Visit(w_); }

  Result<void> write(std::string_view data);
  Result<void> flush();
  size_t Buffered() const { return buf_.size(); }

 private:
  Value w_;  // offers HostWriter
  std::string buf_;
  Error failed_;
};

class BufReader final : public HostObject {
 public:
  explicit BufReader(Value r) : r_(std::move(r)) {}
  std::string TypeName() const override { return "bufio.Reader"; }
  uint32_t protocols() const override { return kCallable; }
  Value GetMethod(std::string_view name) override;
  void Children(ChildVisitor& v) override { v.Visit(r_); }

  // The next byte; nullopt at the end.
  Result<std::optional<uint8_t>> readByte();
  Result<std::optional<char32_t>> readRune();
  // Up to and including delim; the unterminated rest once at the end, then
  // nullopt.
  Result<std::optional<std::string>> readUntil(char delim);

 private:
  // Fills the buffer when empty; false at the end of data.
  Result<bool> fill();

  Value r_;  // offers HostReader
  std::string buf_;
  size_t at_ = 0;
  bool eof_ = false;
};

class Scanner final : public HostObject {
 public:
  explicit Scanner(Value r) : r_(std::move(r)) {}
  std::string TypeName() const override { return "bufio.Scanner"; }
  uint32_t protocols() const override { return kCallable; }
  Value GetMethod(std::string_view name) override;
  void Children(ChildVisitor& v) override { v.Visit(r_); }

  // Advances to the next line; false at the end.
  Result<bool> scan();
  const std::string& text() const { return token_; }

 private:
  Value r_;
  std::string buf_;
  std::string token_;
  bool eof_ = false;
  bool done_ = false;
};

class AstProgramObj final : public HostObject {
 public:
  explicit AstProgramObj(std::unique_ptr<ast::Program> p) : program_(std::move(p)) {}
  std::string TypeName() const override { return "ast.Program"; }
  uint32_t protocols() const override { return kCallable; }
  Value GetMethod(std::string_view name) override;

 private:
  std::unique_ptr<ast::Program> program_;
};

// The object values the Bufio functions return; the argument must offer the
// host read (or write) operation: "expected a io.Reader, got %v".
Result<Value> NewScannerValue(const Value& r);
Result<Value> NewBufReaderValue(const Value& r);
Result<Value> NewBufWriterValue(const Value& w);

}  // namespace vesk::lib
