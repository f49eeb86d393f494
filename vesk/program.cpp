#include "vesk/program.h"

#include <unistd.h>

#include <algorithm>
#include <new>
#include <unordered_set>

#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"
#include "vesk/text/unicode.h"
#include "vesk/vfs/path.h"

namespace vesk {

std::string Address::String() const {
  static constexpr char kLetters[] = "-LGKCEFNADUB";
  auto k = static_cast<size_t>(Kind);
  if (Kind == AddrVoid) return "--";
  if (k < 12) return text::Itoa(Value) + kLetters[k];
  return text::Itoa(static_cast<int64_t>(k)) + "-" + text::Itoa(Value) + "?";
}

Address* VoidAddress() {
  // Shared by every program; const in spirit: nothing writes it.
  static Address void_address;
  return &void_address;
}

std::unique_ptr<Address> NewAddress(AddressKind kind, int32_t value) {
  return std::make_unique<Address>(Address{kind, value});
}

Instruction NewInstruction(Opcode op, Address* a, Address* b, Address* c) {
  return Instruction{a ? a : VoidAddress(), b ? b : VoidAddress(), c ? c : VoidAddress(), op};
}

namespace {
void padLeft(std::string& out, const std::string& s, size_t width) {
  if (s.size() < width) out.append(width - s.size(), ' ');
  out += s;
}
}  // namespace

std::string Instruction::String() const {
  std::string name = OpcodeString(Opcode);
  if (name.starts_with("op_")) name = name.substr(3);
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
  std::string out = name;
  if (out.size() < 15) out.append(15 - out.size(), ' ');
  out += ' ';
  padLeft(out, A->String(), 6);
  out += ' ';
  padLeft(out, B->String(), 6);
  out += ' ';
  padLeft(out, C->String(), 6);
  return out;
}

std::unique_ptr<Function> MakeFunction() { return std::make_unique<Function>(); }

size_t ConstantKeyHash::operator()(const ConstantKey& k) const {
  size_t h = std::hash<std::string>()(k.str);
  h ^= std::hash<int64_t>()(k.n) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h ^ (static_cast<size_t>(k.t) * 0x100000001b3ULL);
}

Program::~Program() {
  // Frozen globals may point into the constants: they go first.
  frozenPinned.reset();
  // Constants are pinned: readers never count them, so they go with us. A
  // rep pinned twice (one object in two slots) is freed once. Inherited
  // ones belong to the origin.
  std::vector<const void*> freed;
  for (size_t i = 0; i < Constants.size(); i++) {
    Value& c = Constants[i];
    if (!c.counted()) continue;
    if (i < inheritedConstants_ || std::find(freed.begin(), freed.end(), c.pointer()) != freed.end()) {
      // Not ours to free, or freed already: forget it without touching the
      // rep (the origin may be gone by the time the list is destroyed).
      ::new (&c) Value();
      continue;
    }
    freed.push_back(c.pointer());
    c.FreePinned();
  }
}

bool SameProgram(const Program* owner, const Program* current) {
  if (!owner || owner == current) return true;
  if (!current || !current->interactive) return false;
  const InteractiveProgram& cur = *current->interactive;
  // The session's first program has no record: it is revision 0.
  if (owner == cur.root) return true;
  if (!owner->interactive) return false;
  return owner->interactive->root == cur.root && owner->interactive->revision <= cur.revision;
}

Address* Program::NewAddress(AddressKind kind, int32_t value) {
  addresses_.push_back(Address{kind, value});
  return &addresses_.back();
}

namespace {
bool keyed(Type t) {
  switch (t) {
    case Type::Null:
    case Type::Undefined:
    case Type::Int:
    case Type::Float:
    case Type::Bool:
    case Type::Func:
    case Type::Enum:
    case Type::Rune:
    case Type::String:
      return true;
    default:
      return false;
  }
}
}  // namespace

int64_t Program::constantIndex(const Value& v) {
  if (!keyed(v.type())) {
    for (size_t i = 0; i < Constants.size(); i++) {
      if (Constants[i].type() == v.type() && Constants[i].payload() == v.payload() &&
          Constants[i].pointer() == v.pointer()) {
        return static_cast<int64_t>(i);
      }
    }
    Constants.push_back(v);
    Constants.back().Pin();
    return static_cast<int64_t>(Constants.size() - 1);
  }
  auto keyOf = [](const Value& c) {
    return ConstantKey{c.type(), c.type() == Type::String ? 0 : c.payload(),
                       c.type() == Type::String ? std::string(c.Str()) : std::string()};
  };
  if (!constantMap_) {
    // Copies and clones start without the index: rebuild it from the list.
    constantMap_ = std::make_unique<std::unordered_map<ConstantKey, int64_t, ConstantKeyHash>>();
    for (size_t i = 0; i < Constants.size(); i++) {
      if (keyed(Constants[i].type())) constantMap_->try_emplace(keyOf(Constants[i]), static_cast<int64_t>(i));
    }
  }
  ConstantKey key = keyOf(v);
  auto [it, inserted] = constantMap_->try_emplace(std::move(key), static_cast<int64_t>(Constants.size()));
  if (inserted) {
    Constants.push_back(v);
    Constants.back().Pin();
  }
  return it->second;
}

Address* Program::addConstant(Value v) {
  int64_t i = constantIndex(v);
  return NewAddress(AddrConstant, static_cast<int32_t>(i));
}

int64_t Program::FileIndex(std::string_view name) const {
  for (size_t i = 0; i < Files.size(); i++) {
    if (Files[i] == name) return static_cast<int64_t>(i);
  }
  return -1;
}

Result<void> Program::validateExportAliases() const {
  std::map<std::string, const vesk::Function*, std::less<>> names;
  for (const auto& f : Functions) {
    if (f && !f->IsClass) names.emplace(f->Name, f.get());
  }
  std::map<std::string, const vesk::Function*, std::less<>> claimed;
  for (const auto& f : Functions) {
    if (!f || f->IsClass) continue;
    for (const auto& alias : f->ExportAliases()) {
      // Declared before, by any function (this one included).
      if (auto it = claimed.find(alias); it != claimed.end()) {
        return std::unexpected(
            errorx::Errorf("duplicate export alias %q declared by %s and %s", alias, it->second->Name, f->Name));
      }
      if (names.contains(alias) && alias != f->Name) {
        return std::unexpected(
            errorx::Errorf("export alias %q on %s collides with existing function name", alias, f->Name));
      }
      claimed.emplace(alias, f.get());
    }
  }
  return {};
}

}  // namespace vesk

namespace vesk {

// ---- trace lines ----

std::string TraceLine::String() const {
  if (!File.empty() && File != ".") return File + ":" + text::Itoa(Line);
  if (Line <= 0) return Function;
  return "line " + text::Itoa(Line);
}

namespace {

// The cleaned absolute form of path against the working folder; false when
// the working folder cannot be read.
bool absolute(const std::string& path, std::string& out) {
  if (vfs::IsAbs(path)) {
    out = vfs::Clean(path);
    return true;
  }
  std::string wd(4096, '\0');
  if (::getcwd(wd.data(), wd.size()) == nullptr) return false;
  wd.resize(std::char_traits<char>::length(wd.c_str()));
  out = vfs::Join(wd, path);
  return true;
}

}  // namespace

bool TraceLine::SameLineAbs(const TraceLine& o) const {
  if (Line != o.Line) return false;
  std::string a, b;
  if (!absolute(File, a) || !absolute(o.File, b)) return File == o.File;
  return a == b;
}

// ---- functions, classes, enums ----

namespace {

std::vector<std::string> splitPermissions(const std::vector<std::string>& attrs, bool& found) {
  found = false;
  for (const auto& a : attrs) {
    if (a.size() < 12 || a.compare(0, 12, "permissions ") != 0) continue;
    found = true;
    // Every single blank splits: two in a row give an empty text.
    std::vector<std::string> out;
    size_t start = 12;
    for (;;) {
      size_t sp = a.find(' ', start);
      if (sp == std::string::npos) {
        out.emplace_back(a.substr(start));
        break;
      }
      out.emplace_back(a.substr(start, sp - start));
      start = sp + 1;
    }
    return out;
  }
  return {};
}

}  // namespace

std::vector<std::string> Function::RequestedPermissions() const {
  if (auto cached = requested.load(std::memory_order_acquire)) return *cached;
  bool found = false;
  auto list = splitPermissions(Attributes, found);
  if (!found) return {};
  // Racing readers derive the same list; the first published one stays.
  auto made = std::make_shared<const std::vector<std::string>>(std::move(list));
  std::shared_ptr<const std::vector<std::string>> expected;
  if (!requested.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return *expected;
  return *made;
}

std::vector<std::string> Function::ExportAliases() const {
  std::vector<std::string> out;
  for (const auto& a : Attributes) {
    if (!a.starts_with("Export ")) continue;
    std::string_view alias = text::TrimSpace(std::string_view(a).substr(7));
    if (!alias.empty()) out.emplace_back(alias);
  }
  return out;
}

namespace {

}  // namespace

Address* Program::CopyAddress(const Address* a) {
  if (a == nullptr || a == VoidAddress()) return VoidAddress();
  return NewAddress(a->Kind, a->Value);
}

Instruction Program::CopyInstruction(const Instruction& in) {
  return Instruction{CopyAddress(in.A), CopyAddress(in.B), CopyAddress(in.C), in.Opcode};
}

std::unique_ptr<Register> Register::Copy() const {
  // Every field by value; KAddress stays the same address object.
  return std::make_unique<Register>(*this);
}

std::unique_ptr<Function> Function::Copy(Program& into) const {
  auto f = MakeFunction();
  f->Name = Name;
  f->Module = Module;
  f->Attributes = Attributes;
  f->Positions = Positions;
  f->Instructions.reserve(Instructions.size());
  for (const auto& in : Instructions) f->Instructions.push_back(into.CopyInstruction(in));
  std::vector<std::pair<const Register*, Register*>> mapped;
  f->Registers.reserve(Registers.size());
  for (const auto& r : Registers) {
    f->Registers.push_back(r ? r->Copy() : nullptr);
    mapped.emplace_back(r.get(), f->Registers.back().get());
  }
  // A closure register that is one of this function's registers points at
  // its copy; any other stays the register it was (its owner lives on).
  for (Register* r : Closures) {
    Register* to = r;
    for (const auto& [from, copy] : mapped) {
      if (from == r) {
        to = copy;
        break;
      }
    }
    f->Closures.push_back(to);
  }
  f->requested.store(requested.load(std::memory_order_acquire));
  f->Arguments = Arguments;
  f->OptionalArguments = OptionalArguments;
  f->Index = Index;
  f->WrapClass = WrapClass;
  f->MaxRegIndex = MaxRegIndex;
  f->NumCells = NumCells;
  f->Class = Class;
  f->Parent = Parent;
  f->Lambda = Lambda;
  f->IsGlobal = IsGlobal;
  f->IsClass = IsClass;
  f->OwnThis = OwnThis;
  f->Exported = Exported;
  f->Variadic = Variadic;
  f->Async = Async;
  f->Kind = Kind;
  f->DeclLine = DeclLine;
  // code is made cold: the copy is tiered on its own.
  return f;
}

Class Class::Copy() const {
  vesk::Class c = *this;
  c.lookups = nullptr;  // the copy builds its own on first use
  return c;
}

std::pair<const EnumValue*, int64_t> EnumList::ValueByName(std::string_view name) const {
  for (size_t i = 0; i < Values.size(); i++) {
    if (Values[i].Name == name) return {&Values[i], static_cast<int64_t>(i)};
  }
  return {nullptr, -1};
}

// ---- program operations ----

std::shared_ptr<Program> Program::Clone() {
  std::lock_guard lock(mu_);
  auto p = std::make_shared<Program>();
  p->origin_ = weak_from_this().lock();
  p->Resources = Resources;
  p->funcMap = funcMap;
  p->Enums = Enums;
  p->Classes = Classes;
  p->Functions = Functions;
  p->Constants = Constants;
  p->inheritedConstants_ = Constants.size();
  p->Attributes = Attributes;
  p->Files = Files;
  p->requested = requested;
  p->Name = Name;
  p->BasePath = BasePath;
  p->kSize = kSize;
  // A clone of a frozen program runs over the same frozen globals.
  p->frozenOwned.store(frozenOwned.load());
  return p;
}

std::shared_ptr<Program> Program::Copy() {
  std::lock_guard lock(mu_);
  auto p = std::make_shared<Program>();
  p->origin_ = weak_from_this().lock();
  p->kSize = kSize;
  p->Enums = Enums;
  p->Functions.reserve(Functions.size());
  for (const auto& f : Functions) p->Functions.push_back(f ? std::shared_ptr<vesk::Function>(f->Copy(*p)) : nullptr);
  // Closure registers owned by other functions point at their copies too.
  std::vector<std::pair<const Register*, Register*>> mapped;
  for (size_t i = 0; i < Functions.size(); i++) {
    if (!Functions[i]) continue;
    for (size_t j = 0; j < Functions[i]->Registers.size(); j++) {
      mapped.emplace_back(Functions[i]->Registers[j].get(), p->Functions[i]->Registers[j].get());
    }
  }
  for (auto& f : p->Functions) {
    if (!f) continue;
    for (Register*& r : f->Closures) {
      for (const auto& [from, copy] : mapped) {
        if (from == r) {
          r = copy;
          break;
        }
      }
    }
  }
  p->Classes.reserve(Classes.size());
  for (const auto& c : Classes) p->Classes.push_back(c.Copy());
  p->Constants = Constants;
  p->inheritedConstants_ = Constants.size();
  p->Files = Files;
  p->Attributes = Attributes;
  p->Name = Name;
  p->BasePath = BasePath;
  p->requested = requested;
  p->Resources = Resources;
  p->frozen.store(frozen.load());
  p->frozenOwned.store(frozenOwned.load());
  return p;
}

std::string Program::Attribute(std::string_view name) {
  std::lock_guard lock(mu_);
  std::string key = std::string(name) + " ";
  for (const auto& a : Attributes) {
    if (a.starts_with(key)) return a.substr(key.size());
  }
  return {};
}

void Program::SetAttribute(std::string_view key, std::string_view value) {
  std::lock_guard lock(mu_);
  std::string attr = std::string(key) + std::string(value);
  for (auto& a : Attributes) {
    if (a.starts_with(key)) {
      a = std::move(attr);
      return;
    }
  }
  Attributes.push_back(std::move(attr));
}

std::vector<std::string> Program::RequestedPermissions() {
  std::lock_guard lock(mu_);
  if (requested) return *requested;
  bool found = false;
  auto list = splitPermissions(Attributes, found);
  if (found) requested = list;
  return list;
}

std::pair<vesk::Function*, bool> Program::Function(std::string_view name) {
  std::lock_guard lock(mu_);
  if (!funcMap) {
    auto m = std::make_shared<FuncMap>();
    m->reserve(Functions.size());
    for (const auto& f : Functions) {
      if (!f || f->IsClass) continue;
      (*m)[f->Name] = f.get();
      for (auto& alias : f->ExportAliases()) (*m)[alias] = f.get();
    }
    funcMap = std::move(m);
  }
  auto it = funcMap->find(name);
  if (it == funcMap->end()) return {nullptr, false};
  return {it->second, true};
}

void Program::PrefixFiles(std::string_view dir) {
  for (auto& f : Files) {
    if (f.empty() || vfs::IsAbs(f)) continue;
    f = vfs::Join(dir, f);
  }
}

void Program::Strip() {
  for (auto& f : Functions) {
    if (!f) continue;
    f->Positions.clear();
    f->Positions.shrink_to_fit();
    if (f->Name.find(".prototype.") != std::string::npos) continue;
    if (f->Name != "main") f->Name.clear();
    for (auto& r : f->Registers) {
      if (r && !r->Exported) r->Name.clear();
    }
  }
  Files.clear();
  Files.shrink_to_fit();
}

TraceLine Program::ToTraceLine(const vesk::Function& fn, int64_t pc) const {
  if (fn.Positions.empty() || pc < 0 || static_cast<size_t>(pc) >= fn.Positions.size()) {
    return TraceLine{fn.Name, "", 0};
  }
  size_t i = static_cast<size_t>(pc);
  while (fn.Positions[i].Line == 0 && i > 0) i--;
  const Position& pos = fn.Positions[i];
  std::string file;
  if (pos.File >= 0 && static_cast<size_t>(pos.File) < Files.size()) file = Files[static_cast<size_t>(pos.File)];
  return TraceLine{fn.Name, std::move(file), pos.Line};
}

}  // namespace vesk
