// The fake platform of the device engine's tests (Go): a fake view per
// concrete widget that hands what it is told to a recorder under the
// catalog's member names, the factory of fake views, and a fake host per
// binding whose methods call the functions a test gives them.
#include "pkg/uicatalog/writers.h"

namespace pkg::uicatalog {

namespace {

// The call's arguments after the method name: ", a, b".
std::string passArgs(const Method& m) {
  std::string out;
  for (const Arg& a : m.Args) out += ", " + a.Name;
  return out;
}

class FakesWriter {
 public:
  explicit FakesWriter(const Catalog& c) : c_(c), base_(c.Base()) {}

  std::string write(std::string_view pkg);

 private:
  void fakeView(const Widget& w);
  void fakeHost(const Object& o);
  std::string signature(const Method& m) const {
    std::string out = Exported(m.Name) + "(" + EngineArgs(c_, m.Args) + ")";
    if (!m.Returns.empty()) out += " " + EngineType(c_, m.Returns);
    return out;
  }

  const Catalog& c_;
  const Widget* base_;
  std::vector<const Object*> bindings_;
  TextBuilder b_;
};

void FakesWriter::fakeView(const Widget& w) {
  std::string type = "fake" + w.Name;
  std::string recv = "func (fv " + type + ") ";
  b_.Line(0, "type " + type + " struct {");
  b_.Line(1, "*fakeView");
  b_.Line(0, "}");
  b_.Blank();
  auto setter = [&](const Prop& p) {
    b_.Line(0, recv + "Set" + Exported(p.Name) + "(v " + EngineType(c_, p.Type) + ") {");
    b_.Line(1, "fv.set(" + GoQuote(p.Name) + ", v)");
    b_.Line(0, "}");
    b_.Blank();
  };
  if (base_) {
    for (const Prop& p : base_->Props) setter(p);
  }
  for (const Prop& p : w.Props) setter(p);
  if (base_) {
    for (const Method& e : base_->Events) {
      if (!e.Item.empty()) continue;
      b_.Line(0, recv + "Set" + Exported(e.Name) + "(v bool) {");
      b_.Line(1, "fv.set(" + GoQuote(e.Name) + ", v)");
      b_.Line(0, "}");
      b_.Blank();
    }
  }
  for (const Method& m : w.Methods) {
    b_.Line(0, recv + signature(m) + " {");
    b_.Line(1, "fv.called(" + GoQuote(m.Name) + passArgs(m) + ")");
    if (!m.Returns.empty()) b_.Line(1, "return fv.answer(" + GoQuote(m.Name) + ")");
    b_.Line(0, "}");
    b_.Blank();
  }
  if (!w.Children.empty()) {
    b_.Line(0, recv + "Add(child View) {");
    b_.Line(1, "fv.add(child)");
    b_.Line(0, "}");
    b_.Blank();
    b_.Line(0, recv + "Remove(child View) {");
    b_.Line(1, "fv.remove(child)");
    b_.Line(0, "}");
    b_.Blank();
    b_.Line(0, recv + "Clear() {");
    b_.Line(1, "fv.clear()");
    b_.Line(0, "}");
    b_.Blank();
  }
}

void FakesWriter::fakeHost(const Object& o) {
  std::string type = "fake" + Exported(o.Name) + "Host";
  std::string recv = "func (fh *" + type + ") ";
  b_.Line(0, "// " + type + " is ui." + o.Name + " in a test: each method calls the function the test gives.");
  b_.Line(0, "type " + type + " struct {");
  std::vector<std::pair<std::string, std::string>> fields = {{"f", "*fakePlatform"}, {"h", "*Handle"}};
  for (const Method& m : o.Methods) {
    std::string fn = "func(" + EngineArgs(c_, m.Args) + ")";
    if (!m.Returns.empty()) fn += " " + EngineType(c_, m.Returns);
    fields.emplace_back(Exported(m.Name) + "Fn", fn);
  }
  b_.Fields(1, fields);
  b_.Line(0, "}");
  b_.Blank();
  for (const Prop& p : o.Props) {
    b_.Line(0, recv + "Set" + Exported(p.Name) + "(v " + EngineType(c_, p.Type) + ") {");
    b_.Line(1, "fh.f.set(" + GoQuote(o.Name + "." + p.Name) + ", v)");
    b_.Line(0, "}");
    b_.Blank();
  }
  for (const Method& m : o.Methods) {
    std::string fn = "fh." + Exported(m.Name) + "Fn";
    std::string call = fn + "(";
    for (size_t i = 0; i < m.Args.size(); i++) call += (i > 0 ? ", " : "") + m.Args[i].Name;
    call += ")";
    b_.Line(0, recv + signature(m) + " {");
    b_.Line(1, "if " + fn + " == nil {");
    b_.Line(2, "fh.f.unexpected(" + GoQuote(o.Name + "." + m.Name) + ")");
    b_.Line(2, m.Returns.empty() ? "return" : "return \"\"");
    b_.Line(1, "}");
    b_.Line(1, m.Returns.empty() ? call : "return " + call);
    b_.Line(0, "}");
    b_.Blank();
  }
}

std::string FakesWriter::write(std::string_view pkg) {
  for (const Object& o : c_.Objects) {
    if (!o.Engine) bindings_.push_back(&o);
  }
  b_.Banner();
  b_.Line(0, "package " + std::string(pkg));
  b_.Blank();
  for (const Widget& w : c_.Widgets) {
    if (!w.Abstract) fakeView(w);
  }

  b_.Line(0, "func (s *fakeUI) views() Views {");
  b_.Line(1, "return fakeViews{s: s}");
  b_.Line(0, "}");
  b_.Blank();
  b_.Line(0, "type fakeViews struct {");
  b_.Line(1, "s *fakeUI");
  b_.Line(0, "}");
  b_.Blank();
  for (const Widget& w : c_.Widgets) {
    if (w.Abstract) continue;
    b_.Line(0, "func (v fakeViews) New" + w.Name + "(h *Handle) " + w.Name + "View {");
    b_.Line(1, "return fake" + w.Name + "{v.s.make(" + GoQuote(w.Name) + ", h)}");
    b_.Line(0, "}");
    b_.Blank();
  }

  for (const Object* o : bindings_) fakeHost(*o);

  b_.Line(0, "// fakeHosts are the bindings of a fakePlatform, reachable for a test to give their functions.");
  b_.Line(0, "type fakeHosts struct {");
  std::vector<std::pair<std::string, std::string>> fields;
  for (const Object* o : bindings_) fields.emplace_back(o->Name, "*fake" + Exported(o->Name) + "Host");
  if (!fields.empty()) b_.Fields(1, fields);
  b_.Line(0, "}");
  b_.Blank();

  for (const Object* o : bindings_) {
    std::string e = Exported(o->Name);
    b_.Line(0, "func (p *fakePlatform) " + e + "(h *Handle) " + e + "Host {");
    b_.Line(1, "p.hosts." + o->Name + ".h = h");
    b_.Line(1, "return p.hosts." + o->Name);
    b_.Line(0, "}");
    b_.Blank();
  }

  b_.Line(0, "func newFakeHosts(p *fakePlatform) fakeHosts {");
  if (bindings_.empty()) {
    b_.Line(1, "return fakeHosts{}");
  } else {
    b_.Line(1, "return fakeHosts{");
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const Object* o : bindings_) pairs.emplace_back(o->Name, "&fake" + Exported(o->Name) + "Host{f: p},");
    b_.Pairs(2, pairs);
    b_.Line(1, "}");
  }
  b_.Line(0, "}");
  return b_.Take();
}

}  // namespace

std::string Catalog::Fakes(std::string_view pkg) const { return FakesWriter(*this).write(pkg); }

}  // namespace pkg::uicatalog
