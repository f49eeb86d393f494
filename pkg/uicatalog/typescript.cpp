// The TypeScript renderings of catalog types: the one home of the text that
// the reference document and the ui declarations show for a type.
#include "pkg/uicatalog/catalog.h"

namespace pkg::uicatalog {

std::string Catalog::TsType(std::string_view t) const {
  TypeExpr x = ParseType(t);
  if (x.Base == "action") return "() => void";
  std::string out = x.Base == "bool" ? std::string("boolean") : std::string(x.Base);
  if (x.List) out += "[]";
  if (x.Optional) {
    Kind k = KindOf(x.Base);
    if (k == Kind::Widget || k == Kind::Struct) {
      out += " | null";
    } else if (k == Kind::Enum) {
      out += " | \"\"";
    }
  }
  return out;
}

std::string Catalog::TsArgs(std::span<const Arg> args) const {
  std::string out;
  for (const Arg& a : args) {
    if (!out.empty()) out += ", ";
    out += a.Name;
    if (a.Type == "callback") {
      out += ": (" + TsArgs(a.Args) + ") => void";
    } else {
      out += ": " + TsType(a.Type);
    }
  }
  return out;
}

std::string Catalog::TsNewArgs(std::span<const Arg> args) const {
  std::string out;
  for (const Arg& a : args) {
    if (!out.empty()) out += ", ";
    out += a.Name;
    std::string_view t = a.Type;
    if (t.ends_with('?')) {
      t.remove_suffix(1);
      out += "?: " + TsType(t);
    } else {
      out += ": " + TsType(t);
    }
  }
  return out;
}

}  // namespace pkg::uicatalog
