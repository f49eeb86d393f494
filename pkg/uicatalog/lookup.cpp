// Lookups of a parsed catalog: linear scans in document order (a catalog
// holds a few hundred pieces and never changes).
#include <algorithm>
#include <unordered_set>

#include "pkg/uicatalog/catalog.h"
#include "pkg/uicatalog/validate.h"

namespace pkg::uicatalog {

namespace {

template <class T>
const T* findByName(const std::vector<T>& list, std::string_view name) {
  for (const T& x : list) {
    if (x.Name == name) return &x;
  }
  return nullptr;
}

}  // namespace

bool isPrimitive(std::string_view s) {
  return s == "string" || s == "bool" || s == "number" || s == "any" || s == "action";
}

const Arg* Arg::Value() const {
  size_t at = Status ? 1 : 0;
  return at < Args.size() ? &Args[at] : nullptr;
}

const Arg* Method::Answer() const {
  if (Args.empty() || Args.back().Type != "answer") return nullptr;
  return &Args.back();
}

std::span<const Arg> Method::ScriptArgs() const {
  std::span<const Arg> all(Args);
  return Answer() ? all.first(all.size() - 1) : all;
}

Kind Catalog::KindOf(std::string_view base) const {
  if (isPrimitive(base)) return Kind::Primitive;
  if (findByName(Enums, base)) return Kind::Enum;
  if (findByName(Aliases, base)) return Kind::Alias;
  if (findByName(Structs, base)) return Kind::Struct;
  if (findByName(Types, base)) return Kind::Type;
  if (findByName(Widgets, base)) return Kind::Widget;
  return Kind::Unknown;
}

const uicatalog::Widget* Catalog::Widget(std::string_view name) const { return findByName(Widgets, name); }
const uicatalog::Struct* Catalog::Struct(std::string_view name) const { return findByName(Structs, name); }
const uicatalog::Enum* Catalog::Enum(std::string_view name) const { return findByName(Enums, name); }

const uicatalog::Widget* Catalog::Base() const {
  for (const auto& w : Widgets) {
    if (w.Abstract) return &w;
  }
  return nullptr;
}

namespace {

// A struct already under examination counts as not filling, so structs that
// hold one another end the walk.
bool fills(const Catalog& c, std::string_view name, std::unordered_set<std::string_view>& open) {
  const Struct* s = c.Struct(name);
  if (!s || !open.insert(s->Name).second) return false;
  for (const Field& f : s->Fields) {
    if (!f.Default.empty()) return true;
    TypeExpr x = ParseType(f.Type);
    if (x.List || x.Base == s->Name) continue;
    if (c.KindOf(x.Base) == Kind::Struct && fills(c, x.Base, open)) return true;
  }
  open.erase(s->Name);
  return false;
}

void addMembers(std::vector<std::string>& out, const std::string& piece, const std::vector<Method>& events,
                const std::vector<Prop>& props, const std::vector<Method>& methods) {
  out.push_back(piece);
  for (const auto& e : events) {
    if (e.Item.empty()) out.push_back(piece + "." + e.Name);
  }
  for (const auto& p : props) out.push_back(piece + "." + p.Name);
  for (const auto& m : methods) out.push_back(piece + "." + m.Name);
}

}  // namespace

bool Catalog::Fills(std::string_view structName) const {
  std::unordered_set<std::string_view> open;
  return fills(*this, structName, open);
}

std::vector<std::string> Catalog::Names() const {
  std::vector<std::string> out;
  for (const auto& e : Enums) {
    out.push_back(e.Name);
    for (const auto& v : e.Values) out.push_back(e.Name + "." + v);
  }
  for (const auto& s : Structs) {
    out.push_back(s.Name);
    for (const auto& f : s.Fields) out.push_back(s.Name + "." + f.Name);
  }
  for (const auto& t : Types) {
    out.push_back(t.Name);
    for (const auto& f : t.Fields) out.push_back(t.Name + "." + f.Name);
    for (const auto& m : t.Methods) out.push_back(t.Name + "." + m.Name);
  }
  for (const auto& w : Widgets) addMembers(out, w.Name, w.Events, w.Props, w.Methods);
  for (const auto& o : Objects) addMembers(out, o.Name, o.Events, o.Props, o.Methods);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace pkg::uicatalog
