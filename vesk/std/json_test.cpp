#include "vesk/std/json.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vesk/std/register.h"
#include "vesk/std/testutil_test.h"

namespace vesk::stdlib {
namespace {

using testing::Arr;
using testing::Show;
using testing::Str;

class JSONTest : public ::testing::Test {
 protected:
  std::string run(CoreTable t, std::string_view name, std::vector<Value> args) {
    return Show(testing::Call(s.vm(), t, name, Value(), std::move(args)));
  }
  std::string parse(std::string_view text) { return run(JSONTable(), "JSON.parse", {Str(text)}); }
  std::string stringify(std::vector<Value> args) { return run(JSONTable(), "JSON.stringify", std::move(args)); }
  std::string marshal(std::vector<Value> args) { return run(JsonTable(), "Json.marshal", std::move(args)); }
  static Value I(int64_t n) { return Value::Int(n); }
  static Value map(std::vector<std::pair<const char*, Value>> kv) {
    Value m = Value::NewMap();
    for (auto& [k, v] : kv) m.mapValue()->Set(Str(k), v);
    return m;
  }
  testing::ScriptVM s{"function f() {}"};
};

TEST_F(JSONTest, Parse) {
  EXPECT_EQ(parse(""), "null:null");
  EXPECT_EQ(parse("  "), "unexpected end of JSON input");
  EXPECT_EQ(parse("1.0"), "int:1");
  EXPECT_EQ(parse("1e3"), "int:1000");
  EXPECT_EQ(parse("-0"), "int:0");
  EXPECT_EQ(parse("-0.0"), "int:0");
  EXPECT_EQ(parse("1.5"), "float:1.5");
  EXPECT_EQ(parse("1e400"), "json: cannot unmarshal number 1e400 into Go value of type float64");
  EXPECT_EQ(parse("9223372036854775807"), "int:9223372036854775807");  // exact, not through a double
  EXPECT_EQ(parse("9007199254740993"), "int:9007199254740993");
  EXPECT_EQ(parse("18446744073709551616"), "float:18446744073709551616");
  EXPECT_EQ(parse("\"a\""), "string:a");
  EXPECT_EQ(run(JSONTable(), "JSON.parse", {Value::Bytes("1")}), "expected JSON.parse to take a string, got bytes");

  auto r = Unmarshal(R"({"b":1,"a":[true,null,"x"],"b":2})");
  ASSERT_TRUE(r.has_value());
  const MapValue* m = r->mapValue();
  ASSERT_EQ(m->Len(), 2);
  const std::vector<Value> keys = m->Keys();
  EXPECT_EQ(keys[0].Str(), "a");
  EXPECT_EQ(keys[1].Str(), "b");
  EXPECT_EQ(m->Get(Str("b"))->AsInt(), 2);  // the last one wins
  EXPECT_EQ(*JSONOf(*r), R"({"a":[true,null,"x"],"b":2})");
  r->mapValue()->Set(Str("0"), I(0));  // a change keeps the order and appends
  EXPECT_EQ(*JSONOf(*r), R"({"a":[true,null,"x"],"b":2,"0":0})");

  std::string deep(10001, '[');
  EXPECT_EQ(parse(deep), "exceeded max depth");
}

// Records in a list usually share their keys; the reader reuses what it
// learnt from one record for the next, and must not be misled when a
// record differs.
TEST_F(JSONTest, ParseRecordsOfSeveralShapes) {
  const std::string longKey(80, 'k');
  const std::pair<std::string, std::string> cases[] = {
      {R"([{"b":1,"a":2},{"b":3,"a":4},{"a":5,"b":6},{"b":7,"b":8,"a":9},{"b":1},{}])",
       R"([{"a":2,"b":1},{"a":4,"b":3},{"a":5,"b":6},{"a":9,"b":8},{"b":1},{}])"},
      {R"([{"x":{"q":1,"p":2}},{"x":{"q":3,"p":4}},{"x":{"p":5}}])", R"([{"x":{"p":2,"q":1}},{"x":{"p":4,"q":3}},{"x":{"p":5}}])"},
      {"[{\"" + longKey + "\":1,\"a\":2},{\"" + longKey + "\":3,\"a\":4}]",
       "[{\"a\":2,\"" + longKey + "\":1},{\"a\":4,\"" + longKey + "\":3}]"},
      {R"([{"k\u00e9":1,"k\u00e9":2},{"kb":1,"ka":2}])", "[{\"k\xc3\xa9\":2},{\"ka\":2,\"kb\":1}]"},
      {R"(["same","same","another text longer than a word","same"])", R"(["same","same","another text longer than a word","same"])"},
      // The key expected from the record before, against what is written.
      {R"([{"k\u00e9":1,"ab":2},{"ké":3,"ab" :4},{"k\u00e9":5,"a":6},{"ab":7,"abc":8}])",
       "[{\"ab\":2,\"k\xc3\xa9\":1},{\"ab\":4,\"k\xc3\xa9\":3},{\"a\":6,\"k\xc3\xa9\":5},{\"ab\":7,\"abc\":8}]"},
      {R"([{"q\"x":1,"t\tab":2},{"q\"x":3,"t\tab":4}])", R"([{"q\"x":1,"t\tab":2},{"q\"x":3,"t\tab":4}])"},
  };
  for (const auto& [in, want] : cases) {
    auto r = Unmarshal(in);
    ASSERT_TRUE(r.has_value()) << in;
    EXPECT_EQ(*JSONOf(*r), want) << in;
  }
  // Long lists (handed over whole), inside and around records.
  std::string longList = "[";
  for (int i = 0; i < 1500; i++) longList += (i ? "," : "") + std::string(R"({"a":)") + std::to_string(i) + "}";
  longList += R"(,{"a":[)";
  for (int i = 0; i < 1100; i++) longList += (i ? "," : "") + std::to_string(i);
  longList += "]}]";
  auto lists = Unmarshal(longList);
  ASSERT_TRUE(lists.has_value());
  EXPECT_EQ(*JSONOf(*lists), longList);

  const std::pair<std::string, std::string> bad[] = {
      {R"([{"id":1},{"id")", "unexpected end of JSON input"},
      {R"([{"id":1},{"id" 1}])", "invalid character '1' after object key"},
      {R"([{"id":1},{"id)", "unexpected end of JSON input"},
  };
  for (const auto& [in, want] : bad) {
    auto r = Unmarshal(in);
    ASSERT_FALSE(r.has_value()) << in;
    EXPECT_EQ(r.error().Text(), want) << in;
  }
  // The maps answer reads and take changes like any other.
  auto r = Unmarshal(R"([{"b":1,"a":2,"c":3},{"b":4,"a":5,"c":6}])");
  ASSERT_TRUE(r.has_value());
  MapValue* second = r->arrayObject()->Array[1].mapValue();
  EXPECT_EQ(second->Get(Str("a"))->AsInt(), 5);
  EXPECT_EQ(second->Get(Str("c"))->AsInt(), 6);
  EXPECT_EQ(second->Get(Str("d")), nullptr);
  second->Delete(Str("a"));
  second->Set(Str("a"), I(7));
  second->Set(Str("b"), I(8));
  EXPECT_EQ(*JSONOf(*r), R"([{"a":2,"b":1,"c":3},{"b":8,"c":6,"a":7}])");
}

TEST_F(JSONTest, Stringify) {
  Value m = map({{"t", Str("<a&b>")}, {"u", Value::Undefined()}, {"f", s.Fn("f")}, {"n", Value::Float(0.5)}});
  EXPECT_EQ(stringify({m}), R"(string:{"t":"<a&b>","n":0.5})");
  EXPECT_EQ(stringify({Arr({Value::Undefined(), s.Fn("f"), I(1)})}), "string:[null,null,1]");
  EXPECT_EQ(stringify({Value::Undefined()}), "undefined:undefined");
  EXPECT_EQ(stringify({s.Fn("f")}), "undefined:undefined");
  EXPECT_EQ(stringify({Value::Float(NAN)}), "json: unsupported value: NaN");
  EXPECT_EQ(stringify({Value::Float(1e21)}), "string:1e+21");
  EXPECT_EQ(stringify({Value::Bytes("hi"), Value()}), "string:\"aGk=\"");
  EXPECT_EQ(stringify({Value::Rune(U'é')}), "string:\"é\"");
  EXPECT_EQ(stringify({Value::Enum(3)}), "string:\"[enum(3)]\"");
  EXPECT_EQ(stringify({I(1), s.Fn("f")}), "a replacer is not supported in JSON.stringify: pass null");
  EXPECT_EQ(stringify({}), "expected 1 to 3 arguments to JSON.stringify, got 0");
  EXPECT_EQ(stringify({I(1), Value(), Arr({})}), "the space of JSON.stringify is array");

  Value doc = map({{"a", Arr({I(1), Arr({})})}, {"b", map({})}, {"c", Str("x:[y],{z}\"")}});
  const std::string indented = "{\n  \"a\": [\n    1,\n    []\n  ],\n  \"b\": {},\n  \"c\": \"x:[y],{z}\\\"\"\n}";
  EXPECT_EQ(stringify({doc, Value(), I(2)}), "string:" + indented);
  EXPECT_EQ(stringify({Arr({I(1)}), Value(), I(20)}), "string:[\n" + std::string(10, ' ') + "1\n]");
  EXPECT_EQ(stringify({Arr({I(1)}), Value(), I(-1)}), "string:[1]");
  EXPECT_EQ(stringify({Arr({I(1)}), Value(), Value::Float(NAN)}), "string:[1]");
  EXPECT_EQ(stringify({Arr({I(1)}), Value(), Value::Float(1e300)}), "string:[1]");
  EXPECT_EQ(stringify({Arr({I(1)}), Value::Undefined(), Str("abcdefghijkl")}), "string:[\nabcdefghijkl1\n]");
}

TEST_F(JSONTest, Marshal) {
  Value m = map({{"b", Str("<")}, {"a", Value::Undefined()}, {"f", s.Fn("f")}});
  EXPECT_EQ(marshal({m}), R"(string:{"a":null,"b":"<","f":"[function(1)]"})");
  EXPECT_EQ(marshal({m, Value::Bool(false), Value::Bool(true)}), R"(string:{"a":null,"b":"\u003c","f":"[function(1)]"})");
  EXPECT_EQ(marshal({map({{"x", Arr({I(1)})}, {"e", Arr({})}}), Value::Bool(true)}),
            "string:{\n    \"e\": [],\n    \"x\": [\n        1\n    ]\n}");
  EXPECT_EQ(stringify({map({{"b", I(1)}, {"a", I(2)}})}), R"(string:{"b":1,"a":2})");
  EXPECT_EQ(marshal({m, I(1)}), "expected arg 2 to be boolean, got int");
  EXPECT_EQ(marshal({m, Value::Bool(true), Str("x")}), "expected arg 3 to be boolean, got string");
  EXPECT_EQ(marshal({}), "expected 1, 2 or 3 arguments, got 0");
  EXPECT_EQ(run(JsonTable(), "Json.unmarshal", {Value::Bytes("")}), "null:null");
  EXPECT_EQ(run(JsonTable(), "Json.unmarshal", {Value::Bytes("[2]")}), "array:[array]");
  EXPECT_EQ(run(JsonTable(), "Json.unmarshal", {I(1)}), "expected argument to be string or byte[], got int");
}

TEST_F(JSONTest, DepthLimits) {
  // A number at level 200 is written; at 201 it is refused.
  auto nest = [](int levels) {
    Value v = Value::Int(1);
    for (int i = 0; i < levels; i++) v = Value::NewArrayValues({v});
    return v;
  };
  EXPECT_TRUE(JSONOf(nest(200)).has_value());
  EXPECT_EQ(JSONOf(nest(201)).error().Text(), "JSON: max recursion exceeded: 201");
  EXPECT_TRUE(MarshalExport(nest(200), false, false, s.vm()).has_value());
  EXPECT_EQ(MarshalExport(nest(201), false, false, s.vm()).error().Text(), "Export: max recursion exceeded: 201");
  // A map holding itself ends at the limit.
  Value self = Value::NewMap();
  self.mapValue()->Set(Str("me"), self);
  EXPECT_EQ(JSONOf(self).error().Text(), "JSON: max recursion exceeded: 201");
  self.mapValue()->Delete(Str("me"));
}

}  // namespace
}  // namespace vesk::stdlib
