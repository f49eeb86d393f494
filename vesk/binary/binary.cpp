#include "vesk/binary/binary.h"

#include <bit>
#include <cstring>

#include "vesk/io/gzip.h"
#include "vesk/compiler.h"
#include "vesk/native.h"
#include "vesk/num/num.h"
#include "vesk/text/gofmt.h"

namespace vesk::binary {

namespace {

constexpr std::string_view kHeader = "SIM v1";

constexpr std::string_view kSectionNames[] = {
    "section_attributes", "section_build",     "section_enums",          "section_enumValues", "section_classes",
    "section_classFunctions", "section_classFields", "section_functions", "section_registers",
    "section_instructions", "section_constants", "section_positions",     "section_files",      "section_resources",
    "section_sources",    "section_sourceLines", "section_string",        "section_bytes",      "section_kInt",
    "section_kFloat",     "section_kBool",     "section_kString",        "section_kNull",      "section_kUndefined",
    "section_kRune",      "section_EOF",
};

Error errEOF() { return errorx::New("EOF", errorx::Kind::EndOfFile); }
Error errUnexpectedEOF() { return errorx::New("unexpected EOF", errorx::Kind::UnexpectedEOF); }

// ---- reading ----

// A cursor over the decompressed content.
class Decoder {
 public:
  Decoder(std::string_view data) : d_(data) {}

  size_t remaining() const { return d_.size() - at_; }

  // n bytes, or EOF when none are left and "unexpected EOF" when some are.
  Result<std::string_view> take(uint64_t n) {
    if (n == 0) return std::string_view();
    if (remaining() == 0) return std::unexpected(errEOF());
    if (n > remaining()) return std::unexpected(errUnexpectedEOF());
    std::string_view out = d_.substr(at_, n);
    at_ += n;
    return out;
  }

  Result<uint64_t> u64() {
    std::string_view b = VOK_TRY(take(8));
    uint64_t v = 0;
    for (char c : b) v = (v << 8) | static_cast<uint8_t>(c);
    return v;
  }

  Result<int64_t> i32() {
    std::string_view b = VOK_TRY(take(4));
    uint32_t v = 0;
    for (char c : b) v = (v << 8) | static_cast<uint8_t>(c);
    return static_cast<int64_t>(static_cast<int32_t>(v));
  }

  Result<uint8_t> u8() {
    std::string_view b = VOK_TRY(take(1));
    return static_cast<uint8_t>(b[0]);
  }

  Result<bool> flag() {
    uint8_t b = VOK_TRY(u8());
    if (b > 1) return std::unexpected(errorx::Errorf("invalid bool value: %d", static_cast<int64_t>(static_cast<int8_t>(b))));
    return b == 1;
  }

  // A section word as (tag, length).
  Result<std::pair<uint8_t, uint64_t>> word() {
    auto w = u64();
    if (!w) return std::unexpected(errorx::Errorf("error reading section: %w", w.error()));
    return std::pair<uint8_t, uint64_t>{static_cast<uint8_t>(*w & 31), *w >> 5};
  }

  // The length of a section word that must carry tag want.
  Result<uint64_t> expect(SectionType want) {
    auto [tag, n] = VOK_TRY(word());
    if (tag != static_cast<uint8_t>(want)) {
      return std::unexpected(errorx::Errorf("invalid section, expected %v, got %v", SectionTypeString(want),
                                            SectionTypeString(static_cast<SectionType>(tag))));
    }
    return n;
  }

  Result<std::string> masked(uint64_t n) {
    std::string_view raw = VOK_TRY(take(n));
    std::string s(raw);
    if (mask != 0) {
      for (char& c : s) c = static_cast<char>(static_cast<uint8_t>(c) ^ mask);
    }
    return s;
  }

  Result<std::string> text() {
    uint64_t n = VOK_TRY(expect(section_string));
    return masked(n);
  }

  Result<std::string> bytes() {
    uint64_t n = VOK_TRY(expect(section_bytes));
    return std::string(VOK_TRY(take(n)));
  }

  // A list's record count; reserve no more than the bytes present allow.
  Result<uint64_t> list(SectionType tag) { return expect(tag); }
  size_t reserveFor(uint64_t n) const { return static_cast<size_t>(std::min<uint64_t>(n, remaining())); }

  uint8_t mask = 0;

 private:
  std::string_view d_;
  size_t at_ = 0;
};

class ProgramReader {
 public:
  ProgramReader(std::string_view data) : in_(data) {}

  Result<std::shared_ptr<Program>> read() {
    int64_t mask = VOK_TRY(in_.i32());
    in_.mask = static_cast<uint8_t>(mask & 0xff);
    std::string header = VOK_TRY(in_.text());
    if (header != kHeader) return std::unexpected(errorx::New("invalid header"));
    p_ = std::make_shared<Program>();
    p_->Attributes = VOK_TRY(attributes());
    VOK_CHECK(enums());
    VOK_CHECK(classes());
    VOK_CHECK(functions());
    VOK_CHECK(constants());
    VOK_CHECK(files());
    VOK_CHECK(resources());
    VOK_CHECK(in_.expect(section_EOF));
    return p_;
  }

 private:
  Result<std::vector<std::string>> attributes() {
    uint64_t n = VOK_TRY(in_.list(section_attributes));
    std::vector<std::string> out;
    out.reserve(in_.reserveFor(n));
    for (uint64_t i = 0; i < n; i++) out.push_back(VOK_TRY(in_.text()));
    return out;
  }

  Result<void> enums() {
    uint64_t n = VOK_TRY(in_.list(section_enums));
    p_->Enums.reserve(in_.reserveFor(n));
    for (uint64_t i = 0; i < n; i++) {
      EnumList e;
      e.Name = VOK_TRY(in_.text());
      e.Exported = VOK_TRY(in_.flag());
      uint64_t m = VOK_TRY(in_.list(section_enumValues));
      e.Values.reserve(in_.reserveFor(m));
      for (uint64_t j = 0; j < m; j++) {
        EnumValue v;
        v.Name = VOK_TRY(in_.text());
        v.KIndex = VOK_TRY(in_.i32());
        e.Values.push_back(std::move(v));
      }
      p_->Enums.push_back(std::move(e));
    }
    return {};
  }

  Result<std::vector<int64_t>> indexes() {
    uint64_t n = VOK_TRY(in_.list(section_classFunctions));
    std::vector<int64_t> out;
    out.reserve(in_.reserveFor(n));
    for (uint64_t i = 0; i < n; i++) out.push_back(VOK_TRY(in_.i32()));
    return out;
  }

  Result<void> classes() {
    uint64_t n = VOK_TRY(in_.list(section_classes));
    p_->Classes.reserve(in_.reserveFor(n));
    for (uint64_t i = 0; i < n; i++) {
      Class c;
      c.Attributes = VOK_TRY(attributes());
      c.Name = VOK_TRY(in_.text());
      c.Exported = VOK_TRY(in_.flag());
      c.Base = VOK_TRY(in_.i32());
      c.NativeBase = VOK_TRY(in_.text());
      uint64_t m = VOK_TRY(in_.list(section_classFields));
      c.Fields.reserve(in_.reserveFor(m));
      for (uint64_t j = 0; j < m; j++) {
        Field f;
        f.Name = VOK_TRY(in_.text());
        f.Exported = VOK_TRY(in_.flag());
        c.Fields.push_back(std::move(f));
      }
      c.Functions = VOK_TRY(indexes());
      c.Setters = VOK_TRY(indexes());
      c.Getters = VOK_TRY(indexes());
      p_->Classes.push_back(std::move(c));
    }
    return {};
  }

  Result<std::unique_ptr<Register>> reg() {
    auto r = std::make_unique<Register>();
    r->Name = VOK_TRY(in_.text());
    r->Index = VOK_TRY(in_.i32());
    r->StartPC = VOK_TRY(in_.i32());
    r->EndPC = VOK_TRY(in_.i32());
    r->Exported = VOK_TRY(in_.flag());
    r->Captured = VOK_TRY(in_.flag());
    r->CellSlot = VOK_TRY(in_.i32());
    return r;
  }

  Result<Address*> address() {
    uint8_t kind = VOK_TRY(in_.u8());
    if (kind == static_cast<uint8_t>(AddrNativeFunc)) {
      std::string name = VOK_TRY(in_.text());
      const NativeFunction* row = NativeFuncByName(name);
      if (!row) return std::unexpected(errorx::Errorf("invalid native function %s", name));
      return p_->NewAddress(AddrNativeFunc, static_cast<int32_t>(row->Index));
    }
    auto v = in_.i32();
    if (!v) return std::unexpected(errorx::Errorf("invalid address: %v", v.error()));
    if (kind == static_cast<uint8_t>(AddrVoid)) return VoidAddress();
    return p_->NewAddress(static_cast<AddressKind>(kind), static_cast<int32_t>(*v));
  }

  Result<void> function() {
    auto f = std::make_shared<Function>();
    f->Index = VOK_TRY(in_.i32());
    f->Attributes = VOK_TRY(attributes());
    f->Name = VOK_TRY(in_.text());
    f->Variadic = VOK_TRY(in_.flag());
    f->Exported = VOK_TRY(in_.flag());
    f->Lambda = VOK_TRY(in_.flag());
    f->Async = VOK_TRY(in_.flag());
    f->IsClass = VOK_TRY(in_.flag());
    f->OwnThis = VOK_TRY(in_.flag());
    f->Class = VOK_TRY(in_.i32());
    f->WrapClass = VOK_TRY(in_.i32());
    f->IsGlobal = VOK_TRY(in_.flag());
    f->Arguments = VOK_TRY(in_.i32());
    f->OptionalArguments = VOK_TRY(in_.i32());
    f->MaxRegIndex = VOK_TRY(in_.i32());
    f->NumCells = VOK_TRY(in_.i32());
    f->DeclLine = VOK_TRY(in_.i32());
    uint64_t n = VOK_TRY(in_.list(section_registers));
    f->Registers.reserve(in_.reserveFor(n));
    for (uint64_t i = 0; i < n; i++) f->Registers.push_back(VOK_TRY(reg()));
    n = VOK_TRY(in_.list(section_registers));
    for (uint64_t i = 0; i < n; i++) {
      std::unique_ptr<Register> r = VOK_TRY(reg());
      // A closure register is one of the function's own; point at it, and
      // keep the record only when no register matches.
      Register* own = nullptr;
      for (const auto& mine : f->Registers) {
        if (mine->Index == r->Index && mine->CellSlot == r->CellSlot && mine->Name == r->Name &&
            mine->StartPC == r->StartPC && mine->EndPC == r->EndPC) {
          own = mine.get();
          break;
        }
      }
      if (!own) {
        own = r.get();
        f->LoadedClosures.push_back(std::move(r));
      }
      f->Closures.push_back(own);
    }
    n = VOK_TRY(in_.list(section_instructions));
    f->Instructions.reserve(in_.reserveFor(n));
    for (uint64_t i = 0; i < n; i++) {
      Instruction in;
      in.Opcode = static_cast<Opcode>(VOK_TRY(in_.u8()));
      in.A = VOK_TRY(address());
      in.B = VOK_TRY(address());
      in.C = VOK_TRY(address());
      f->Instructions.push_back(in);
    }
    n = VOK_TRY(in_.list(section_positions));
    f->Positions.reserve(in_.reserveFor(n));
    for (uint64_t i = 0; i < n; i++) {
      Position pos;
      pos.File = VOK_TRY(in_.i32());
      pos.Line = VOK_TRY(in_.i32());
      f->Positions.push_back(pos);
    }
    p_->Functions.push_back(std::move(f));
    return {};
  }

  Result<void> functions() {
    uint64_t n = VOK_TRY(in_.list(section_functions));
    p_->Functions.reserve(in_.reserveFor(n));
    for (uint64_t i = 0; i < n; i++) VOK_CHECK(function());
    return {};
  }

  Result<Value> constant() {
    auto [tag, n] = VOK_TRY(in_.word());
    switch (static_cast<SectionType>(tag)) {
      case section_kInt: return Value::Int(static_cast<int64_t>(VOK_TRY(in_.u64())));
      case section_kFloat: return Value::Float(std::bit_cast<double>(VOK_TRY(in_.u64())));
      case section_kBool: return Value::Bool(VOK_TRY(in_.flag()));
      case section_kString: return Value::String(VOK_TRY(in_.masked(n)));
      case section_kNull: return Value::Null();
      case section_kUndefined: return Value::Undefined();
      case section_kRune: {
        uint64_t v = VOK_TRY(in_.u64());
        return Value::Rune(static_cast<char32_t>(static_cast<uint32_t>(v)));
      }
      default:
        return std::unexpected(
            errorx::Errorf("Invalid constant type: %v", SectionTypeString(static_cast<SectionType>(tag))));
    }
  }

  Result<void> constants() {
    uint64_t n = VOK_TRY(in_.list(section_constants));
    p_->Constants.reserve(in_.reserveFor(n));
    for (uint64_t i = 0; i < n; i++) {
      p_->Constants.push_back(VOK_TRY(constant()));
      p_->Constants.back().Pin();
    }
    return {};
  }

  Result<void> files() {
    uint64_t n = VOK_TRY(in_.list(section_files));
    p_->Files.reserve(in_.reserveFor(n));
    for (uint64_t i = 0; i < n; i++) p_->Files.push_back(VOK_TRY(in_.text()));
    return {};
  }

  Result<void> resources() {
    uint64_t n = VOK_TRY(in_.list(section_resources));
    for (uint64_t i = 0; i < n; i++) {
      std::string name = VOK_TRY(in_.text());
      // A name met twice keeps the later content.
      p_->Resources[std::move(name)] = VOK_TRY(in_.bytes());
    }
    return {};
  }

  Decoder in_;
  std::shared_ptr<Program> p_;
};

// ---- writing ----

class Encoder {
 public:
  explicit Encoder(uint8_t mask) : mask_(mask) {}

  void u64(uint64_t v) {
    char b[8];
    for (int i = 7; i >= 0; i--, v >>= 8) b[i] = static_cast<char>(v & 0xff);
    out_.append(b, 8);
  }
  Result<void> i32(int64_t v) {
    if (v < INT32_MIN || v > INT32_MAX) return std::unexpected(errorx::Errorf("value out of 32-bit range: %d", v));
    uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(v));
    char b[4] = {static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8),
                 static_cast<char>(u)};
    out_.append(b, 4);
    return {};
  }
  void u8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void flag(bool b) { u8(b ? 1 : 0); }
  void word(SectionType t, uint64_t n) { u64(static_cast<uint64_t>(t) | (n << 5)); }
  void maskedBytes(std::string_view s) {
    size_t at = out_.size();
    out_.append(s);
    for (size_t i = at; i < out_.size(); i++) out_[i] = static_cast<char>(static_cast<uint8_t>(out_[i]) ^ mask_);
  }
  void text(std::string_view s) {
    word(section_string, s.size());
    maskedBytes(s);
  }
  void bytes(std::string_view s) {
    word(section_bytes, s.size());
    out_.append(s);
  }

  std::string& out() { return out_; }

 private:
  uint8_t mask_;
  std::string out_;
};

class ProgramWriter {
 public:
  ProgramWriter(const Program& p, uint8_t mask) : p_(p), out_(mask) {}

  Result<std::string> write(int64_t maskWord) {
    VOK_CHECK(out_.i32(maskWord));
    out_.text(kHeader);
    attributes(p_.Attributes);
    out_.word(section_enums, p_.Enums.size());
    for (const EnumList& e : p_.Enums) {
      out_.text(e.Name);
      out_.flag(e.Exported);
      out_.word(section_enumValues, e.Values.size());
      for (const EnumValue& v : e.Values) {
        out_.text(v.Name);
        VOK_CHECK(out_.i32(v.KIndex));
      }
    }
    out_.word(section_classes, p_.Classes.size());
    for (const Class& c : p_.Classes) VOK_CHECK(klass(c));
    out_.word(section_functions, p_.Functions.size());
    for (const auto& f : p_.Functions) {
      if (!f) return std::unexpected(errorx::New("missing function"));
      VOK_CHECK(function(*f));
    }
    out_.word(section_constants, p_.Constants.size());
    for (const Value& v : p_.Constants) VOK_CHECK(constant(v));
    out_.word(section_files, p_.Files.size());
    for (const std::string& f : p_.Files) out_.text(f);
    // The map keeps names sorted, so equal programs give equal content.
    out_.word(section_resources, p_.Resources.size());
    for (const auto& [name, content] : p_.Resources) {
      out_.text(name);
      out_.bytes(content);
    }
    out_.word(section_EOF, 0);
    return std::move(out_.out());
  }

 private:
  void attributes(const std::vector<std::string>& list) {
    out_.word(section_attributes, list.size());
    for (const std::string& a : list) out_.text(a);
  }

  Result<void> indexes(const std::vector<int64_t>& list) {
    out_.word(section_classFunctions, list.size());
    for (int64_t i : list) VOK_CHECK(out_.i32(i));
    return {};
  }

  Result<void> klass(const Class& c) {
    attributes(c.Attributes);
    out_.text(c.Name);
    out_.flag(c.Exported);
    VOK_CHECK(out_.i32(c.Base));
    out_.text(c.NativeBase);
    out_.word(section_classFields, c.Fields.size());
    for (const Field& f : c.Fields) {
      out_.text(f.Name);
      out_.flag(f.Exported);
    }
    VOK_CHECK(indexes(c.Functions));
    VOK_CHECK(indexes(c.Setters));
    return indexes(c.Getters);
  }

  Result<void> reg(const Register& r) {
    out_.text(r.Name);
    VOK_CHECK(out_.i32(r.Index));
    VOK_CHECK(out_.i32(r.StartPC));
    VOK_CHECK(out_.i32(r.EndPC));
    out_.flag(r.Exported);
    out_.flag(r.Captured);
    return out_.i32(r.CellSlot);
  }

  Result<void> address(const Address* a) {
    if (!a) a = VoidAddress();
    out_.u8(static_cast<uint8_t>(a->Kind));
    if (a->Kind != AddrNativeFunc) return out_.i32(a->Value);
    const NativeFunction* row = NativeFuncBySlot(a->Value);
    if (!row) return std::unexpected(errorx::Errorf("invalid native function slot %d", static_cast<int64_t>(a->Value)));
    out_.text(row->Name);
    return {};
  }

  Result<void> function(const Function& f) {
    VOK_CHECK(out_.i32(f.Index));
    attributes(f.Attributes);
    out_.text(f.Name);
    for (bool b : {f.Variadic, f.Exported, f.Lambda, f.Async, f.IsClass, f.OwnThis}) out_.flag(b);
    VOK_CHECK(out_.i32(f.Class));
    VOK_CHECK(out_.i32(f.WrapClass));
    out_.flag(f.IsGlobal);
    for (int64_t v : {f.Arguments, f.OptionalArguments, f.MaxRegIndex, f.NumCells, f.DeclLine}) VOK_CHECK(out_.i32(v));
    out_.word(section_registers, f.Registers.size());
    for (const auto& r : f.Registers) {
      if (!r) return std::unexpected(errorx::New("missing register"));
      VOK_CHECK(reg(*r));
    }
    out_.word(section_registers, f.Closures.size());
    for (const Register* r : f.Closures) {
      if (!r) return std::unexpected(errorx::New("missing closure register"));
      VOK_CHECK(reg(*r));
    }
    out_.word(section_instructions, f.Instructions.size());
    for (const Instruction& in : f.Instructions) {
      out_.u8(static_cast<uint8_t>(in.Opcode));
      VOK_CHECK(address(in.A));
      VOK_CHECK(address(in.B));
      VOK_CHECK(address(in.C));
    }
    out_.word(section_positions, f.Positions.size());
    for (const Position& pos : f.Positions) {
      VOK_CHECK(out_.i32(pos.File));
      VOK_CHECK(out_.i32(pos.Line));
    }
    return {};
  }

  Result<void> constant(const Value& v) {
    switch (v.type()) {
      case Type::Null: out_.word(section_kNull, 0); return {};
      case Type::Undefined: out_.word(section_kUndefined, 0); return {};
      case Type::Int: out_.word(section_kInt, 0); out_.u64(static_cast<uint64_t>(v.AsInt())); return {};
      case Type::Float: out_.word(section_kFloat, 0); out_.u64(std::bit_cast<uint64_t>(v.AsFloat())); return {};
      case Type::Bool: out_.word(section_kBool, 0); out_.flag(v.AsBool()); return {};
      case Type::Rune: out_.word(section_kRune, 0); out_.u64(static_cast<uint64_t>(v.payload())); return {};
      case Type::String: {
        std::string_view s = v.Str();
        out_.word(section_kString, s.size());
        out_.maskedBytes(s);
        return {};
      }
      default: return std::unexpected(errorx::Errorf("invalid constant type: %v", TypeString(v.type())));
    }
  }

  const Program& p_;
  Encoder out_;
};

// A reader's whole content, refusing more than limit bytes.
Result<std::string> readAll(vm::Reader& r, int64_t limit) {
  std::string out;
  char buf[64 << 10];
  for (;;) {
    size_t n = VOK_TRY(r.Read(std::span<char>(buf, sizeof buf)));
    if (n == 0) return out;
    if (static_cast<int64_t>(out.size() + n) > limit) {
      return std::unexpected(errorx::Errorf("compiled program exceeds %d bytes", limit));
    }
    out.append(buf, n);
  }
}

}  // namespace

std::string SectionTypeString(SectionType t) {
  auto i = static_cast<size_t>(t);
  if (i < std::size(kSectionNames)) return std::string(kSectionNames[i]);
  return "SectionType(" + std::to_string(i) + ")";
}

Result<std::shared_ptr<Program>> Load(std::string_view data, const ReadOptions& opts) {
  std::string content = VOK_TRY(io::Gunzip(data, opts.maxContent));
  if (opts.charge) {
    if (Error e = opts.charge(static_cast<int64_t>(content.size()))) return std::unexpected(e);
  }
  ProgramReader reader(content);
  std::shared_ptr<Program> p = VOK_TRY(reader.read());
  VOK_CHECK(VerifyProgram(*p, VerifyMode::Loaded));
  return p;
}

Result<std::shared_ptr<Program>> Read(vm::Reader& r, const ReadOptions& opts) {
  // Compressed data is never larger than its cap in any useful file.
  std::string data = VOK_TRY(readAll(r, opts.maxContent));
  return Load(data, opts);
}

Result<std::string> Encode(const Program& p) {
  // The mask: 5 to 254, so a text is never left as it is.
  int64_t mask = num::RandomInt(250) + 5;
  ProgramWriter w(p, static_cast<uint8_t>(mask));
  std::string content = VOK_TRY(w.write(mask));
  return io::Gzip(content);
}

Result<std::string> UnmaskedContent(const Program& p) {
  ProgramWriter w(p, 0);
  return w.write(0);
}

Result<void> Write(vm::Writer& w, const Program& p) {
  std::string file = VOK_TRY(Encode(p));
  return w.Write(file);
}

}  // namespace vesk::binary
