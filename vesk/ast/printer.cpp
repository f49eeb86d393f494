#include "vesk/ast/printer.h"

#include <type_traits>

#include "vesk/task/thread.h"

namespace vesk::ast {
namespace {

template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<List<T>> : std::true_type {};

class Printer {
 public:
  std::string out;
  bool tooDeep = false;

  void tabs(int n) { out.append(static_cast<size_t>(n), '\t'); }

  void value(std::string_view s, int) {
    out += "string \"";
    std::string_view cut = s.size() > 70 ? s.substr(0, 70) : s;
    for (char c : cut) {
      if (c == '\n') {
        out += "\\n";
      } else {
        out.push_back(c);
      }
    }
    if (s.size() > 70) out += " ...";
    out += "\"\n";
  }
  void value(const std::string& s, int d) { value(std::string_view(s), d); }
  void value(bool b, int) { out += b ? "bool true\n" : "bool false\n"; }
  void value(int64_t v, int) {
    out += "int ";
    out += std::to_string(v);
    out += '\n';
  }
  void value(Type t, int) {
    out += "ast.Type ";
    out += TypeString(t);
    out += '\n';
  }

  template <class T>
  void value(T* p, int d) {
    if (!p) {
      out += '*';
      out += T::kTypeName;
      out += " nil\n";
      return;
    }
    out += '*';
    record(*p, d);
  }

  template <class T>
    requires requires(T& t) { T::kTypeName; }
  void value(T& r, int d) {
    record(r, d);
  }

  template <class T>
  void value(List<T>& list, int d) {
    out += "[]";
    out += elemName<T>();
    body(list, d, [&](T& e) { value(e, d + 1); });
  }

  void value(std::map<std::string, File*>& m, int d) {
    out += "map[string]*ast.File";
    if (m.empty()) {
      out += '\n';
      return;
    }
    out += "{\n";
    for (auto& [k, v] : m) {
      tabs(d + 1);
      out += '"';
      out += k;
      out += "\": ";
      value(v, d + 1);
    }
    tabs(d);
    out += "}\n";
  }

  void iface(Node* n, int d) {
    if (!n) {
      out += " nil\n";
      return;
    }
    Visit(n, [&](auto* p) { value(p, d); });
  }

  void ifaceList(List<Node*>& list, std::string_view name, int d) {
    out += "[]";
    out += name;
    body(list, d, [&](Node* n) { iface(n, d + 1); });
  }

  template <class T>
  void record(T& r, int d) {
    if (d > kMaxTreeDepth) {
      tooDeep = true;
      return;
    }
    out += T::kTypeName;
    out += " {\n";
    r.forEachField(Fields{this, d});
    tabs(d);
    out += "}\n";
  }

 private:
  struct Fields {
    Printer* p;
    int d;
    template <class V>
    void operator()(std::string_view name, V& v) {
      p->tabs(d + 1);
      p->out += name;
      p->out += ' ';
      p->value(v, d + 1);
    }
    void operator()(std::string_view name, Node*& n, std::string_view) {
      p->tabs(d + 1);
      p->out += name;
      p->out += ' ';
      p->iface(n, d + 1);
    }
    void operator()(std::string_view name, List<Node*>& list, std::string_view iface) {
      p->tabs(d + 1);
      p->out += name;
      p->out += ' ';
      p->ifaceList(list, iface, d + 1);
    }
  };

  template <class T>
  static std::string elemName() {
    if constexpr (std::is_same_v<T, std::string_view>) {
      return "string";
    } else if constexpr (std::is_pointer_v<T>) {
      return "*" + std::string(std::remove_pointer_t<T>::kTypeName);
    } else {
      return std::string(T::kTypeName);
    }
  }

  template <class L, class F>
  void body(L& list, int d, F&& each) {
    if (list.empty()) {
      out += '\n';
      return;
    }
    out += "[\n";
    for (auto& e : list) {
      tabs(d + 1);
      each(e);
    }
    tabs(d);
    out += "]\n";
  }
};

Result<std::string> run(const std::function<void(Printer&)>& fn) {
  Printer p;
  VOK_CHECK(task::RunOnBigStack([&] { fn(p); }));
  if (p.tooDeep) return std::unexpected(errorx::New("nesting too deep (max 10000)"));
  return std::move(p.out);
}

}  // namespace

Result<std::string> Sprint(const Node* n) {
  return run([n](Printer& p) { p.iface(const_cast<Node*>(n), 0); });
}

Result<std::string> Sprint(const File* f) {
  return run([f](Printer& p) { p.value(const_cast<File*>(f), 0); });
}

Result<std::string> Sprint(const Program& prog) {
  return run([&prog](Printer& p) {
    p.out += '*';
    p.record(const_cast<Program&>(prog), 0);
  });
}

Result<std::string> Sprint(const List<Node*>& list, std::string_view iface) {
  return run([&](Printer& p) { p.ifaceList(const_cast<List<Node*>&>(list), iface, 0); });
}

}  // namespace vesk::ast
