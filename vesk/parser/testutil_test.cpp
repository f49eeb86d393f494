#include "vesk/parser/testutil_test.h"

#include <type_traits>

namespace vesk::parser::testing {
namespace {

struct Render {
  std::string out;

  void node(const ast::Node* n) {
    if (!n) {
      out += "nil";
      return;
    }
    if (auto* id = ast::As<ast::IdentExpr>(n)) {
      out += id->Name;
      return;
    }
    if (auto* c = ast::As<ast::ConstantExpr>(n)) {
      if (c->Kind == ast::Type::STRING) {
        out += '"';
        out += c->Value;
        out += '"';
      } else {
        out += c->Value;
      }
      return;
    }
    if (auto* b = ast::As<ast::BinaryExpr>(n)) {
      out += '(';
      node(b->Left);
      out += ' ';
      out += ast::TypeString(b->Operator);
      out += ' ';
      node(b->Right);
      out += ')';
      return;
    }
    ast::Visit(const_cast<ast::Node*>(n), [&](auto* p) { record(*p); });
  }

  template <class T>
  void record(T& r) {
    out += T::kTypeName.substr(4);
    out += '{';
    bool first = true;
    r.forEachField(Fields{this, &first});
    out += '}';
  }

  struct Fields {
    Render* r;
    bool* first;
    void sep(std::string_view name) {
      if (!*first) r->out += ' ';
      *first = false;
      r->out += name;
      r->out += ':';
    }
    void operator()(std::string_view name, ast::Node*& n, std::string_view) {
      if (!n) return;
      sep(name);
      r->node(n);
    }
    void operator()(std::string_view name, ast::List<ast::Node*>& l, std::string_view) {
      if (l.empty()) return;
      sep(name);
      r->list(l);
    }
    void operator()(std::string_view name, std::string_view s) {
      if (s.empty()) return;
      sep(name);
      r->out += s;
    }
    void operator()(std::string_view name, const std::string& s) { (*this)(name, std::string_view(s)); }
    void operator()(std::string_view name, bool b) {
      if (!b) return;
      sep(name);
      r->out += "true";
    }
    void operator()(std::string_view name, int64_t v) {
      sep(name);
      r->out += std::to_string(v);
    }
    void operator()(std::string_view name, ast::Type t) {
      sep(name);
      r->out += ast::TypeString(t);
    }
    template <class T>
    void operator()(std::string_view name, T* p) {
      if (!p) return;
      sep(name);
      if constexpr (std::is_base_of_v<ast::Node, T>) {
        r->node(p);
      } else {
        r->record(*p);
      }
    }
    template <class T>
    void operator()(std::string_view name, ast::List<T>& l) {
      if (l.empty()) return;
      sep(name);
      r->out += '[';
      bool f = true;
      for (auto& e : l) {
        if (!f) r->out += ' ';
        f = false;
        if constexpr (std::is_same_v<T, std::string_view>) {
          r->out += '\'';
          r->out += e;
          r->out += '\'';
        } else if constexpr (std::is_pointer_v<T>) {
          if constexpr (std::is_base_of_v<ast::Node, std::remove_pointer_t<T>>) {
            r->node(e);
          } else {
            r->record(*e);
          }
        } else {
          r->record(e);
        }
      }
      r->out += ']';
    }
    void operator()(std::string_view name, std::map<std::string, ast::File*>&) { sep(name); }
  };

  void list(const ast::List<ast::Node*>& l) {
    out += '[';
    bool f = true;
    for (auto* n : l) {
      if (!f) out += ' ';
      f = false;
      node(n);
    }
    out += ']';
  }
};

}  // namespace

std::string Show(const ast::Node* n) {
  Render r;
  r.node(n);
  return r.out;
}

std::string Show(const ast::List<ast::Node*>& list) {
  Render r;
  for (size_t i = 0; i < list.size(); i++) {
    if (i) r.out += "; ";
    r.node(list[i]);
  }
  return r.out;
}

std::string ParseShow(std::string_view src) {
  auto p = ParseStr(src);
  if (!p) {
    auto* pe = errorx::As<ParseError>(p.error());
    return "error: " + (pe ? pe->ErrorMessage() : p.error().Text());
  }
  return Show((*p)->File->Stms);
}

std::string ParseShowFile(std::string_view src) {
  auto p = ParseStr(src);
  if (!p) {
    auto* pe = errorx::As<ParseError>(p.error());
    return "error: " + (pe ? pe->ErrorMessage() : p.error().Text());
  }
  Render r;
  r.record(*(*p)->File);
  return r.out;
}

std::string ParseErr(std::string_view src) {
  auto p = ParseStr(src);
  if (p) return "ok";
  auto* pe = errorx::As<ParseError>(p.error());
  if (!pe) return p.error().Text();
  return pe->ErrorMessage() + " @" + std::to_string(pe->Position().Line);
}

}  // namespace vesk::parser::testing
