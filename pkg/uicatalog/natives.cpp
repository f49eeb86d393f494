// The script natives of the ui namespace (Go, inside the device engine): a
// host-object type per concrete widget and per platform binding, the table
// natives the engine registers, the engine's bindings, the structs a script
// may leave fields out of, and the catalog's piece names. The setter and
// method cases and the value conversions are here too.
#include <algorithm>

#include "pkg/uicatalog/writers.h"

namespace pkg::uicatalog {

namespace {

// A catalog number as a Go constant. A leading zero would make Go read the
// digits as octal (or refuse 08), so the integer part loses its leading
// zeros; asFloat makes it a floating-point constant.
std::string goNumber(std::string_view s, bool asFloat) {
  std::string out;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    if (s[0] == '-') out += '-';
    s.remove_prefix(1);
  }
  while (s.size() > 1 && s[0] == '0' && s[1] >= '0' && s[1] <= '9') s.remove_prefix(1);
  out += s;
  if (asFloat && out.find_first_of(".eE") == std::string::npos) out += ".0";
  return out;
}

// The conversion of step 1; loading is the setter's node expression for a
// loadable list, empty for a method argument.
std::string convert(const Catalog& c, std::string_view type, std::string_view value, std::string_view label,
                    std::string_view loading) {
  TypeExpr x = ParseType(type);
  Kind k = c.KindOf(x.Base);
  std::string l = GoQuote(label);
  std::string v(value);
  std::string opt = x.Optional ? "true" : "false";
  if (!x.List && k == Kind::Struct && c.Fills(x.Base)) {
    return "toStructJSON(" + v + ", " + GoQuote(x.Base) + ", " + l + ")";
  }
  if (x.List && !loading.empty() && Loadable(c, x.Base)) return "toJSON(" + std::string(loading) + ", " + l + ")";
  if (x.List || k == Kind::Struct || k == Kind::Type || x.Base == "any") return "toJSON(" + v + ", " + l + ")";
  if (k == Kind::Widget) return "toView[" + ViewType(c, x.Base) + "](" + v + ", " + l + ", " + opt + ")";
  if (k == Kind::Enum) {
    const Enum* e = c.Enum(x.Base);
    std::string out = (e->Alpha ? "toEnumAlpha(" : "toEnum(") + v + ", " + l + ", " + opt;
    for (const std::string& value : e->Values) out += ", " + GoQuote(value);
    return out + ")";
  }
  if (x.Base == "bool") return "toBool(" + v + ", " + l + ")";
  if (x.Base == "number") return "toNumber(" + v + ", " + l + ")";
  return "toString(" + v + ", " + l + ")";
}

std::string eventList(const std::vector<const Method*>& events) {
  std::string out;
  for (const Method* e : events) out += ", " + GoQuote(e->Name);
  return out;
}

class NativesWriter {
 public:
  explicit NativesWriter(const Catalog& c) : c_(c), base_(c.Base()) {}

  std::string write(std::string_view pkg);

 private:
  void nativeWidget(const Widget& w);
  void nativeObject(const Object& o);
  void nativeSet(int indent, const std::string& label, const Prop& p, const std::string& recv);
  void nativeMethod(int indent, const std::string& owner, const std::string& recv, const Method& m);
  void getField(const std::string& type);
  void natives();
  void objects();
  void structFills();
  void pieces();

  const Catalog& c_;
  const Widget* base_;
  std::vector<const Object*> bindings_;
  TextBuilder b_;
};

void NativesWriter::nativeSet(int indent, const std::string& label, const Prop& p, const std::string& recv) {
  std::string conv = convert(c_, p.Type, "v", label, "o.loading(" + GoQuote(p.Name) + ", v)");
  b_.Line(indent, "case " + GoQuote(p.Name) + ":");
  b_.Line(indent + 1, "x, err := " + conv);
  b_.Line(indent + 1, "if err != nil {");
  b_.Line(indent + 2, "return err");
  b_.Line(indent + 1, "}");
  b_.Line(indent + 1, recv + ".Set" + Exported(p.Name) + "(" + (p.Words ? "o.e.words(x)" : "x") + ")");
  b_.Line(indent + 1, "return o.keep(" + GoQuote(p.Name) + ", v)");
}

void NativesWriter::nativeMethod(int indent, const std::string& owner, const std::string& recv, const Method& m) {
  std::span<const Arg> args = m.ScriptArgs();
  const Arg* answer = m.Answer();
  std::string whole = owner + "." + m.Name;
  int in = indent + 1;
  b_.Line(indent, "case " + GoQuote(m.Name) + ":");
  b_.Line(in, "return vesk.NativeMethod{Fn: func(args []vesk.Value, vm *vesk.VM) (vesk.Value, error) {");
  b_.Line(in + 1, "if len(args) != " + std::to_string(args.size()) + " {");
  b_.Line(in + 2, "return vesk.NullValue, fmt.Errorf(" +
                      GoQuote("ui." + whole + " takes " + std::to_string(args.size()) + " arguments, got %d") +
                      ", len(args))");
  b_.Line(in + 1, "}");
  std::string call = recv + "." + Exported(m.Name) + "(";
  for (size_t i = 0; i < args.size(); i++) {
    std::string a = "a" + std::to_string(i);
    std::string value = "args[" + std::to_string(i) + "]";
    std::string label = whole + "(" + args[i].Name + ")";
    std::string conv = args[i].Type == "callback" ? "o.callback(" + value + ", " + GoQuote(label) + ")"
                                                  : convert(c_, args[i].Type, value, label, "");
    b_.Line(in + 1, a + ", err := " + conv);
    b_.Line(in + 1, "if err != nil {");
    b_.Line(in + 2, "return vesk.NullValue, err");
    b_.Line(in + 1, "}");
    call += (i > 0 ? ", " : "") + a;
  }
  if (answer) {
    b_.Line(in + 1, "p := vesk.NewPromise(vm)");
    b_.Line(in + 1, "cb := o.answer(p, " + GoQuote(whole) + ", " + (answer->Status ? "true" : "false") + ")");
    call += (args.empty() ? "" : ", ") + std::string("cb");
  }
  call += ")";
  b_.Line(in + 1, "if err := o.e.calling(" + GoQuote(owner) + ", " + GoQuote(m.Name) + ", args); err != nil {");
  b_.Line(in + 2, "return vesk.NullValue, err");
  b_.Line(in + 1, "}");
  if (answer) {
    b_.Line(in + 1, call);
    b_.Line(in + 1, "return vesk.NewObject(p), nil");
  } else if (!m.Returns.empty()) {
    b_.Line(in + 1, "return o.fromJSON(" + call + ", " + GoQuote(whole) + ")");
  } else {
    b_.Line(in + 1, call);
    b_.Line(in + 1, "return vesk.NullValue, nil");
  }
  b_.Line(in, "}}");
}

void NativesWriter::getField(const std::string& type) {
  b_.Line(0, "func (o *" + type + ") GetField(name string, vm *vesk.VM) (vesk.Value, error) {");
  b_.Line(1, "return o.get(name)");
  b_.Line(0, "}");
  b_.Blank();
}

void NativesWriter::nativeWidget(const Widget& w) {
  std::string type = "ui" + w.Name;
  std::vector<const Prop*> props;
  std::vector<const Method*> events;
  if (base_) {
    for (const Prop& p : base_->Props) props.push_back(&p);
    for (const Method& e : base_->Events) events.push_back(&e);
  }
  for (const Prop& p : w.Props) props.push_back(&p);
  for (const Method& e : w.Events) events.push_back(&e);

  b_.Line(0, "// " + type + " is a " + w.Name + " as a script holds it: the platform's native object, what");
  b_.Line(0, "// the script set, and its handlers.");
  b_.Line(0, "type " + type + " struct {");
  b_.Line(1, "node");
  b_.Line(1, "view " + w.Name + "View");
  b_.Line(0, "}");
  b_.Blank();
  b_.Line(0, "func (o *" + type + ") viewOf() View {");
  b_.Line(1, "return o.view");
  b_.Line(0, "}");
  b_.Blank();

  b_.Line(0, "// new" + w.Name + " makes a " + w.Name + " and sets what it was created with (initialize).");
  b_.Line(0, "func (e *Engine) new" + w.Name + "(args []vesk.Value, vm *vesk.VM) (vesk.Value, error) {");
  b_.Line(1, "o := &" + type + "{node: newNode(e, " + GoQuote(w.Name) + eventList(events) + ")}");
  b_.Line(1, "o.self = o");
  for (const Method* e : events) {
    if (!e->Item.empty()) b_.Line(1, "o.items[" + GoQuote(e->Name) + "] = " + GoQuote(e->Item));
    if (!e->Loads.empty()) b_.Line(1, "o.loads[" + GoQuote(e->Name) + "] = " + GoQuote(e->Loads));
    if (!e->Keeps.empty()) b_.Line(1, "o.keeps[" + GoQuote(e->Name) + "] = " + GoQuote(e->Keeps));
  }
  b_.Line(1, "o.view = e.views.New" + w.Name + "(o.handle())");
  b_.Line(1, "v := vesk.NewObject(o)");
  for (const Prop* p : props) {
    if (p->Default.empty()) {
      b_.Line(1, "o.start(" + GoQuote(p->Name) + ", " + EngineZero(c_, *p) + ")");
      continue;
    }
    b_.Line(1, "if err := o.SetField(" + GoQuote(p->Name) + ", " + EngineLiteral(*p) + ", nil); err != nil {");
    b_.Line(2, "return vesk.NullValue, err");
    b_.Line(1, "}");
  }
  b_.Line(1, std::string("if err := initialize(o, &o.node, ") + (w.Children.empty() ? "nil" : "o.view") +
                 ", args, vm); err != nil {");
  b_.Line(2, "return vesk.NullValue, err");
  b_.Line(1, "}");
  b_.Line(1, "return v, nil");
  b_.Line(0, "}");
  b_.Blank();

  b_.Line(0, "func (o *" + type + ") GetMethod(name string) vesk.NativeMethod {");
  if (!w.Methods.empty()) {
    b_.Line(1, "switch name {");
    for (const Method& m : w.Methods) nativeMethod(1, w.Name, "o.view", m);
    b_.Line(1, "}");
  }
  b_.Line(1, w.Children.empty() ? "return vesk.NativeMethod{}" : "return o.kidsMethod(name, o.view)");
  b_.Line(0, "}");
  b_.Blank();
  getField(type);

  b_.Line(0, "func (o *" + type + ") SetField(name string, v vesk.Value, vm *vesk.VM) error {");
  size_t baseEvents = base_ ? base_->Events.size() : 0;
  bool any = !props.empty();
  for (const Method* e : events) any = any || e->Item.empty();
  if (any) {
    b_.Line(1, "switch name {");
    for (const Prop* p : props) nativeSet(1, w.Name + "." + p->Name, *p, "o.view");
    for (size_t i = 0; i < events.size(); i++) {
      const Method* e = events[i];
      if (!e->Item.empty()) continue;
      b_.Line(1, "case " + GoQuote(e->Name) + ":");
      if (i >= baseEvents) {
        b_.Line(2, "return o.setHandler(" + GoQuote(e->Name) + ", v)");
        continue;
      }
      b_.Line(2, "if err := o.setHandler(" + GoQuote(e->Name) + ", v); err != nil {");
      b_.Line(3, "return err");
      b_.Line(2, "}");
      b_.Line(2, "o.view.Set" + Exported(e->Name) + "(v.Type() != vesk.Null && v.Type() != vesk.Undefined)");
      b_.Line(2, "return nil");
    }
    b_.Line(1, "}");
  }
  b_.Line(1, "return fmt.Errorf(" + GoQuote("a " + w.Name + " has no %s") + ", name)");
  b_.Line(0, "}");
  b_.Blank();
}

void NativesWriter::nativeObject(const Object& o) {
  std::string e = Exported(o.Name);
  std::string type = "ui" + e;
  b_.Line(0, "// " + type + " is ui." + o.Name + ": its methods call the platform's.");
  b_.Line(0, "type " + type + " struct {");
  b_.Line(1, "node");
  b_.Line(1, "host " + e + "Host");
  b_.Line(0, "}");
  b_.Blank();

  b_.Line(0, "func (o *" + type + ") GetMethod(name string) vesk.NativeMethod {");
  if (!o.Methods.empty()) {
    b_.Line(1, "switch name {");
    for (const Method& m : o.Methods) nativeMethod(1, o.Name, "o.host", m);
    b_.Line(1, "}");
  }
  b_.Line(1, "return vesk.NativeMethod{}");
  b_.Line(0, "}");
  b_.Blank();
  getField(type);

  b_.Line(0, "func (o *" + type + ") SetField(name string, v vesk.Value, vm *vesk.VM) error {");
  if (!o.Props.empty() || !o.Events.empty()) {
    b_.Line(1, "switch name {");
    for (const Prop& p : o.Props) nativeSet(1, "ui." + o.Name + "." + p.Name, p, "o.host");
    for (const Method& ev : o.Events) {
      b_.Line(1, "case " + GoQuote(ev.Name) + ":");
      b_.Line(2, "return o.setHandler(" + GoQuote(ev.Name) + ", v)");
    }
    b_.Line(1, "}");
  }
  b_.Line(1, "return fmt.Errorf(" + GoQuote("ui." + o.Name + " has no %s") + ", name)");
  b_.Line(0, "}");
  b_.Blank();
}

void NativesWriter::natives() {
  b_.Line(0, "// natives are the catalog's constructors and objects, registered once for every engine.");
  b_.Line(0, "var natives = []vesk.NativeFunction{");
  auto function = [&](const std::string& answer) {
    b_.Line(2, "Function: func(this vesk.Value, args []vesk.Value, vm *vesk.VM) (vesk.Value, error) {");
    b_.Line(3, "e, err := engineOf(vm)");
    b_.Line(3, "if err != nil {");
    b_.Line(4, "return vesk.NullValue, err");
    b_.Line(3, "}");
    b_.Line(3, "return " + answer);
    b_.Line(2, "},");
  };
  for (const Widget& w : c_.Widgets) {
    if (w.Abstract) continue;
    b_.Line(1, "{");
    b_.Pairs(2, {{"Name", GoQuote("ui." + w.Name) + ","}, {"Arguments", "-1,"}});
    function("e.new" + w.Name + "(args, vm)");
    b_.Line(1, "},");
  }
  for (const Object* o : bindings_) {
    b_.Line(1, "{");
    b_.Pairs(2, {{"Name", GoQuote("->ui." + o->Name) + ","}});
    function("vesk.NewObject(e.objects." + o->Name + "), nil");
    b_.Line(1, "},");
  }
  b_.Line(0, "}");
  b_.Blank();
}

void NativesWriter::objects() {
  b_.Line(0, "// objects are the engine's bindings, made once from the platform.");
  b_.Line(0, "type objects struct {");
  std::vector<std::pair<std::string, std::string>> fields;
  for (const Object* o : bindings_) fields.emplace_back(o->Name, "*ui" + Exported(o->Name));
  if (!fields.empty()) b_.Fields(1, fields);
  b_.Line(0, "}");
  b_.Blank();
  b_.Line(0, "func (e *Engine) makeObjects() {");
  for (const Object* o : bindings_) {
    std::string field = "e.objects." + o->Name;
    std::vector<const Method*> events;
    for (const Method& ev : o->Events) events.push_back(&ev);
    b_.Line(1, field + " = &ui" + Exported(o->Name) + "{node: newNode(e, " + GoQuote(o->Name) + eventList(events) + ")}");
    b_.Line(1, field + ".host = e.platform." + Exported(o->Name) + "(" + field + ".handle())");
    for (const Prop& p : o->Props) b_.Line(1, field + ".start(" + GoQuote(p.Name) + ", " + EngineZero(c_, p) + ")");
  }
  b_.Line(0, "}");
  b_.Blank();
}

void NativesWriter::structFills() {
  b_.Line(0, "// structFills are the structs whose fields a script may leave out, filled in before the");
  b_.Line(0, "// platform reads them: a field's default, or the struct a field holds.");
  std::vector<const Struct*> filling;
  for (const Struct& s : c_.Structs) {
    if (c_.Fills(s.Name)) filling.push_back(&s);
  }
  if (filling.empty()) {
    b_.Line(0, "var structFills = map[string][]fieldFill{}");
    return;
  }
  b_.Line(0, "var structFills = map[string][]fieldFill{");
  for (const Struct* s : filling) {
    b_.Line(1, GoQuote(s->Name) + ": {");
    for (const Field& f : s->Fields) {
      TypeExpr x = ParseType(f.Type);
      std::string name = GoQuote(f.Name);
      if (!f.Default.empty()) {
        std::string zero;
        if (x.Base == "bool") {
          zero = f.Default;
        } else if (x.Base == "number") {
          zero = goNumber(f.Default, true);
        } else {
          zero = GoQuote(f.Default);
        }
        b_.Line(2, "{name: " + name + ", zero: " + zero + "},");
      } else if (!x.List && c_.KindOf(x.Base) == Kind::Struct && c_.Fills(x.Base)) {
        b_.Line(2, "{name: " + name + ", of: " + GoQuote(x.Base) + "},");
      }
    }
    b_.Line(1, "},");
  }
  b_.Line(0, "}");
}

void NativesWriter::pieces() {
  b_.Blank();
  b_.Line(0, "// catalogPieces are the pieces of the catalog this engine has, what ui.has answers yes to.");
  std::vector<std::string> names = c_.Names();
  names.erase(std::unique(names.begin(), names.end()), names.end());
  if (names.empty()) {
    b_.Line(0, "var catalogPieces = map[string]bool{}");
    return;
  }
  b_.Line(0, "var catalogPieces = map[string]bool{");
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const std::string& n : names) pairs.emplace_back(GoQuote(n), "true,");
  b_.Pairs(1, pairs);
  b_.Line(0, "}");
}

std::string NativesWriter::write(std::string_view pkg) {
  for (const Object& o : c_.Objects) {
    if (!o.Engine) bindings_.push_back(&o);
  }
  b_.Banner();
  b_.Line(0, "package " + std::string(pkg));
  b_.Blank();
  b_.Line(0, "import (");
  b_.Line(1, "\"fmt\"");
  b_.Blank();
  b_.Line(1, "\"vok/vesk\"");
  b_.Line(0, ")");
  b_.Blank();
  for (const Widget& w : c_.Widgets) {
    if (!w.Abstract) nativeWidget(w);
  }
  for (const Object* o : bindings_) nativeObject(*o);
  natives();
  objects();
  structFills();
  pieces();
  return b_.Take();
}

}  // namespace

bool Loadable(const Catalog& c, std::string_view base) {
  const Struct* s = c.Struct(base);
  if (!s) return false;
  for (const Field& f : s->Fields) {
    if (f.Name == "loading") return true;
  }
  return false;
}

std::string ConvertArg(const Catalog& c, std::string_view type, std::string_view value, std::string_view label) {
  return convert(c, type, value, label, "");
}

std::string EngineLiteral(const Prop& p) {
  TypeExpr x = ParseType(p.Type);
  if (x.Base == "bool") return "vesk.NewBool(" + p.Default + ")";
  if (x.Base == "number") return "vesk.NewFloat(" + goNumber(p.Default, false) + ")";
  return "vesk.NewString(" + GoQuote(p.Default) + ")";
}

std::string EngineZero(const Catalog& c, const Prop& p) {
  TypeExpr x = ParseType(p.Type);
  if (x.List) return "vesk.NewArray(0)";
  if (x.Base == "bool") return "vesk.NewBool(false)";
  if (x.Base == "number") return "vesk.NewFloat(0)";
  Kind k = c.KindOf(x.Base);
  if (k == Kind::Widget || k == Kind::Struct || k == Kind::Type || x.Base == "any") return "vesk.NullValue";
  return "vesk.NewString(\"\")";
}

std::string Catalog::Natives(std::string_view pkg) const { return NativesWriter(*this).write(pkg); }

}  // namespace pkg::uicatalog
