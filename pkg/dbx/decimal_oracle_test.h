// Test support (test builds only, needs gmpxx): a seeded generator of
// schemas, rows and statements over exact decimals, and an oracle that
// evaluates each statement unscaled in exact rationals at the scales and
// roundings the SQLite rewriting promises, tracking every scaled
// intermediate. Shared by the SQLite and MariaDB differential tests.
//
// Thread-safety: none; one generator per test.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "pkg/sqx/value.h"
#include "vesk/text/gofmt.h"

namespace pkg::dbx::oracle {

inline int64_t pow10i(int n) {
  int64_t p = 1;
  for (int i = 0; i < n; i++) p *= 10;
  return p;
}

inline mpz_class pow10z(int n) {
  mpz_class z;
  mpz_ui_pow_ui(z.get_mpz_t(), 10, static_cast<unsigned long>(n));
  return z;
}

inline mpz_class bigOf(int64_t v) {
  mpz_class z;
  mpz_set_si(z.get_mpz_t(), v);
  return z;
}

inline bool fits64(const mpz_class& v) { return v >= bigOf(INT64_MIN) && v <= bigOf(INT64_MAX); }

enum class Toward { half, floor, ceil };

// n / d rounded as the decimal functions round; d > 0.
inline mpz_class rounded(const mpz_class& n, const mpz_class& d, Toward t) {
  mpz_class mag = abs(n), q, r;
  mpz_tdiv_qr(q.get_mpz_t(), r.get_mpz_t(), mag.get_mpz_t(), d.get_mpz_t());
  bool neg = n < 0, up = false;
  switch (t) {
    case Toward::half: up = 2 * r >= d; break;
    case Toward::floor: up = r != 0 && neg; break;
    case Toward::ceil: up = r != 0 && !neg; break;
  }
  if (up) q += 1;
  return neg ? mpz_class(-q) : q;
}

enum class Kind { Plain, Decimal, Loose };

struct KindS {
  Kind kind = Kind::Plain;
  int scale = 0;
};

inline KindS combine(KindS a, KindS b) {
  if (a.kind != Kind::Decimal) return b.kind == Kind::Decimal ? b : KindS{};
  if (b.kind != Kind::Decimal) return a;
  return a.scale >= b.scale ? a : b;
}

// One value of the oracle.
struct OValue {
  bool null = false;
  Kind kind = Kind::Plain;
  int scale = 0;
  mpz_class scaled;  // Decimal: value × 10^scale
  mpz_class whole;   // Plain: the integer
  mpq_class exact;   // Loose: the literal's value

  std::string show() const {
    if (null) return "NULL";
    if (kind == Kind::Decimal) return scaled.get_str() + "e-" + std::to_string(scale);
    if (kind == Kind::Plain) return whole.get_str();
    return exact.get_str();
  }
};

struct Row {
  int64_t id = 0;
  std::optional<int64_t> a, b, n;
};

struct Schema {
  int sa = 2, sb = 4, s2 = 2;
  std::vector<Row> rows;

  std::string describe() const {
    return vesk::text::Sprintf("a DECIMAL(18,%d), b DECIMAL(18,%d), x DECIMAL(18,%d), %d rows", sa, sb, s2,
                               static_cast<int64_t>(rows.size()));
  }
  std::string insertSQL() const {
    auto lit = [](const std::optional<int64_t>& v) {
      if (!v) return std::string("NULL");
      if (*v == INT64_MIN) return std::string("(-9223372036854775807 - 1)");
      return std::to_string(*v);
    };
    std::string out;
    for (const auto& r : rows) {
      out += "INSERT INTO t VALUES (" + std::to_string(r.id) + ", " + lit(r.a) + ", " + lit(r.b) + ", " + lit(r.n) + ");";
    }
    return out;
  }
};

struct Cond;

struct Node {
  enum Op { A, B, N, Lit, Param, Null, Add, Sub, Mul, Div, Neg, Paren, Round, Floor, Ceil, Abs, Coalesce, Case } op = A;
  std::string lit;      // Lit and Param: unsigned decimal text
  bool quoted = false;  // Lit: a text literal
  int places = 0;       // Round
  std::shared_ptr<Node> l, r;
  std::shared_ptr<Cond> cond;  // Case
};
using NodeP = std::shared_ptr<Node>;

struct Cond {
  enum Op { Cmp, In, InParam, Between } op = Cmp;
  enum Compare { EQ, NE, LT, GT, LE, GE } cmp = EQ;
  NodeP l, r, r2;
  std::vector<NodeP> list;
  std::vector<std::optional<std::string>> params;
  bool negated = false;
};
using CondP = std::shared_ptr<Cond>;

// One generated statement: its dialect text and bound values; readBack
// (writes only) reads the table it changed in stored form.
struct Statement {
  enum Type { Rows, Aggregates, Union, Update, InsertSelect } type = Rows;
  std::string text;
  sqx::ValueList args;
  bool writes = false, unordered = false;
  std::string readBack;
  NodeP e1, e2;
  CondP c1, c2;
};

struct Prediction {
  bool renderError = false;
  bool runError = false;
  bool openPoint = false;  // an integer + or - beyond 64 bits (SQLite makes it real)
  // Some intermediate was rounded where exact DECIMAL arithmetic (MariaDB)
  // would not round, or rounds at another place: a literal scaled to fewer
  // places, a product past the 8-place cap, a quotient or average with more
  // than 4 places.
  bool inexact = false;
  std::vector<std::vector<OValue>> rows;
};

struct Stats {
  int agreed = 0, runErrors = 0, renderErrors = 0, openPoints = 0;
};

// ---- the exact value of a decimal text ----

inline mpq_class textValue(const std::string& text) {
  std::string digits;
  int frac = 0;
  bool point = false;
  for (char c : text) {
    if (c == '.') {
      point = true;
      continue;
    }
    digits += c;
    if (point) frac++;
  }
  if (digits.empty()) digits = "0";
  mpq_class v(mpz_class(digits, 10), pow10z(frac));
  v.canonicalize();
  return v;
}

// Places a literal needs, capped at 8.
inline int naturalScale(const std::string& text) {
  size_t dot = text.find('.');
  if (dot == std::string::npos) return 0;
  std::string frac = text.substr(dot + 1);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  return std::min<int>(static_cast<int>(frac.size()), 8);
}

// ---- text ----

inline void appendText(const Node& n, std::string& out, sqx::ValueList& args);

inline void appendCond(const Cond& c, std::string& out, sqx::ValueList& args) {
  static const char* ops[] = {" = ", " != ", " < ", " > ", " <= ", " >= "};
  switch (c.op) {
    case Cond::Cmp:
      appendText(*c.l, out, args);
      out += ops[c.cmp];
      appendText(*c.r, out, args);
      return;
    case Cond::In:
      appendText(*c.l, out, args);
      out += c.negated ? " NOT IN (" : " IN (";
      for (size_t i = 0; i < c.list.size(); i++) {
        if (i) out += ", ";
        appendText(*c.list[i], out, args);
      }
      out += ")";
      return;
    case Cond::InParam: {
      appendText(*c.l, out, args);
      out += c.negated ? " NOT IN (?)" : " IN (?)";
      sqx::ValueList vals;
      for (const auto& p : c.params) vals.push_back(p ? sqx::Value(*p) : sqx::Value());
      args.push_back(sqx::Value(std::move(vals)));
      return;
    }
    case Cond::Between:
      appendText(*c.l, out, args);
      out += " BETWEEN ";
      appendText(*c.r, out, args);
      out += " AND ";
      appendText(*c.r2, out, args);
      return;
  }
}

inline void appendText(const Node& n, std::string& out, sqx::ValueList& args) {
  auto bin = [&](const char* op) {
    appendText(*n.l, out, args);
    out += op;
    appendText(*n.r, out, args);
  };
  switch (n.op) {
    case Node::A: out += "a"; return;
    case Node::B: out += "b"; return;
    case Node::N: out += "n"; return;
    case Node::Lit: out += n.quoted ? "'" + n.lit + "'" : n.lit; return;
    case Node::Param:
      out += "?";
      args.push_back(sqx::Value(n.lit));
      return;
    case Node::Null: out += "NULL"; return;
    case Node::Add: bin(" + "); return;
    case Node::Sub: bin(" - "); return;
    case Node::Mul: bin(" * "); return;
    case Node::Div: bin(" / "); return;
    case Node::Neg:
      out += "-";
      appendText(*n.l, out, args);
      return;
    case Node::Paren:
      out += "(";
      appendText(*n.l, out, args);
      out += ")";
      return;
    case Node::Round:
      out += "ROUND(";
      appendText(*n.l, out, args);
      out += ", " + std::to_string(n.places) + ")";
      return;
    case Node::Floor:
    case Node::Ceil:
    case Node::Abs:
      out += n.op == Node::Floor ? "FLOOR(" : n.op == Node::Ceil ? "CEIL(" : "ABS(";
      appendText(*n.l, out, args);
      out += ")";
      return;
    case Node::Coalesce:
      out += "COALESCE(";
      bin(", ");
      out += ")";
      return;
    case Node::Case:
      out += "CASE WHEN ";
      appendCond(*n.cond, out, args);
      out += " THEN ";
      appendText(*n.l, out, args);
      out += " ELSE ";
      appendText(*n.r, out, args);
      out += " END";
      return;
  }
}

// ---- the generator ----

class Generator {
 public:
  // mild: no bound values or text literals, few places and moderate values,
  // so that most statements stay in what exact DECIMAL arithmetic agrees on.
  explicit Generator(uint64_t seed, bool mild = false) : rng_(seed), mild_(mild) {}

  Schema schema() {
    Schema s;
    s.sa = pick(9);
    s.sb = pick(9);
    s.s2 = pick(9);
    sa_ = s.sa;
    sb_ = s.sb;
    int rows = 3 + pick(7);
    for (int i = 1; i <= rows; i++) s.rows.push_back(Row{i, stored(), stored(), whole()});
    rows_ = s.rows;
    return s;
  }

  // A statement over the schema's tables (its rows feed the literals).
  Statement statement(const Schema&) {
    Statement st;
    int kind = pick(10);
    st.c1 = cond(2);
    if (kind < 5) {
      st.type = Statement::Rows;
      st.e1 = top(3);
      st.e2 = top(2);
      st.text = "SELECT id, ";
      appendText(*st.e1, st.text, st.args);
      st.text += " AS v1, ";
      appendText(*st.e2, st.text, st.args);
      st.text += " AS v2 FROM t WHERE ";
      appendCond(*st.c1, st.text, st.args);
      st.text += " ORDER BY id";
    } else if (kind == 5) {
      st.type = Statement::Aggregates;
      st.text = "SELECT SUM(a) AS s, MIN(b) AS mi, MAX(a) AS ma, AVG(b) AS av, COUNT(a) AS c FROM t WHERE ";
      appendCond(*st.c1, st.text, st.args);
    } else if (kind == 6) {
      st.type = Statement::Union;
      st.unordered = true;
      st.c2 = cond(1);
      st.text = "SELECT a AS x FROM t WHERE ";
      appendCond(*st.c1, st.text, st.args);
      st.text += " UNION ALL SELECT b FROM t WHERE ";
      appendCond(*st.c2, st.text, st.args);
    } else if (kind < 9) {
      st.type = Statement::Update;
      st.writes = true;
      st.e1 = top(3);
      st.text = "UPDATE t SET a = ";
      appendText(*st.e1, st.text, st.args);
      st.text += " WHERE ";
      appendCond(*st.c1, st.text, st.args);
      st.readBack = "SELECT id, a, b, n FROM t ORDER BY id";
    } else {
      st.type = Statement::InsertSelect;
      st.writes = true;
      st.e1 = top(3);
      st.text = "INSERT INTO t2 (id, x) SELECT id, ";
      appendText(*st.e1, st.text, st.args);
      st.text += " AS v FROM t WHERE ";
      appendCond(*st.c1, st.text, st.args);
      st.readBack = "SELECT id, x FROM t2 ORDER BY id";
    }
    return st;
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint64_t>(n)); }

  std::optional<int64_t> stored() {
    if (mild_) {
      if (pick(8) == 0) return std::nullopt;
      return static_cast<int64_t>(pick(2000001)) - 1000000;
    }
    switch (pick(8)) {
      case 0: return std::nullopt;
      case 1: return INT64_MAX - pick(1000);
      case 2: return INT64_MIN + pick(1000);
      case 3: return static_cast<int64_t>(rng_() >> (1 + pick(63))) * (pick(2) ? 1 : -1);
      case 4: return static_cast<int64_t>(rng_() >> 20) * (pick(2) ? 1 : -1);
      default: return static_cast<int64_t>(pick(2000001)) - 1000000;
    }
  }

  std::optional<int64_t> whole() {
    if (mild_) return pick(6) == 0 ? std::nullopt : std::optional<int64_t>(pick(201) - 100);
    switch (pick(6)) {
      case 0: return std::nullopt;
      case 1: return static_cast<int64_t>(rng_() >> (1 + pick(63))) * (pick(2) ? 1 : -1);
      default: return static_cast<int64_t>(pick(201)) - 100;
    }
  }

  std::string digits(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += static_cast<char>('0' + pick(10));
    return s;
  }

  // An unsigned decimal text: mostly short, sometimes many places or near
  // the limits.
  std::string number() {
    int intDigits = 0, frac = 0;
    if (mild_) {
      std::string s = std::to_string(pick(1000));
      if (pick(2)) s += "." + digits(1 + pick(2));
      return s;
    }
    switch (pick(6)) {
      case 0: intDigits = 1 + pick(3); frac = 0; break;
      case 1: intDigits = 1 + pick(3); frac = 1 + pick(10); break;
      case 2: intDigits = 10 + pick(10); frac = pick(4); break;
      default: intDigits = 1 + pick(2); frac = 1 + pick(4); break;
    }
    std::string s = digits(intDigits);
    while (s.size() > 1 && s[0] == '0') s.erase(0, 1);
    if (frac) s += "." + digits(frac);
    return s;
  }

  NodeP make(Node::Op op, NodeP l = nullptr, NodeP r = nullptr) {
    auto n = std::make_shared<Node>();
    n->op = op;
    n->l = std::move(l);
    n->r = std::move(r);
    return n;
  }

  // The text of a stored value of the current rows, exact or with places
  // beyond its scale, so that comparisons meet their boundaries.
  std::optional<std::string> nearRow(bool& negative) {
    if (rows_.empty()) return std::nullopt;
    const Row& r = rows_[static_cast<size_t>(pick(static_cast<int>(rows_.size())))];
    bool useA = pick(2);
    const std::optional<int64_t>& v = useA ? r.a : r.b;
    if (!v) return std::nullopt;
    int scale = useA ? sa_ : sb_;
    mpz_class z = bigOf(*v);
    negative = z < 0;
    std::string digits = mpz_class(abs(z)).get_str();
    if (scale > 0) {
      while (static_cast<int>(digits.size()) <= scale) digits.insert(0, "0");
      digits.insert(digits.size() - static_cast<size_t>(scale), ".");
    }
    if (pick(2)) digits += (scale ? "" : ".") + std::string(1, static_cast<char>('0' + pick(10))) + (pick(2) ? "5" : "");
    return digits;
  }

  NodeP literal(bool params = true) {
    int k = pick(10);
    if (k == 0) return make(Node::Null);
    auto n = make(k < 3 && params && !mild_ ? Node::Param : Node::Lit);
    bool negative = false;
    std::optional<std::string> near = pick(2) ? nearRow(negative) : std::nullopt;
    if (near) {
      n->lit = *near;
      n->quoted = n->op == Node::Lit && pick(6) == 0 && !mild_;
      return negative ? make(Node::Neg, n) : n;
    }
    n->lit = number();
    n->quoted = n->op == Node::Lit && pick(6) == 0 && !mild_;
    if (pick(4) == 0) return make(Node::Neg, n);
    return n;
  }

  static bool binary(const NodeP& n) {
    return n->op == Node::Add || n->op == Node::Sub || n->op == Node::Mul || n->op == Node::Div;
  }
  NodeP wrap(NodeP n) { return binary(n) || n->op == Node::Neg ? make(Node::Paren, n) : n; }

  // An expression of decimal kind.
  NodeP dec(int depth) {
    int k = depth <= 0 ? pick(2) : pick(12);
    switch (k) {
      case 0: return make(Node::A);
      case 1: return make(Node::B);
      case 2:
      case 3:
      case 4:
      case 5: {
        static const Node::Op ops[] = {Node::Add, Node::Sub, Node::Mul, Node::Div};
        NodeP x = wrap(dec(depth - 1)), y = wrap(any(depth - 1));
        if (pick(2)) std::swap(x, y);
        return make(ops[k - 2], x, y);
      }
      case 6: return make(Node::Neg, make(Node::Paren, dec(depth - 1)));
      case 7: {
        auto n = make(Node::Round, pick(3) ? dec(depth - 1) : wrap(dec(depth - 1)));
        n->places = pick(10);
        return n;
      }
      case 8: return make(Node::Abs, dec(depth - 1));
      case 9: return make(Node::Coalesce, dec(depth - 1), any(depth - 1));
      case 10: {
        auto n = make(Node::Case, dec(depth - 1), any(depth - 1));
        if (pick(2)) std::swap(n->l, n->r);
        n->cond = cond(0);
        return n;
      }
      default: return make(pick(2) ? Node::A : Node::B);
    }
  }

  NodeP any(int depth) {
    switch (pick(8)) {
      case 0:
      case 1: return dec(depth);
      case 2: return make(Node::N);
      case 3: return make(pick(2) ? Node::Floor : Node::Ceil, pick(2) ? dec(depth - 1) : wrap(dec(depth - 1)));
      default: return literal();
    }
  }

  // The expression of a select item or an assignment: bare products too.
  NodeP top(int depth) {
    if (pick(3) == 0) return make(pick(2) ? Node::Floor : Node::Ceil, dec(depth - 1));
    return dec(depth);
  }

  CondP cond(int depth) {
    auto c = std::make_shared<Cond>();
    switch (pick(8)) {
      case 0:
      case 1: {
        c->op = Cond::In;
        c->l = dec(depth);
        c->negated = pick(3) == 0;
        int n = 1 + pick(4);
        for (int i = 0; i < n; i++) {
          c->list.push_back(literal(false));
        }
        return c;
      }
      case 2: {
        if (mild_) return cond(depth);
        c->op = Cond::InParam;
        c->l = dec(depth);
        c->negated = pick(3) == 0;
        int n = 1 + pick(4);
        for (int i = 0; i < n; i++) {
          if (pick(6) == 0) {
            c->params.push_back(std::nullopt);
          } else {
            bool negative = false;
            std::optional<std::string> near = pick(2) ? nearRow(negative) : std::nullopt;
            if (near) {
              c->params.push_back((negative ? "-" : "") + *near);
            } else {
              c->params.push_back((pick(4) == 0 ? "-" : "") + number());
            }
          }
        }
        return c;
      }
      case 3: {
        c->op = Cond::Between;
        c->l = dec(depth);
        c->r = pick(3) ? literal() : dec(0);
        c->r2 = pick(3) ? literal() : dec(0);
        return c;
      }
      default: {
        c->op = Cond::Cmp;
        c->cmp = static_cast<Cond::Compare>(pick(6));
        c->l = dec(depth);
        c->r = pick(3) ? literal() : any(depth);
        if (pick(4) == 0) std::swap(c->l, c->r);
        return c;
      }
    }
  }

  std::mt19937_64 rng_;
  bool mild_ = false;
  int sa_ = 0, sb_ = 0;
  std::vector<Row> rows_;
};

// ---- the oracle ----

class Oracle {
 public:
  Oracle(const Schema& s, Prediction& p) : s_(s), p_(p) {}

  // Static mode: a row of zeros, every branch taken, only what the
  // rendering decides (literals and bound values at their scales).
  bool statics = false;
  const Row* row = nullptr;

  KindS kind(const Node& n) const {
    switch (n.op) {
      case Node::A: return {Kind::Decimal, s_.sa};
      case Node::B: return {Kind::Decimal, s_.sb};
      case Node::N: return {};
      case Node::Lit:
      case Node::Param:
      case Node::Null: return {Kind::Loose, 0};
      case Node::Neg:
      case Node::Paren: return kind(*n.l);
      case Node::Add:
      case Node::Sub: {
        KindS a = kind(*n.l), b = kind(*n.r);
        if (a.kind != Kind::Decimal && b.kind != Kind::Decimal) return {};
        return combine(a, b);
      }
      case Node::Mul:
      case Node::Div: {
        KindS a = kind(*n.l), b = kind(*n.r);
        if (a.kind != Kind::Decimal && b.kind != Kind::Decimal) return {};
        int c = operandScale(*n.l), d = operandScale(*n.r);
        return {Kind::Decimal, std::min(n.op == Node::Mul ? c + d : c + 4, 8)};
      }
      case Node::Round: {
        KindS a = kind(*n.l);
        if (a.kind != Kind::Decimal) return {};
        return {Kind::Decimal, std::min(a.scale, n.places)};
      }
      case Node::Floor:
      case Node::Ceil: return {};
      case Node::Abs: {
        KindS a = kind(*n.l);
        return a.kind == Kind::Decimal ? a : KindS{};
      }
      case Node::Coalesce:
      case Node::Case: return combine(kind(*n.l), kind(*n.r));
    }
    return {};
  }

  int operandScale(const Node& n) const {
    KindS k = kind(n);
    if (k.kind == Kind::Decimal) return k.scale;
    if (k.kind == Kind::Plain) return 8;
    const Node* x = &n;
    while (x->op == Node::Neg || x->op == Node::Paren) x = x->l.get();
    if (x->op == Node::Null) return 0;
    return naturalScale(x->lit);
  }

  // The node's value at its own kind.
  OValue eval(const Node& n) {
    switch (n.op) {
      case Node::A: return stored(row->a, s_.sa);
      case Node::B: return stored(row->b, s_.sb);
      case Node::N: {
        OValue v;
        if (!row->n) {
          v.null = true;
          return v;
        }
        v.whole = bigOf(*row->n);
        return v;
      }
      case Node::Lit:
      case Node::Param:
      case Node::Null:
      case Node::Paren:
        if (kind(n).kind == Kind::Loose) return loose(n);
        return eval(*n.l);
      case Node::Neg: {
        if (kind(n).kind == Kind::Loose) return loose(n);
        OValue v = eval(*n.l);
        if (v.null) return v;
        if (v.kind == Kind::Decimal) {
          v.scaled = -v.scaled;
          if (!fits64(v.scaled)) p_.openPoint = true;  // -(-2^63) is a real number in SQLite
        } else {
          v.whole = -v.whole;
          if (!fits64(v.whole)) p_.openPoint = true;
        }
        return v;
      }
      case Node::Add:
      case Node::Sub: {
        int t = kind(n).scale;
        OValue a = as(*n.l, t), b = as(*n.r, t);
        OValue v = decimal(t);
        if (a.null || b.null) return nullAt(t);
        v.scaled = n.op == Node::Add ? mpz_class(a.scaled + b.scaled) : mpz_class(a.scaled - b.scaled);
        if (!fits64(v.scaled)) p_.openPoint = true;
        return v;
      }
      case Node::Mul:
      case Node::Div: return product(n, kind(n).scale, Toward::half, false);
      case Node::Round: {
        KindS k = kind(*n.l);
        if (n.places >= k.scale) return eval(*n.l);
        if (const Node* p = productOf(*n.l, true)) return product(*p, n.places, Toward::half, true);
        return rescale(eval(*n.l), n.places);
      }
      case Node::Floor:
      case Node::Ceil: {
        Toward t = n.op == Node::Floor ? Toward::floor : Toward::ceil;
        OValue v;
        if (const Node* p = productOf(*n.l, true)) {
          OValue x = product(*p, 0, t, true);
          v.null = x.null;
          v.whole = x.scaled;
          return v;
        }
        OValue x = eval(*n.l);
        if (x.null) {
          v.null = true;
          return v;
        }
        v.whole = rounded(x.scaled, pow10z(x.scale), t);
        return v;
      }
      case Node::Abs: {
        OValue v = eval(*n.l);
        if (v.null) return v;
        v.scaled = abs(v.scaled);
        if (!fits64(v.scaled)) p_.runError = true;  // SQLite: "integer overflow"
        return v;
      }
      case Node::Coalesce: {
        int t = kind(n).scale;
        OValue a = as(*n.l, t);
        if (!a.null && !statics) return a;
        OValue b = as(*n.r, t);
        return a.null ? b : a;
      }
      case Node::Case: {
        int t = kind(n).scale;
        std::optional<bool> c = test(*n.cond);
        if (statics) {
          OValue a = as(*n.l, t);
          as(*n.r, t);
          return a;
        }
        return c && *c ? as(*n.l, t) : as(*n.r, t);
      }
    }
    return {};
  }

  // The node converted to an exact decimal at scale t, as the rewriting writes it.
  OValue as(const Node& n, int t) {
    KindS k = kind(n);
    switch (k.kind) {
      case Kind::Decimal: {
        if (k.scale == t) return eval(n);
        if (k.scale > t && (n.op == Node::Mul || n.op == Node::Div)) return product(n, t, Toward::half, false);
        return rescale(eval(n), t);
      }
      case Kind::Loose: {
        OValue v = loose(n);
        if (v.null) return nullAt(t);
        OValue out = decimal(t);
        mpq_class x = v.exact * mpq_class(pow10z(t));
        x.canonicalize();
        out.scaled = rounded(x.get_num(), x.get_den(), Toward::half);
        if (x.get_den() != 1) p_.inexact = true;
        // The literal is scaled unsigned; its magnitude must fit.
        if (abs(out.scaled) > bigOf(INT64_MAX)) p_.renderError = true;
        return out;
      }
      case Kind::Plain: {
        OValue v = eval(n);
        if (v.null) return nullAt(t);
        OValue out = decimal(t);
        out.scaled = v.whole * pow10z(t);
        if (!fits64(out.scaled)) p_.runError = true;
        return out;
      }
    }
    return {};
  }

  // A condition in three-valued logic.
  std::optional<bool> test(const Cond& c) {
    switch (c.op) {
      case Cond::Cmp: {
        int t = combine(kind(*c.l), kind(*c.r)).scale;
        if ((c.cmp == Cond::EQ || c.cmp == Cond::NE) && c.r->op == Node::Null) {
          // The writer's own form: IS NULL and IS NOT NULL.
          std::optional<mpq_class> a = side(*c.l, t);
          return c.cmp == Cond::EQ ? !a : bool(a);
        }
        std::optional<mpq_class> a = side(*c.l, t), b = side(*c.r, t);
        if (!a || !b) return std::nullopt;
        int r = cmp(*a, *b);
        switch (c.cmp) {
          case Cond::EQ: return r == 0;
          case Cond::NE: return r != 0;
          case Cond::LT: return r < 0;
          case Cond::GT: return r > 0;
          case Cond::LE: return r <= 0;
          case Cond::GE: return r >= 0;
        }
        return std::nullopt;
      }
      case Cond::In: {
        KindS all = kind(*c.l);
        for (const auto& e : c.list) all = combine(all, kind(*e));
        int t = all.scale;
        std::optional<mpq_class> x = side(*c.l, t);
        bool match = false, sawNull = false;
        for (const auto& e : c.list) {
          std::optional<mpq_class> v = side(*e, t);
          if (!v) {
            sawNull = true;
          } else if (x && *v == *x) {
            match = true;
          }
        }
        if (!x) return std::nullopt;
        if (match) return !c.negated;
        if (sawNull) return std::nullopt;
        return c.negated;
      }
      case Cond::InParam: {
        int t = kind(*c.l).scale;
        std::optional<mpq_class> x = side(*c.l, t);
        bool match = false, sawNull = false;
        for (const auto& p : c.params) {
          if (!p) {
            sawNull = true;
            continue;
          }
          bool neg = !p->empty() && (*p)[0] == '-';
          mpq_class v = textValue(neg ? p->substr(1) : *p);
          if (neg) v = -v;
          boundsFit(v, t);
          if (x && v == *x) match = true;
        }
        if (!x) return std::nullopt;
        if (match) return !c.negated;
        if (sawNull) return std::nullopt;
        return c.negated;
      }
      case Cond::Between: {
        int t = combine(combine(kind(*c.l), kind(*c.r)), kind(*c.r2)).scale;
        // Conditions run where only true counts (WHERE, CASE WHEN): SQLite
        // stops at the first half that is not true, so the upper bound is
        // evaluated only after the lower one held.
        std::optional<mpq_class> x = side(*c.l, t), lo = side(*c.r, t);
        if (!statics && (!x || !lo || cmp(*x, *lo) < 0)) return false;
        std::optional<mpq_class> hi = side(*c.r2, t);
        if (!x || !lo || !hi) return std::nullopt;
        return cmp(*x, *lo) >= 0 && cmp(*x, *hi) <= 0;
      }
    }
    return std::nullopt;
  }

  // The exact value a comparison sees of one side at the common scale t.
  std::optional<mpq_class> side(const Node& n, int t) {
    if (kind(n).kind == Kind::Loose) {
      OValue v = loose(n);
      if (v.null) return std::nullopt;
      boundsFit(v.exact, t);
      return v.exact;
    }
    OValue v = as(n, t);
    if (v.null) return std::nullopt;
    mpq_class q(v.scaled, pow10z(t));
    q.canonicalize();
    return q;
  }

 private:
  static int cmp(const mpq_class& a, const mpq_class& b) { return a < b ? -1 : a > b ? 1 : 0; }

  OValue decimal(int t) const {
    OValue v;
    v.kind = Kind::Decimal;
    v.scale = t;
    return v;
  }
  OValue nullAt(int t) const {
    OValue v = decimal(t);
    v.null = true;
    return v;
  }
  OValue stored(const std::optional<int64_t>& x, int s) const {
    OValue v = decimal(s);
    if (!x) {
      v.null = true;
      return v;
    }
    v.scaled = bigOf(*x);
    return v;
  }

  // A literal's floor and ceiling at the scale must fit 64 bits.
  void boundsFit(const mpq_class& v, int t) {
    mpq_class x = v * mpq_class(pow10z(t));
    x.canonicalize();
    if (!fits64(rounded(x.get_num(), x.get_den(), Toward::floor)) ||
        !fits64(rounded(x.get_num(), x.get_den(), Toward::ceil))) {
      p_.renderError = true;
    }
  }

  OValue loose(const Node& n) const {
    OValue v;
    v.kind = Kind::Loose;
    const Node* x = &n;
    bool neg = false;
    while (x->op == Node::Neg || x->op == Node::Paren) {
      if (x->op == Node::Neg) neg = !neg;
      x = x->l.get();
    }
    if (x->op == Node::Null) {
      v.null = true;
      return v;
    }
    v.exact = textValue(x->lit);
    if (neg) v.exact = -v.exact;
    return v;
  }

  OValue rescale(const OValue& v, int t) {
    if (v.null) return nullAt(t);
    OValue out = decimal(t);
    if (t >= v.scale) {
      out.scaled = v.scaled * pow10z(t - v.scale);
      if (!fits64(out.scaled)) p_.runError = true;
    } else {
      out.scaled = rounded(v.scaled, pow10z(v.scale - t), Toward::half);
    }
    return out;
  }

  // The product or quotient under any parentheses (when asked), else null.
  static const Node* productOf(const Node& n, bool unparen) {
    const Node* x = &n;
    while (unparen && x->op == Node::Paren) x = x->l.get();
    return x->op == Node::Mul || x->op == Node::Div ? x : nullptr;
  }

  // A product or quotient written straight at scale e.
  // explicit: asked for by ROUND, FLOOR or CEIL, which round as exact
  // arithmetic does.
  OValue product(const Node& n, int e, Toward r, bool explicitRounding) {
    int c = operandScale(*n.l), d = operandScale(*n.r);
    if (n.op == Node::Div && d + e - c < 0) d = c - e;
    OValue a = as(*n.l, c), b = as(*n.r, d);
    if (a.null || b.null) return nullAt(e);
    OValue out = decimal(e);
    if (n.op == Node::Mul) {
      out.scaled = rounded(a.scaled * b.scaled, pow10z(c + d - e), r);
      if (!explicitRounding && mpz_class(a.scaled * b.scaled % pow10z(c + d - e)) != 0) p_.inexact = true;
    } else {
      if (b.scaled == 0) return nullAt(e);
      // MariaDB keeps 4 places more than the dividend: exact only within 4.
      mpq_class q(a.scaled * pow10z(d + 4), b.scaled * pow10z(c));
      q.canonicalize();
      if (q.get_den() != 1) p_.inexact = true;
      mpz_class num = abs(a.scaled) * pow10z(d + e - c);
      if ((a.scaled < 0) != (b.scaled < 0)) num = -num;
      out.scaled = rounded(num, abs(b.scaled), r);
    }
    if (!fits64(out.scaled)) p_.runError = true;
    return out;
  }

  const Schema& s_;
  Prediction& p_;
};

// What the statement must give on SQLite, in stored or read form.
inline Prediction predict(const Schema& s, const Statement& st, bool stored) {
  Prediction p;
  Oracle o(s, p);
  // What the rendering decides, from a row of zeros with every branch taken.
  Row zeros{0, 0, 0, 0};
  o.statics = true;
  o.row = &zeros;
  if (st.c1) o.test(*st.c1);
  if (st.c2) o.test(*st.c2);
  if (st.type == Statement::Rows) {
    o.eval(*st.e1);
    o.eval(*st.e2);
  }
  if (st.type == Statement::Update) o.as(*st.e1, s.sa);
  if (st.type == Statement::InsertSelect) o.as(*st.e1, s.s2);
  p.runError = false;
  p.openPoint = false;
  o.statics = false;
  if (p.renderError) return p;

  auto idValue = [](int64_t id) {
    OValue v;
    v.whole = id;
    return v;
  };
  auto storedValue = [](const std::optional<int64_t>& x, int scale, bool decimal) {
    OValue v;
    v.kind = decimal ? Kind::Decimal : Kind::Plain;
    v.scale = scale;
    if (!x) {
      v.null = true;
    } else if (decimal) {
      v.scaled = bigOf(*x);
    } else {
      v.whole = bigOf(*x);
    }
    return v;
  };
  switch (st.type) {
    case Statement::Rows:
      for (const auto& r : s.rows) {
        o.row = &r;
        auto c = o.test(*st.c1);
        if (!c || !*c) continue;
        p.rows.push_back({idValue(r.id), o.eval(*st.e1), o.eval(*st.e2)});
      }
      break;
    case Statement::Aggregates: {
      mpz_class sumA = 0, sumB = 0;
      int64_t countA = 0, countB = 0;
      std::optional<int64_t> minB, maxA;
      for (const auto& r : s.rows) {
        o.row = &r;
        auto c = o.test(*st.c1);
        if (!c || !*c) continue;
        if (r.a) {
          sumA += bigOf(*r.a);
          countA++;
          if (!fits64(sumA)) p.runError = true;  // SQLite's SUM: "integer overflow"
          maxA = maxA ? std::max(*maxA, *r.a) : *r.a;
        }
        if (r.b) {
          sumB += bigOf(*r.b);
          countB++;
          if (!fits64(sumB)) p.runError = true;
          minB = minB ? std::min(*minB, *r.b) : *r.b;
        }
      }
      std::vector<OValue> row;
      row.push_back(storedValue(countA ? std::optional<int64_t>(sumA.get_si()) : std::nullopt, s.sa, true));
      row.push_back(storedValue(minB, s.sb, true));
      row.push_back(storedValue(maxA, s.sa, true));
      int target = std::min(s.sb + 4, 8);
      OValue avg;
      avg.kind = Kind::Decimal;
      avg.scale = target;
      if (!countB) {
        avg.null = true;
      } else {
        avg.scaled = rounded(sumB * pow10z(target - s.sb), bigOf(countB), Toward::half);
        if (!fits64(avg.scaled)) p.runError = true;
        if (mpz_class(sumB * pow10z(target - s.sb) % bigOf(countB)) != 0) p.inexact = true;
      }
      row.push_back(avg);
      OValue count;
      count.whole = countA;
      row.push_back(count);
      p.rows.push_back(row);
      break;
    }
    case Statement::Union: {
      int t = std::max(s.sa, s.sb);
      for (int member = 0; member < 2; member++) {
        for (const auto& r : s.rows) {
          o.row = &r;
          auto c = o.test(member == 0 ? *st.c1 : *st.c2);
          if (!c || !*c) continue;
          Node col;
          col.op = member == 0 ? Node::A : Node::B;
          p.rows.push_back({stored ? o.as(col, t) : o.eval(col)});
        }
      }
      break;
    }
    case Statement::Update:
      for (const auto& r : s.rows) {
        o.row = &r;
        auto c = o.test(*st.c1);
        OValue a = storedValue(r.a, s.sa, true);
        if (c && *c) a = o.as(*st.e1, s.sa);
        p.rows.push_back({idValue(r.id), a, storedValue(r.b, s.sb, true), storedValue(r.n, 0, false)});
      }
      break;
    case Statement::InsertSelect:
      for (const auto& r : s.rows) {
        o.row = &r;
        auto c = o.test(*st.c1);
        if (!c || !*c) continue;
        p.rows.push_back({idValue(r.id), o.as(*st.e1, s.s2)});
      }
      break;
  }
  return p;
}

}  // namespace pkg::dbx::oracle
