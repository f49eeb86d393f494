#include "vesk/vm/asm_test.h"

#include <charconv>
#include <map>
#include <string>
#include <vector>

#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"

namespace vesk::vm {

namespace {

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
    if (i >= line.size() || line[i] == '#') break;
    size_t start = i;
    if (line[i] == '"') {
      // A quoted text runs to the next quote (no escapes).
      i++;
      while (i < line.size() && line[i] != '"') i++;
      if (i < line.size()) i++;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') i++;
    }
    out.push_back(line.substr(start, i - start));
  }
  return out;
}

bool parseInt(std::string_view s, int64_t& out) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

const std::map<std::string, Opcode, std::less<>>& opcodes() {
  static const auto table = [] {
    std::map<std::string, Opcode, std::less<>> m;
    for (int i = 0; i < kOpcodeCount; i++) {
      auto op = static_cast<Opcode>(i);
      std::string name = OpcodeString(op).substr(3);
      name[0] = static_cast<char>(name[0] - 'a' + 'A');
      m.emplace(name, op);
    }
    return m;
  }();
  return table;
}

}  // namespace

Result<std::shared_ptr<Program>> Assemble(std::string_view listing) {
  auto p = std::make_shared<Program>();
  Function* fn = nullptr;
  int64_t lineNo = 0;
  auto bad = [&](std::string_view what) {
    return std::unexpected(errorx::New(text::Sprintf("line %d: %s", lineNo, what)));
  };
  auto finish = [&] {
    // Line 0 everywhere: traces name the function instead.
    fn->Positions.assign(fn->Instructions.size(), Position{0, 0});
  };

  while (!listing.empty()) {
    size_t nl = listing.find('\n');
    std::string_view line = listing.substr(0, nl);
    listing = nl == std::string_view::npos ? std::string_view() : listing.substr(nl + 1);
    lineNo++;
    auto f = fields(line);
    if (f.empty()) continue;

    if (f[0] == "const") {
      if (f.size() < 2) return bad("const needs a kind");
      std::string_view kind = f[1];
      if (kind == "null" || kind == "undefined") {
        p->constantIndex(kind == "null" ? Value::Null() : Value::Undefined());
        continue;
      }
      if (f.size() != 3) return bad("const needs a kind and a value");
      std::string_view v = f[2];
      int64_t n = 0;
      if (kind == "int") {
        if (!parseInt(v, n)) return bad("bad int");
        p->constantIndex(Value::Int(n));
      } else if (kind == "rune") {
        if (!parseInt(v, n)) return bad("bad rune");
        p->constantIndex(Value::Rune(static_cast<char32_t>(n)));
      } else if (kind == "float") {
        double d = 0;
        auto [q, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
        if (ec != std::errc() || q != v.data() + v.size()) return bad("bad float");
        p->constantIndex(Value::Float(d));
      } else if (kind == "bool") {
        if (v != "true" && v != "false") return bad("bad bool");
        p->constantIndex(Value::Bool(v == "true"));
      } else if (kind == "str") {
        if (v.size() < 2 || v.front() != '"' || v.back() != '"') return bad("bad string");
        p->constantIndex(Value::String(std::string(v.substr(1, v.size() - 2))));
      } else {
        return bad("unknown constant kind");
      }
      continue;
    }

    if (f[0] == "func") {
      if (fn) return bad("func inside func");
      if (f.size() < 2) return bad("func needs a name");
      auto made = MakeFunction();
      fn = made.get();
      fn->Name = std::string(f[1]);
      fn->Index = static_cast<int64_t>(p->Functions.size());
      fn->IsGlobal = fn->Index == 0;
      for (size_t i = 2; i < f.size(); i++) {
        std::string_view opt = f[i];
        int64_t n = 0;
        auto num = [&](std::string_view key) {
          return opt.starts_with(key) && parseInt(opt.substr(key.size()), n) && n >= 0 && n < 100000;
        };
        if (num("args=")) {
          fn->Arguments = n;
        } else if (num("regs=")) {
          fn->MaxRegIndex = n;
        } else if (num("cells=")) {
          fn->NumCells = n;
        } else if (opt.starts_with("closures=")) {
          // The cell slots the closures this function creates capture.
          std::string_view list = opt.substr(9);
          while (!list.empty()) {
            size_t comma = list.find(',');
            int64_t slot = 0;
            if (!parseInt(list.substr(0, comma), slot) || slot < 0 || slot >= 100000) return bad("bad closures list");
            auto reg = std::make_unique<Register>();
            reg->Name = "c" + std::to_string(slot);
            reg->CellSlot = slot;
            reg->Captured = true;
            fn->Closures.push_back(reg.get());
            fn->Registers.push_back(std::move(reg));
            list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
          }
        } else if (opt == "variadic") {
          fn->Variadic = true;
        } else if (opt == "ownthis") {
          fn->OwnThis = true;
        } else if (opt == "async") {
          fn->Async = true;
        } else if (opt == "class") {
          fn->IsClass = true;
        } else {
          return bad("unknown function option");
        }
      }
      p->Functions.push_back(std::move(made));
      continue;
    }

    if (f[0] == "end") {
      if (!fn) return bad("end outside func");
      finish();
      fn = nullptr;
      continue;
    }

    if (!fn) return bad("instruction outside func");
    auto it = opcodes().find(f[0]);
    if (it == opcodes().end()) return bad("unknown opcode");
    if (f.size() > 4) return bad("too many operands");
    Address* ops[3] = {VoidAddress(), VoidAddress(), VoidAddress()};
    for (size_t i = 1; i < f.size(); i++) {
      std::string_view o = f[i];
      if (o == "--") continue;
      static constexpr std::string_view kLetters = "-LGKCEFNADUB";
      size_t kind = o.empty() ? std::string_view::npos : kLetters.find(o.back());
      int64_t n = 0;
      if (kind == std::string_view::npos || kind == 0 || !parseInt(o.substr(0, o.size() - 1), n) ||
          n < INT32_MIN || n > INT32_MAX) {
        return bad("bad operand");
      }
      ops[i - 1] = p->NewAddress(static_cast<AddressKind>(kind), static_cast<int32_t>(n));
    }
    fn->Instructions.push_back(NewInstruction(it->second, ops[0], ops[1], ops[2]));
  }
  if (fn) return bad("missing end");
  return p;
}

}  // namespace vesk::vm
