#include <gtest/gtest.h>

#include <string>

#include "vesk/prose/template.h"
#include "vesk/prose/tree.h"

namespace vesk::prose {
namespace {

using detail::Node;
using detail::NodeList;

// A compact picture of a tree: T"text" C"comment" V(path|filter:arg)
// X(key) I(name) IF(cond){then}{else} FOR(var in path or a..b){body}.
std::string dumpNodes(const NodeList& nodes);

std::string dumpPath(detail::Path p) {
  std::string s;
  for (size_t i = 0; i < p.size(); i++) {
    if (i) s += '/';
    s += p[i];
  }
  return s;
}

std::string dumpNode(const Node& n) {
  switch (n.kind) {
    case Node::Kind::Text: return "T\"" + std::string(n.text) + "\"";
    case Node::Kind::Comment: return "C\"" + std::string(n.text) + "\"";
    case Node::Kind::Translation: return "X(" + std::string(n.text) + ")";
    case Node::Kind::Include: return "I(" + std::string(n.text) + ")";
    case Node::Kind::Variable: {
      std::string s = "V(" + dumpPath(n.path);
      for (const auto& f : n.filters) {
        s += "|" + std::string(f.name);
        for (auto a : f.args) s += ":" + std::string(a);
      }
      return s + ")";
    }
    case Node::Kind::If: {
      const auto& c = *n.cond;
      std::string s = "IF(" + std::string(c.negated ? "!" : "") + dumpPath(c.variable);
      if (!c.op.empty()) {
        s += " " + std::string(c.op) + " ";
        switch (c.value.kind) {
          case detail::CondValue::Kind::String: s += "s'" + std::string(c.value.strVal) + "'"; break;
          case detail::CondValue::Kind::Bool: s += c.value.boolVal ? "b:true" : "b:false"; break;
          case detail::CondValue::Kind::Number: s += "n:" + std::to_string(c.value.numVal); break;
          case detail::CondValue::Kind::Variable: s += "v:" + dumpPath(c.value.varPath); break;
        }
      }
      return s + "){" + dumpNodes(n.thenNodes) + "}{" + dumpNodes(n.elseNodes) + "}";
    }
    case Node::Kind::For: {
      std::string s = "FOR(" + std::string(n.variable) + " in ";
      s += n.range ? std::to_string(n.rangeStart) + ".." + std::to_string(n.rangeEnd) : dumpPath(n.path);
      return s + "){" + dumpNodes(n.thenNodes) + "}";
    }
  }
  return "?";
}

std::string dumpNodes(const NodeList& nodes) {
  std::string s;
  for (const Node* n : nodes) {
    if (!s.empty()) s += " ";
    s += dumpNode(*n);
  }
  return s;
}

std::string dump(std::string_view src) {
  Result<Template> t = Parse(src);
  if (!t) return "ERR " + t.error().Text();
  return dumpNodes(TemplateAccess::tree(*t).nodes);
}

TEST(Parse, Trees) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"[if x]a[end]", "T\"[if x]a[end]\""},
      {"[IF x]a[END]", "IF(x){T\"a\"}{}"},
      {"[ IF x]", "T\"[ IF x]\""},
      {"[IFx]a [0] [name]", "T\"[IFx]a [0] [name]\""},
      {"a<!-- {{x}} [IF y] -->b", "T\"a\" C\"<!-- {{x}} [IF y] -->\" T\"b\""},
      {"a<!-- {{x}}", "T\"a\" C\"<!-- {{x}}\""},
      {"[RAW]{{x}} [IF y][END]", "T\"{{x}} [IF y]\""},
      {"{{ t:Hello }}", "X(Hello)"},
      {"{{t: Book now}}", "X(Book now)"},
      {"{{t: a|upper}}", "X(a|upper)"},
      {"{{ price | format:dd/MM/yyyy HH:mm }}", "V(price|format:dd/MM/yyyy HH:mm)"},
      {"{{a||upper|}}", "V(a|upper)"},
      {"{{a|f: 'x:y' }}", "V(a|f:'x:y')"},
      {"{{.}}", "V()"},
      {"{{a..b}}{{.a}}{{a.}}", "V(a/b) V(a) V(a)"},
      {"{{items[0].name}}{{a[i][0]}}", "V(items/[0]/name) V(a/[i]/[0])"},
      {"{{a[0}}", "V(a/[0)"},
      {"{{a}}}", "V(a) T\"}\""},
      {"[IF a][ELIF b][ELIF c][ELSE]z[END]", "IF(a){}{IF(b){}{IF(c){}{T\"z\"}}}"},
      {"[FOR i IN 1..3]x[END]", "FOR(i in 1..3){T\"x\"}"},
      {"[FOR i IN -2..2][END]", "FOR(i in -2..2){}"},
      {"[FOR x IN a.b]{{x}}[END]", "FOR(x in a/b){V(x)}"},
      {"[IF a >= 1][END]", "IF(a >= n:1.000000){}{}"},
      {"[IF a = b >= c][END]", "IF(a = b >= v:c){}{}"},
      {"[IF name = 'Oak'][END]", "IF(name = s'Oak'){}{}"},
      {"[IF name = \"Oak\"][END]", "IF(name = s'Oak'){}{}"},
      {"[IF name = 'Oak\"][END]", "IF(name = v:'Oak\"){}{}"},
      {"[IF total > limit][END]", "IF(total > v:limit){}{}"},
      {"[IF x = true][END]", "IF(x = b:true){}{}"},
      {"[IF x > inf][END]", "IF(x > n:inf){}{}"},
      {"[IF code = 007][END]", "IF(code = n:7.000000){}{}"},
      {"[IF NOT user.admin][END]", "IF(!user/admin){}{}"},
      {"[IF =a][END]", "IF(=a){}{}"},
      {"[IF][END]", "IF(){}{}"},
      {"[INCLUDE parts/head er.html]", "I(parts/head er.html)"},
      // standalone tags drop their line
      {"A\n  [IF x]\n  B\n  [END]\nZ", "T\"A\n\" IF(x){T\"  B\n\"}{} T\"Z\""},
      {"x [IF a] y[END]", "T\"x \" IF(a){T\" y\"}{}"},
      {"[IF a]\r\nb[END]", "IF(a){T\"b\"}{}"},
      {"[IF a]b[END]\r", "IF(a){T\"b\"}{} T\"\r\""},
      {"\t[RAW]\nraw\n[END]\nafter", "T\"\" T\"raw\n\" T\"after\""},
  };
  for (const Case& c : cases) EXPECT_EQ(dump(c.in), c.want) << c.in;
}

TEST(Parse, ErrorsCarryMessageAndPosition) {
  std::string deep;
  for (int i = 0; i < 1001; i++) deep += "[IF a]";
  struct Case {
    std::string in, want;
  } cases[] = {
      {"ab{{x", "parse error at position 4: unclosed variable expression"},
      {"{{  }}", "parse error at position 6: empty variable expression"},
      {"[IF x", "parse error at position 4: unclosed IF block"},
      {"[END]", "parse error at position 1: unknown control block: END"},
      {"[ELSE]", "parse error at position 1: unknown control block: ELSE"},
      {"[INCLUDE  ]", "parse error at position 8: INCLUDE needs a name, e.g. [INCLUDE header.html]"},
      {"[RAW]abc", "parse error at position 5: missing [END] for RAW"},
      {"[RAW]abc[END ]", "parse error at position 5: missing [END] for RAW"},
      {"[IF a]x[END y]", "parse error at position 7: [END] takes no argument"},
      {"[IF a]x[ELSE y][END]", "parse error at position 7: [ELSE] takes no argument"},
      {"[IF x]", "parse error at position 6: missing [END]"},
      {"[IF a]1[ELSE]2[ELSE]3[END]", "parse error at position 14: [ELSE] must be the last branch of an IF"},
      {"[IF a]1[ELSE]2[ELIF b]3[END]", "parse error at position 14: [ELSE] must be the last branch of an IF"},
      {"[IF a]1[ELIF]2[END]", "parse error at position 7: ELIF needs a condition, e.g. [ELIF count > 1]"},
      {"[FOR x IN a]1[ELSE]2[END]", "parse error at position 13: [ELSE] outside an IF"},
      {"[FOR x IN a]1[ELIF b]2[END]", "parse error at position 13: [ELIF] outside an IF"},
      {"[IF count == 1]x[END]", "parse error at position 15: compare with =, not ==: [IF count == 1]"},
      {"[IF NOT count == 1]\nx[END]", "parse error at position 20: compare with =, not ==: [IF count == 1]"},
      {"[IF a]x[ELIF b == 2]y[END]", "parse error at position 20: compare with =, not ==: [IF b == 2]"},
      {"[FOR x IN a IN b][END]", "parse error at position 4: invalid FOR syntax, expected 'var IN collection'"},
      {"[FOR x in a][END]", "parse error at position 4: invalid FOR syntax, expected 'var IN collection'"},
      {"[FOR i IN 1..2..3][END]", "parse error at position 4: invalid range syntax"},
      {"[FOR i IN 1...3][END]", "parse error at position 4: invalid range end: .3"},
      {"[FOR i IN a ..3][END]", "parse error at position 4: invalid range start: a "},
      {"[FOR i IN 1..n][END]", "parse error at position 4: invalid range end: n"},
      {"[FOR i IN 1..99999999999999999999][END]", "parse error at position 4: invalid range end: 99999999999999999999"},
      {deep, "parse error at position 6000: blocks nested deeper than 1000"},
  };
  for (const Case& c : cases) EXPECT_EQ(dump(c.in), "ERR " + c.want) << c.in;
}

TEST(Parse, HostileInputStaysBounded) {
  std::string nul("a\0{{b}}\xff[IF \xc0]x[END]", 20);
  EXPECT_EQ(dump(nul), std::string("T\"a\0\" V(b) T\"\xff\" IF(\xc0){T\"x\"}{}", 29));
  std::string many(200000, '[');
  EXPECT_EQ(dump(many).substr(0, 3), "T\"[");
  std::string braces;
  for (int i = 0; i < 10000; i++) braces += "{{a}}[IF b]";
  EXPECT_EQ(dump(braces).substr(0, 28), "ERR parse error at position ");
}

}  // namespace
}  // namespace vesk::prose
