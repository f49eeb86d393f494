#include "vesk/disasm.h"

#include "vesk/text/gofmt.h"

namespace vesk {

std::string Disassemble(const Function& fn) {
  std::string out;
  for (const auto& in : fn.Instructions) {
    out += in.String();
    out += '\n';
  }
  return out;
}

std::string DisassembleWithPositions(const Program& p, const Function& fn) {
  (void)p;
  std::string out;
  for (size_t i = 0; i < fn.Instructions.size(); i++) {
    int64_t line = i < fn.Positions.size() ? fn.Positions[i].Line : 0;
    out += text::Sprintf("%4d %4d  %s\n", static_cast<int64_t>(i), line, fn.Instructions[i].String());
  }
  return out;
}

namespace {

constexpr std::string_view kSectionRule = "\n===============================================================";
constexpr std::string_view kFunctionRule = "\n---------------------------------------------------------------";
static_assert(kSectionRule.size() == 64 && kFunctionRule.size() == 64);

void section(std::string& out, std::string_view title) {
  out += kSectionRule;
  out += '\n';
  out += title;
  out += kSectionRule;
}

// The source place of instruction index, stepping back over instructions
// without a line of their own: "file:line", "line N" or the function's name.
std::string traceText(const Program& p, const Function& fn, size_t index) {
  size_t i = index;
  while (fn.Positions[i].Line == 0 && i > 0) i--;
  const Position& pos = fn.Positions[i];
  std::string file;
  // A stripped program has no files; a bad index shows as no file too.
  if (pos.File >= 0 && static_cast<uint64_t>(pos.File) < p.Files.size()) file = p.Files[static_cast<size_t>(pos.File)];
  if (!file.empty() && file != ".") return text::Sprintf("%s:%d", file, pos.Line);
  if (pos.Line <= 0) return fn.Name;
  return text::Sprintf("line %d", pos.Line);
}

const Function* functionAt(const Program& p, int64_t i) {
  if (i < 0 || static_cast<uint64_t>(i) >= p.Functions.size()) return nullptr;
  return p.Functions[static_cast<size_t>(i)].get();
}

}  // namespace

void printInstruction(std::string& out, const Program& p, const Function& fn, int64_t index, const Instruction& in) {
  out += text::Sprintf("\n  %-5d %s", index, in.String());
  if (index >= 0 && static_cast<uint64_t>(index) < fn.Positions.size()) {
    out += "   ;   ";
    out += traceText(p, fn, static_cast<size_t>(index));
  }
}

void FprintFunction(std::string& out, std::string_view prefix, const Function& fn, const Program& p) {
  std::string name = fn.Name;
  if (fn.IsClass && fn.Class >= 0 && static_cast<uint64_t>(fn.Class) < p.Classes.size()) {
    const std::string& cls = p.Classes[static_cast<size_t>(fn.Class)].Name;
    name = prefix.empty() ? text::Sprintf("%s.%s", cls, fn.Name) : text::Sprintf("%s %s.%s", prefix, cls, fn.Name);
  }
  out += text::Sprintf("\n%dF %s", fn.Index, name);
  out += kFunctionRule;
  if (!fn.Attributes.empty()) {
    out += "\nAttributes";
    out += kFunctionRule;
    for (const auto& a : fn.Attributes) out += "\n " + a;
    out += kFunctionRule;
  }
  for (size_t i = 0; i < fn.Instructions.size(); i++) {
    printInstruction(out, p, fn, static_cast<int64_t>(i), fn.Instructions[i]);
  }
  out += '\n';
  const char* scope = fn.Index == 0 ? "G" : "L";
  for (size_t i = 0; i < fn.Registers.size(); i++) {
    const Register& r = *fn.Registers[i];
    out += text::Sprintf("\n  %d%s %s %d-%d", static_cast<int64_t>(i), scope, r.Name, r.StartPC, r.EndPC);
  }
  out += '\n';
}

void FprintConstants(std::string& out, const Program& p) {
  for (size_t i = 0; i < p.Constants.size(); i++) {
    const Value& k = p.Constants[i];
    auto n = static_cast<int64_t>(i);
    if (k.type() == Type::String) {
      // Cut first, then escape: a cut line may reach 100 characters.
      std::string s(k.Str().substr(0, 50));
      std::string shown;
      for (char c : s) {
        if (c == '\n') {
          shown += "\\n";
        } else {
          shown += c;
        }
      }
      out += text::Sprintf("%dK string %v\n", n, shown);
      continue;
    }
    out += text::Sprintf("%dK %v %v\n", n, TypeString(k.type()), k.String());
  }
}

void Fprint(std::string& out, const Program& p) {
  if (!p.Attributes.empty()) {
    section(out, "Attributes");
    for (const auto& a : p.Attributes) out += "\n " + a;
    out += '\n';
  }
  if (!p.Functions.empty()) {
    section(out, "Functions");
    for (const auto& fn : p.Functions) {
      if (fn && !fn->IsClass) FprintFunction(out, "", *fn, p);
    }
  }
  if (!p.Classes.empty()) {
    section(out, "Classes");
    for (size_t i = 0; i < p.Classes.size(); i++) {
      const Class& c = p.Classes[i];
      out += text::Sprintf("\n%dC Class %s", static_cast<int64_t>(i), c.Name);
      auto block = [&](std::string_view prefix, const std::vector<int64_t>& list) {
        for (int64_t f : list) {
          if (const Function* fn = functionAt(p, f)) FprintFunction(out, prefix, *fn, p);
        }
      };
      block("get", c.Getters);
      block("set", c.Setters);
      block("", c.Functions);
    }
  }
  if (!p.Enums.empty()) {
    section(out, "Enums");
    for (size_t i = 0; i < p.Enums.size(); i++) {
      const EnumList& e = p.Enums[i];
      out += text::Sprintf("\n%dE %s", static_cast<int64_t>(i), e.Name);
      for (size_t j = 0; j < e.Values.size(); j++) {
        const EnumValue& v = e.Values[j];
        // A constant index outside the table shows as an empty value.
        std::string shown;
        if (v.KIndex >= 0 && static_cast<uint64_t>(v.KIndex) < p.Constants.size()) {
          shown = p.Constants[static_cast<size_t>(v.KIndex)].String();
        }
        out += text::Sprintf("\n  %-5d %s=%v", static_cast<int64_t>(j), v.Name, shown);
      }
    }
    out += '\n';
  }
  if (!p.Constants.empty()) {
    section(out, "Constants");
    out += '\n';
    FprintConstants(out, p);
  }
  out += '\n';
}

}  // namespace vesk
