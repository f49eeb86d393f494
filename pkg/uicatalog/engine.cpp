// The device engine's catalog interfaces: one view interface per concrete
// widget, the factory Views, one host interface per platform binding and the
// factory Platform. The glue and the bridge read this text back, so it is
// the one place their method names, orders and types come from.
#include "pkg/uicatalog/writers.h"
#include "vesk/text/unicode.h"

namespace pkg::uicatalog {

std::string Exported(std::string_view name) {
  if (name == "api") return "API";
  std::string out(name);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

std::string ViewType(const Catalog& c, std::string_view widget) {
  const Widget* w = c.Widget(widget);
  if (w && w->Abstract) return "View";
  return std::string(widget) + "View";
}

std::string EngineType(const Catalog& c, std::string_view type) {
  TypeExpr x = ParseType(type);
  if (x.List) return "string";
  if (x.Base == "bool") return "bool";
  if (x.Base == "number") return "float64";
  if (c.KindOf(x.Base) == Kind::Widget) return ViewType(c, x.Base);
  return "string";
}

std::string EngineArgs(const Catalog& c, std::span<const Arg> args) {
  std::string out;
  for (const Arg& a : args) {
    if (!out.empty()) out += ", ";
    out += a.Name + " " + (a.Calls() ? std::string("*Callback") : EngineType(c, a.Type));
  }
  return out;
}

namespace {

class EngineWriter {
 public:
  explicit EngineWriter(const Catalog& c) : c_(c) {}

  std::string write(std::string_view pkg);

 private:
  // A doc is one comment line: a line break inside it (which the catalog's
  // docs do not hold, but its XML can) would end the comment and leave the
  // rest as code, so each break and the blanks around it become one space.
  void doc(int indent, std::string_view text) {
    std::string_view t = vesk::text::TrimSpace(text);
    if (t.empty()) return;
    std::string line = "// ";
    size_t i = 0;
    while (i < t.size()) {
      size_t j = i;
      bool breaks = false;
      while (j < t.size() && (t[j] == ' ' || t[j] == '\t' || t[j] == '\n' || t[j] == '\r' || t[j] == '\v' || t[j] == '\f')) {
        breaks = breaks || t[j] == '\n' || t[j] == '\r';
        j++;
      }
      if (j > i) {
        line += breaks ? std::string_view(" ") : t.substr(i, j - i);
        i = j;
        continue;
      }
      line += t[i++];
    }
    b_.Line(indent, line);
  }
  void setter(const Prop& p) {
    doc(1, p.Doc);
    b_.Line(1, "Set" + Exported(p.Name) + "(v " + EngineType(c_, p.Type) + ")");
  }
  void listen(const Method& e) {
    if (!e.Item.empty()) return;
    b_.Line(1, "// whether the script handles " + e.Name);
    b_.Line(1, "Set" + Exported(e.Name) + "(v bool)");
  }
  void method(const Method& m) {
    doc(1, m.Doc);
    std::string line = Exported(m.Name) + "(" + EngineArgs(c_, m.Args) + ")";
    if (!m.Returns.empty()) line += " " + EngineType(c_, m.Returns);
    b_.Line(1, line);
  }
  void baseMembers(const Widget* base) {
    if (!base) return;
    for (const Prop& p : base->Props) setter(p);
    for (const Method& e : base->Events) listen(e);
  }

  const Catalog& c_;
  TextBuilder b_;
};

std::string EngineWriter::write(std::string_view pkg) {
  const Widget* base = c_.Base();
  b_.Banner();
  b_.Line(0, "package " + std::string(pkg));
  b_.Blank();
  b_.Line(0, "// CatalogVersion is the catalog this engine and its platform draw (catalog.xml's version). An");
  b_.Line(0, "// app's scripts that need a newer one are not run: the app asks to be updated.");
  b_.Line(0, "const CatalogVersion = " + std::to_string(c_.Version));
  b_.Blank();

  b_.Line(0, "// View is a widget's native object, what a container holds.");
  b_.Line(0, "type View interface {");
  baseMembers(base);
  b_.Line(0, "}");
  b_.Blank();

  for (const Widget& w : c_.Widgets) {
    if (w.Abstract) continue;
    doc(0, w.Name + "View is the native object of a " + w.Name + ". " + w.Doc);
    b_.Line(0, "type " + w.Name + "View interface {");
    baseMembers(base);
    for (const Prop& p : w.Props) setter(p);
    for (const Method& m : w.Methods) method(m);
    if (!w.Children.empty()) {
      b_.Line(1, "Add(child View)");
      b_.Line(1, "Remove(child View)");
      b_.Line(1, "Clear()");
    }
    b_.Line(0, "}");
    b_.Blank();
  }

  b_.Line(0, "// Views makes the native object of each widget; h is where its events go.");
  b_.Line(0, "type Views interface {");
  for (const Widget& w : c_.Widgets) {
    if (!w.Abstract) b_.Line(1, "New" + w.Name + "(h *Handle) " + w.Name + "View");
  }
  b_.Line(0, "}");
  b_.Blank();

  for (const Object& o : c_.Objects) {
    if (o.Engine) continue;
    std::string host = Exported(o.Name) + "Host";
    doc(0, host + " is the platform's " + o.Name + ". " + o.Doc);
    b_.Line(0, "type " + host + " interface {");
    for (const Prop& p : o.Props) setter(p);
    for (const Method& m : o.Methods) method(m);
    b_.Line(0, "}");
    b_.Blank();
  }

  b_.Line(0, "// Platform gives the bindings; h is where each one's events go.");
  b_.Line(0, "type Platform interface {");
  for (const Object& o : c_.Objects) {
    if (!o.Engine) b_.Line(1, Exported(o.Name) + "(h *Handle) " + Exported(o.Name) + "Host");
  }
  b_.Line(0, "}");
  return b_.Take();
}

}  // namespace

std::string Catalog::EngineInterfaces(std::string_view pkg) const { return EngineWriter(*this).write(pkg); }

}  // namespace pkg::uicatalog
