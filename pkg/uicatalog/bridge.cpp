// The device engine's host bridge (Go, package main): one bridge type per
// engine interface that forwards each call to the host as the target's
// number, the method's name and the arguments in declaration order, and the
// factories that make those objects and announce them to the host (target
// 0). Derived from the engine interfaces read back, like the Windows glue.
#include <algorithm>

#include "pkg/uicatalog/goiface.h"
#include "pkg/uicatalog/writers.h"

namespace pkg::uicatalog {

using vesk::Error;
using vesk::errorx::Errorf;

namespace {

std::string bridgeQualify(const std::string& t) {
  if (t == "bool" || t == "string" || t == "float64") return t;
  if (t.starts_with("*")) return "*engine." + t.substr(1);
  return "engine." + t;
}

vesk::text::Arg listArg(const std::vector<std::string>& items) {
  std::vector<vesk::text::Arg> list;
  for (const std::string& s : items) list.emplace_back(s);
  return vesk::text::Arg(std::move(list));
}

Error bridgeMethod(TextBuilder& b, const std::string& type, const BridgeSig& m) {
  std::vector<std::string> decls, locals, passed;
  for (const BridgeParam& p : m.Params) {
    decls.push_back(p.Name + " " + bridgeQualify(p.Type));
    if (p.Type == "string" || p.Type == "bool" || p.Type == "float64") {
      passed.push_back(p.Name);
      continue;
    }
    std::string keep;
    if (p.Type == "*Handle") {
      keep = "keepHandle";
    } else if (p.Type == "*Callback") {
      keep = "keepCallback";
    } else if (p.Type.ends_with("View")) {
      keep = "objectOf";
    } else {
      return Errorf("%s.%s: a parameter of type %s has no way across", type, m.Name, p.Type);
    }
    locals.push_back(p.Name + "ID := " + keep + "(" + p.Name + ")");
    passed.push_back(p.Name + "ID");
  }
  bool answers = m.Results.size() == 1 && m.Results[0] == "string";
  if (!m.Results.empty() && !answers) {
    return Errorf("%s.%s answers %v, which has no way back", type, m.Name, listArg(m.Results));
  }
  std::string head = "func (o *" + type + ") " + m.Name + "(";
  for (size_t i = 0; i < decls.size(); i++) head += (i > 0 ? ", " : "") + decls[i];
  head += answers ? ") string {" : ") {";
  b.Line(0, head);
  for (const std::string& l : locals) b.Line(1, l);
  std::string call = "callHost(o.id, " + GoQuote(m.Name) + ", []any{";
  for (size_t i = 0; i < passed.size(); i++) call += (i > 0 ? ", " : "") + passed[i];
  call += "})";
  b.Line(1, answers ? "return " + call : call);
  b.Line(0, "}");
  b.Blank();
  return {};
}

}  // namespace

vesk::Result<std::string> Catalog::Bridge(std::string_view importPath) const {
  auto ifaces = ReadInterfaces(EngineInterfaces("engine"));
  if (!ifaces) return std::unexpected(ifaces.error());
  return BridgeOf(*ifaces, importPath);
}

vesk::Result<std::string> BridgeOf(const GoInterfaces& ifaces, std::string_view importPath) {
  std::vector<std::string> names;
  for (const auto& [name, _] : ifaces) names.push_back(name);
  std::sort(names.begin(), names.end());

  TextBuilder b;
  b.Banner();
  b.Line(0, "package main");
  b.Blank();
  b.Line(0, "import engine " + GoQuote(importPath));
  b.Blank();
  for (const std::string& name : names) {
    if (name == "Views" || name == "Platform") continue;
    auto ms = BridgeMethods(ifaces, name);
    if (!ms) return std::unexpected(ms.error());
    std::string type = "b" + name;
    b.Line(0, "type " + type + " struct {");
    b.Line(1, "id int64");
    b.Line(0, "}");
    b.Blank();
    b.Line(0, "func (o *" + type + ") objectID() int64 {");
    b.Line(1, "return o.id");
    b.Line(0, "}");
    b.Blank();
    for (const BridgeSig& m : *ms) {
      if (Error e = bridgeMethod(b, type, m)) return std::unexpected(e);
    }
  }
  std::vector<std::string> factories = {"Views", "Platform"};
  for (const std::string& f : factories) {
    auto ms = BridgeMethods(ifaces, f);
    if (!ms) return std::unexpected(ms.error());
    std::string recv = f == "Views" ? "views" : "platform";
    for (const BridgeSig& m : *ms) {
      if (m.Results.size() != 1) {
        return std::unexpected(Errorf("%s.%s makes %v, not one object", f, m.Name, listArg(m.Results)));
      }
      b.Line(0, "func (" + recv + ") " + m.Name + "(h *engine.Handle) engine." + m.Results[0] + " {");
      b.Line(1, "id := newID()");
      b.Line(1, "o := &b" + m.Results[0] + "{id: id}");
      b.Line(1, "handle := keepHandle(h)");
      b.Line(1, "track(o, o.id, handle)");
      b.Line(1, "callHost(0, " + GoQuote(m.Name) + ", []any{o.id, handle})");
      b.Line(1, "return o");
      b.Line(0, "}");
      b.Blank();
    }
  }
  std::string out = b.Take();
  // gofmt ends a file with one line break.
  while (out.size() > 1 && out.ends_with("\n\n")) out.pop_back();
  return out;
}

}  // namespace pkg::uicatalog
