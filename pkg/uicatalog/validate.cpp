#include "pkg/uicatalog/validate.h"

#include <charconv>
#include <cmath>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "vesk/text/gofmt.h"

namespace pkg::uicatalog {

namespace {

using vesk::Error;
using vesk::errorx::Errorf;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isName(std::string_view s) {
  if (s.empty() || isDigit(s[0])) return false;
  for (char c : s) {
    if (!isDigit(c) && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z')) return false;
  }
  return true;
}

// Keywords on some platform a member may not be named.
bool isReserved(std::string_view s) {
  static const std::unordered_set<std::string_view> words = {
      "break",   "case",      "chan",     "const",     "continue", "default",   "defer",  "else",
      "fallthrough", "for",   "func",     "go",        "goto",     "if",        "import", "interface",
      "map",     "package",   "range",    "return",    "select",   "struct",    "switch", "type",
      "var",     "class",     "new",      "this",      "self",     "function",  "let",    "in",
      "is",      "as",        "fun",      "val",       "object",   "protocol",  "extension", "enum",
      "static",  "public",    "private",  "internal",  "operator", "throw",     "throws", "try",
      "catch",   "while",     "do",       "null",      "nil",      "true",      "false",  "super",
      "typealias", "when"};
  return words.contains(s);
}

class Validator {
 public:
  explicit Validator(const Catalog& c) : c_(c) {}

  Error run();

 private:
  Error pieceName(std::string_view kind, const std::string& name);
  Error member(const std::string& place, const std::string& name);
  template <class T, class F>
  Error unique(const std::string& place, const std::vector<T>& list, F nameOf);
  Error checkType(const std::string& place, std::string_view t);
  Error checkDefault(const std::string& place, std::string_view t, const std::string& def);
  Error fields(const std::string& place, const std::vector<Field>& fs);
  Error props(const std::string& place, const std::vector<Prop>& ps);
  Error methods(const std::string& place, const std::vector<Method>& ms, bool events);
  Error args(const std::string& place, const std::vector<Arg>& as);
  Error answerShape(const std::string& place, bool events, const Method& m);
  Error keptEvents(const std::string& place, const Widget& w);
  Error itemEvents(const std::string& place, const Widget& w);
  bool isItem(std::string_view structName) const;
  Error answersData(const std::string& place, const std::vector<Method>& ms);
  Error widget(const Widget& w);
  Error object(const Object& o);

  // The last visible property of that name: the base's, then the widget's.
  const Prop* visibleProp(const Widget& w, std::string_view name) const;

  // Indexes of the pieces by name, built once the piece names are known to
  // be unique, so that checking stays linear in the catalog's size. They
  // answer as Catalog's KindOf, Enum, Struct and Widget would.
  void index();
  Kind kindOf(std::string_view base) const;
  template <class T>
  static const T* find(const std::unordered_map<std::string_view, const T*>& m, std::string_view name) {
    auto it = m.find(name);
    return it == m.end() ? nullptr : it->second;
  }

  const Catalog& c_;
  std::unordered_map<std::string_view, Kind> kinds_;
  std::unordered_map<std::string_view, const Enum*> enums_;
  std::unordered_map<std::string_view, const Struct*> structs_;
  std::unordered_map<std::string_view, const Widget*> widgets_;
  std::unordered_set<std::string_view> baseProps_, baseEvents_;
  const Widget* base_ = nullptr;
  std::map<std::string, std::string_view, std::less<>> used_;  // piece name -> kind word
};

Error Validator::pieceName(std::string_view kind, const std::string& name) {
  if (!isName(name)) return Errorf("%s %q: a name is letters and digits", kind, name);
  auto [it, fresh] = used_.emplace(name, kind);
  if (!fresh) return Errorf("%s %q: the name is already a %s", kind, name, it->second);
  return {};
}

Error Validator::member(const std::string& place, const std::string& name) {
  if (!isName(name)) return Errorf("%s: %q is not a name: letters and digits", place, name);
  if (isReserved(name)) return Errorf("%s: %q is a reserved word on some platform", place, name);
  return {};
}

template <class T, class F>
Error Validator::unique(const std::string& place, const std::vector<T>& list, F nameOf) {
  std::unordered_set<std::string_view> seen;
  for (const T& x : list) {
    std::string_view n = nameOf(x);
    if (!seen.insert(n).second) return Errorf("%s: %q twice", place, n);
  }
  return {};
}

auto byName = [](const auto& x) -> std::string_view { return x.Name; };

Error Validator::checkType(const std::string& place, std::string_view t) {
  if (t.empty()) return Errorf("%s has no type", place);
  TypeExpr x = ParseType(t);
  if (x.Base == "action") return Errorf("%s: an action is only a struct's onTap", place);
  if (kindOf(x.Base) == Kind::Unknown) return Errorf("%s: unknown type %q", place, x.Base);
  return {};
}

Error Validator::checkDefault(const std::string& place, std::string_view t, const std::string& def) {
  TypeExpr x = ParseType(t);
  if (x.List || x.Optional) return Errorf("%s: a list or an optional value has no default", place);
  if (x.Base == "bool") {
    if (def != "true" && def != "false") return Errorf("%s: default %q is not a bool", place, def);
    return {};
  }
  if (x.Base == "number") {
    if (!isNumber(def)) return Errorf("%s: default %q is not a number", place, def);
    return {};
  }
  if (x.Base == "string") return {};
  if (const Enum* e = find(enums_, x.Base)) {
    for (const auto& v : e->Values) {
      if (v == def) return {};
    }
    return Errorf("%s: default %q is not a %s", place, def, x.Base);
  }
  return Errorf("%s: a %s takes no default", place, x.Base);
}

Error Validator::fields(const std::string& place, const std::vector<Field>& fs) {
  for (const Field& f : fs) {
    if (Error err = member(place, f.Name)) return err;
    std::string at = place + "." + f.Name;
    TypeExpr x = ParseType(f.Type);
    if (x.Base == "action") {
      if (x.List || f.Name != "onTap") return Errorf("%s: an action is one, and its field is onTap", at);
      continue;
    }
    if (Error err = checkType(at, f.Type)) return err;
    if (!f.Default.empty()) {
      if (Error err = checkDefault(at, f.Type, f.Default)) return err;
    }
  }
  return unique(place, fs, byName);
}

Error Validator::props(const std::string& place, const std::vector<Prop>& ps) {
  for (const Prop& p : ps) {
    if (Error err = member(place, p.Name)) return err;
    std::string at = place + "." + p.Name;
    if (Error err = checkType(at, p.Type)) return err;
    if (!p.Default.empty()) {
      if (Error err = checkDefault(at, p.Type, p.Default)) return err;
    }
  }
  return unique(place, ps, byName);
}

Error Validator::methods(const std::string& place, const std::vector<Method>& ms, bool events) {
  for (const Method& m : ms) {
    if (Error err = member(place, m.Name)) return err;
    std::string at = place + "." + m.Name;
    if (events && place != "entry" && !m.Name.starts_with("on")) {
      return Errorf("%s: an event's name starts with on", at);
    }
    if (events && !m.Returns.empty()) return Errorf("%s: an event returns nothing", at);
    if (!m.Returns.empty()) {
      if (Error err = checkType(at, m.Returns)) return err;
    }
    if (Error err = args(at, m.Args)) return err;
    if (Error err = answerShape(at, events, m)) return err;
  }
  return unique(place, ms, byName);
}

Error Validator::args(const std::string& place, const std::vector<Arg>& as) {
  for (const Arg& a : as) {
    if (Error err = member(place, a.Name)) return err;
    std::string at = place + "(" + a.Name + ")";
    if (a.Calls()) {
      if (Error err = args(at, a.Args)) return err;
      continue;
    }
    if (!a.Args.empty()) return Errorf("%s: only a callback or an answer has arguments of its own", at);
    if (Error err = checkType(at, a.Type)) return err;
  }
  return unique(place, as, byName);
}

Error Validator::answerShape(const std::string& place, bool events, const Method& m) {
  for (size_t i = 0; i < m.Args.size(); i++) {
    const Arg& a = m.Args[i];
    if (a.Type != "answer") {
      if (a.Status) return Errorf("%s(%s): only an answer has a status", place, a.Name);
      continue;
    }
    if (events) return Errorf("%s(%s): an event has no answer", place, a.Name);
    if (i + 1 != m.Args.size()) return Errorf("%s(%s): an answer is the last argument", place, a.Name);
    if (!m.Returns.empty()) return Errorf("%s: a method with an answer returns nothing else", place);
    size_t values = a.Args.size();
    if (a.Status) {
      if (a.Args.empty() || a.Args[0].Type != "number") {
        return Errorf("%s(%s): an answer with a status has it first, a number", place, a.Name);
      }
      values--;
    }
    if (values > 1) return Errorf("%s(%s): an answer is one value", place, a.Name);
  }
  return {};
}

const Prop* Validator::visibleProp(const Widget& w, std::string_view name) const {
  for (auto it = w.Props.rbegin(); it != w.Props.rend(); ++it) {
    if (it->Name == name) return &*it;
  }
  if (base_ && base_ != &w) {
    for (auto it = base_->Props.rbegin(); it != base_->Props.rend(); ++it) {
      if (it->Name == name) return &*it;
    }
  }
  return nullptr;
}

Error Validator::keptEvents(const std::string& place, const Widget& w) {
  for (const Method& e : w.Events) {
    if (e.Keeps.empty()) continue;
    std::string at = place + "." + e.Name;
    const Prop* p = visibleProp(w, e.Keeps);
    if (!p) return Errorf("%s: %q is not a property of it", at, e.Keeps);
    if (e.Args.empty() || e.Args[0].Type != p->Type) {
      return Errorf("%s: its first argument is not a %s, as %s is", at, p->Type, e.Keeps);
    }
  }
  return {};
}

Error Validator::itemEvents(const std::string& place, const Widget& w) {
  for (const Method& e : w.Events) {
    if (e.Item.empty()) continue;
    std::string at = place + "." + e.Name;
    if (e.Args.size() != 1 || e.Args[0].Name != "id" || e.Args[0].Type != "string") {
      return Errorf("%s: an item's event takes the id alone", at);
    }
    const Prop* p = visibleProp(w, e.Item);
    if (!p) return Errorf("%s: %q is not a property of it", at, e.Item);
    TypeExpr x = ParseType(p->Type);
    if (!x.List || kindOf(x.Base) != Kind::Struct) return Errorf("%s: %s is not a list of items", at, e.Item);
    if (!isItem(x.Base)) return Errorf("%s: a %s has no id and onTap", at, x.Base);
  }
  return {};
}

bool Validator::isItem(std::string_view structName) const {
  const Struct* s = find(structs_, structName);
  if (!s) return false;
  bool id = false, onTap = false;
  for (const Field& f : s->Fields) {
    if (f.Name == "id" && f.Type == "string") id = true;
    if (f.Name == "onTap" && ParseType(f.Type).Base == "action") onTap = true;
  }
  return id && onTap;
}

Error Validator::answersData(const std::string& place, const std::vector<Method>& ms) {
  for (const Method& m : ms) {
    if (m.Returns.empty()) continue;
    TypeExpr x = ParseType(m.Returns);
    if (x.List || x.Base == "any") continue;
    Kind k = kindOf(x.Base);
    if (k == Kind::Struct || k == Kind::Type) continue;
    return Errorf("%s.%s: the platform answers data (a struct, a list or any), not %s", place, m.Name, m.Returns);
  }
  return {};
}

Error Validator::widget(const Widget& w) {
  std::string place = "widget " + w.Name;
  if (!w.Children.empty() && !find(widgets_, w.Children)) {
    return Errorf("%s: its children %q are not a widget", place, w.Children);
  }
  if (Error err = props(place, w.Props)) return err;
  if (Error err = methods(place, w.Events, true)) return err;
  if (Error err = keptEvents(place, w)) return err;
  if (Error err = itemEvents(place, w)) return err;
  if (Error err = methods(place, w.Methods, false)) return err;
  if (Error err = answersData(place, w.Methods)) return err;
  if (!base_ || base_ == &w) return {};
  for (const Prop& p : w.Props) {
    if (baseProps_.contains(p.Name)) return Errorf("%s.%s: every widget has it already, from %s", place, p.Name, base_->Name);
  }
  for (const Method& e : w.Events) {
    if (baseEvents_.contains(e.Name)) return Errorf("%s.%s: every widget has it already, from %s", place, e.Name, base_->Name);
  }
  return {};
}

Error Validator::object(const Object& o) {
  std::string place = "object " + o.Name;
  if (Error err = props(place, o.Props)) return err;
  if (Error err = methods(place, o.Methods, false)) return err;
  if (Error err = methods(place, o.Events, true)) return err;
  for (const Method& e : o.Events) {
    if (!e.Item.empty()) return Errorf("%s.%s: only a widget's event names an item", place, e.Name);
    if (!e.Keeps.empty()) return Errorf("%s.%s: only a widget's event keeps a property", place, e.Name);
  }
  if (!o.Engine) return answersData(place, o.Methods);
  return {};
}

void Validator::index() {
  for (const Enum& x : c_.Enums) kinds_.emplace(x.Name, Kind::Enum), enums_.emplace(x.Name, &x);
  for (const Alias& x : c_.Aliases) kinds_.emplace(x.Name, Kind::Alias);
  for (const Struct& x : c_.Structs) kinds_.emplace(x.Name, Kind::Struct), structs_.emplace(x.Name, &x);
  for (const Type& x : c_.Types) kinds_.emplace(x.Name, Kind::Type);
  for (const Widget& x : c_.Widgets) kinds_.emplace(x.Name, Kind::Widget), widgets_.emplace(x.Name, &x);
  for (const Prop& p : base_->Props) baseProps_.insert(p.Name);
  for (const Method& e : base_->Events) baseEvents_.insert(e.Name);
}

Kind Validator::kindOf(std::string_view base) const {
  if (isPrimitive(base)) return Kind::Primitive;
  auto it = kinds_.find(base);
  return it == kinds_.end() ? Kind::Unknown : it->second;
}

Error Validator::run() {
  if (c_.Version < 1) return vesk::errorx::New("the catalog needs a version");
  for (const Enum& e : c_.Enums) {
    if (Error err = pieceName("enum", e.Name)) return err;
    if (e.Values.empty()) return Errorf("enum %s has no values", e.Name);
    if (Error err = unique("enum " + e.Name, e.Values, [](const std::string& v) -> std::string_view { return v; })) {
      return err;
    }
    for (const auto& v : e.Values) {
      if (!isName(v)) return Errorf("enum %s: value %q is letters and digits", e.Name, v);
    }
  }
  for (const Alias& a : c_.Aliases) {
    if (Error err = pieceName("alias", a.Name)) return err;
    if (a.Type != "string") return Errorf("alias %s: an alias is of string, not %q", a.Name, a.Type);
  }
  for (const Struct& s : c_.Structs) {
    if (Error err = pieceName("struct", s.Name)) return err;
  }
  for (const Type& t : c_.Types) {
    if (Error err = pieceName("type", t.Name)) return err;
  }
  int64_t abstract = 0;
  for (const Widget& w : c_.Widgets) {
    if (Error err = pieceName("widget", w.Name)) return err;
    if (w.Abstract) abstract++;
  }
  if (abstract != 1) return Errorf("the catalog needs exactly one abstract widget, the base; it has %d", abstract);
  base_ = c_.Base();
  for (const Object& o : c_.Objects) {
    if (Error err = pieceName("object", o.Name)) return err;
  }
  index();
  for (const Struct& s : c_.Structs) {
    if (Error err = fields("struct " + s.Name, s.Fields)) return err;
  }
  for (const Type& t : c_.Types) {
    std::string place = "type " + t.Name;
    if (Error err = fields(place, t.Fields)) return err;
    for (const Field& f : t.Fields) {
      if (!f.Default.empty()) return Errorf("type %s.%s: only a struct's field has a default", t.Name, f.Name);
    }
    if (Error err = methods(place, t.Methods, false)) return err;
    if (t.New) {
      if (Error err = args(place + " new", t.New->Args)) return err;
    }
  }
  for (const Widget& w : c_.Widgets) {
    if (Error err = widget(w)) return err;
  }
  for (const Object& o : c_.Objects) {
    if (Error err = object(o)) return err;
  }
  if (c_.Entries.size() != 1) {
    return Errorf("the catalog names exactly one entry, the script's; it has %d", static_cast<int64_t>(c_.Entries.size()));
  }
  return methods("entry", c_.Entries, true);
}

}  // namespace

bool isNumber(std::string_view s) {
  std::string_view body = s;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  size_t i = 0;
  size_t intDigits = 0, fracDigits = 0;
  while (i < body.size() && isDigit(body[i])) i++, intDigits++;
  if (i < body.size() && body[i] == '.') {
    i++;
    while (i < body.size() && isDigit(body[i])) i++, fracDigits++;
  }
  if (intDigits + fracDigits == 0) return false;
  const size_t mantissaEnd = i;
  int64_t exp = 0;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    i++;
    bool neg = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) neg = body[i++] == '-';
    size_t start = i;
    while (i < body.size() && isDigit(body[i])) {
      if (exp < 100000) exp = exp * 10 + (body[i] - '0');
      i++;
    }
    if (i == start) return false;
    if (neg) exp = -exp;
  }
  if (i != body.size()) return false;

  // from_chars takes no '+'; it reads the sign-less body and the sign is
  // irrelevant to range and finiteness.
  double v = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  if (end != body.data() + body.size()) return false;
  if (ec == std::errc::result_out_of_range) {
    // Overflow is refused; a value too small for a double reads as zero.
    std::string_view m = body.substr(0, mantissaEnd);
    int64_t lead = -1;  // decimal exponent of the first significant digit
    int64_t pos = static_cast<int64_t>(intDigits);
    for (char ch : m) {
      if (ch == '.') continue;
      pos--;
      if (ch != '0') {
        lead = pos;
        break;
      }
    }
    return lead + exp < 0;
  }
  if (ec != std::errc()) return false;
  return std::isfinite(v);
}

vesk::Error validate(const Catalog& c) { return Validator(c).run(); }

}  // namespace pkg::uicatalog
