#include "vesk/program.h"

#include <algorithm>

#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"
#include "vesk/text/unicode.h"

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
  // Constants are pinned: readers never count them, so they go with us. A
  // rep pinned twice (one object in two slots) is freed once.
  std::vector<const void*> freed;
  for (auto& c : Constants) {
    if (!c.counted()) continue;
    if (std::find(freed.begin(), freed.end(), c.pointer()) != freed.end()) continue;
    freed.push_back(c.pointer());
    c.FreePinned();
  }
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
  if (!constantMap_) constantMap_ = std::make_unique<std::unordered_map<ConstantKey, int64_t, ConstantKeyHash>>();
  ConstantKey key{v.type(), v.type() == Type::String ? 0 : v.payload(),
                  v.type() == Type::String ? std::string(v.Str()) : std::string()};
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
  std::map<std::string, const Function*, std::less<>> names;
  for (const auto& f : Functions) {
    if (!f->IsClass) names.emplace(f->Name, f.get());
  }
  std::map<std::string, const Function*, std::less<>> claimed;
  for (const auto& f : Functions) {
    if (f->IsClass) continue;
    for (const auto& attr : f->Attributes) {
      if (!attr.starts_with("Export ")) continue;
      std::string alias(text::TrimSpace(std::string_view(attr).substr(7)));
      if (alias.empty()) continue;
      if (auto it = claimed.find(alias); it != claimed.end()) {
        if (it->second == f.get()) continue;
        return std::unexpected(
            errorx::Errorf("duplicate export alias %q declared by %s and %s", alias, it->second->Name, f->Name));
      }
      if (auto it = names.find(alias); it != names.end() && it->second != f.get()) {
        return std::unexpected(
            errorx::Errorf("export alias %q on %s collides with existing function name", alias, f->Name));
      }
      claimed.emplace(alias, f.get());
    }
  }
  return {};
}

}  // namespace vesk
