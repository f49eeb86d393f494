#include "vesk/vm/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <bit>
#include <limits>
#include <random>

#include "vesk/compiler.h"
#include "vesk/text/numfmt.h"
#include "vesk/vm/vm.h"

namespace vesk::vm {
namespace {

std::string show(const Result<std::string>& r) { return r ? *r : "ERR " + r.error().Text(); }

Value arr(std::vector<Value> v) { return Value::NewArrayValues(std::move(v)); }
Value str(std::string s) { return Value::String(std::move(s)); }
Value obj(std::vector<std::pair<Value, Value>> entries) {
  Value m = Value::NewMap();
  for (auto& [k, v] : entries) m.mapValue()->Set(k, v);
  return m;
}

// Host objects of each protocol.
class Plain final : public HostObject {
 public:
  std::string TypeName() const override { return "Plain"; }
};
class Hooked final : public HostObject, public JSONMarshaler {
 public:
  explicit Hooked(Result<std::string> r) : r_(std::move(r)) {}
  Result<std::string> MarshalJSON() const override { return r_; }
  Result<std::string> r_;
};
class Exporting final : public HostObject, public Exporter {
 public:
  Result<HostData> Export(int level) const override {
    HostData::Table t;
    t.emplace("z", HostData(int64_t{level}));
    t.emplace("a", HostData(std::string("<x>")));
    t.emplace("b", HostData(HostData::List{HostData(), HostData(HostData::Bytes{"hi"}), HostData(true)}));
    return HostData(std::move(t));
  }
};

Value host(HostObject* o) { return Value::Object(o, ObjectKind::Host); }

TEST(JSON, WritesValues) {
  struct Case {
    Value v;
    std::string json;  // JSON
    std::string html;  // MarshalJSON, when it differs
  };
  const Case cases[] = {
      {Value::Null(), "null", ""},
      {Value::Undefined(), "null", ""},
      {Value::Int(-42), "-42", ""},
      {Value::Float(0.5), "0.5", ""},
      {Value::Float(1e-7), "1e-7", ""},
      {Value::Float(1e21), "1e+21", ""},
      {Value::Float(100000), "100000", ""},
      {Value::Float(-0.0), "-0", ""},
      {Value::Bool(false), "false", ""},
      {str("a<b>&\"\\"), R"("a<b>&\"\\")", R"("a\u003cb\u003e\u0026\"\\")"},
      {str("\x01\n\t\xe2\x80\xa8\xff"), R"("\u0001\n\t\u2028\ufffd")", ""},
      {Value::Rune(U'é'), "\"é\"", ""},
      {Value::Rune(static_cast<char32_t>(0xD800)), "\"\xEF\xBF\xBD\"", ""},
      {Value::Bytes("hi!?"), R"("aGkhPw==")", ""},
      {Value::Bytes(""), R"("")", ""},
      {Value::Func(nullptr, 3), R"("[function(3)]")", ""},
      {Value::Enum(2), R"("[enum(2)]")", ""},
      {Value::NativeFunc(7), R"("[native function(7)]")", ""},
      {arr({Value::Undefined(), Value::Func(nullptr, 1), Value::Int(1)}), "[null,null,1]", ""},
      {obj({{str("a"), Value::Undefined()}, {str("b"), Value::Int(1)}, {str("f"), Value::NativeFunc(1)}}), R"({"b":1})", ""},
      {obj({{str("b"), Value::Int(1)}, {Value::Int(2), arr({})}, {str("<"), Value::NewMap()}}), R"({"b":1,"2":[],"<":{}})",
       R"({"b":1,"2":[],"\u003c":{}})"},
      {arr({arr({Value::Int(1), str("x")}), obj({{Value::Bool(true), Value::Null()}})}), R"([[1,"x"],{"true":null}])", ""},
      {host(new Plain()), "{}", ""},
      {host(nullptr), "{}", ""},
      {host(new Hooked(std::string(R"({"own":1})"))), R"({"own":1})", ""},
      {host(new Hooked(std::string("{ \"a b\" : [1, \"<\\\" \xe2\x80\xa8\"] }\n"))), "{\"a b\":[1,\"<\\\" \xe2\x80\xa8\"]}",
       R"({"a b":[1,"\u003c\" \u2028"]})"},
      {host(new Exporting()), R"({"a":"<x>","b":[null,"aGk=",true],"z":1})", R"({"a":"\u003cx\u003e","b":[null,"aGk=",true],"z":1})"},
      {arr({host(new Exporting())}), R"([{"a":"<x>","b":[null,"aGk=",true],"z":2}])",
       R"([{"a":"\u003cx\u003e","b":[null,"aGk=",true],"z":2}])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(JSON(c.v)), c.json) << c.json;
    EXPECT_EQ(show(MarshalJSON(c.v)), c.html.empty() ? c.json : c.html) << c.json;
  }
}

TEST(JSON, RefusesWhatItCannotWrite) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<Value, std::string> cases[] = {
      {Value::Float(std::nan("")), "json: unsupported value: NaN"},
      {arr({Value::Float(inf)}), "json: unsupported value: +Inf"},
      {obj({{str("x"), Value::Float(-inf)}}), "json: unsupported value: -Inf"},
      {arr({host(new Hooked(std::unexpected(errorx::New("hook failed"))))}), "hook failed"},
  };
  for (const auto& [v, want] : cases) {
    EXPECT_EQ(show(JSON(v)), "ERR " + want);
    EXPECT_EQ(show(MarshalJSON(v)), "ERR " + want);
  }
}

// Nested arrays n deep around an int.
Value nested(int n) {
  Value v = Value::Int(1);
  for (int i = 0; i < n; i++) v = arr({v});
  return v;
}

TEST(JSON, NestingStopsAt200) {
  auto ok = JSON(nested(200));
  ASSERT_TRUE(ok.has_value()) << ok.error().Text();
  EXPECT_EQ(ok->size(), 401u);
  EXPECT_EQ(show(JSON(nested(201))), "ERR JSON: max recursion exceeded: 201");
  EXPECT_TRUE(Export(nested(200), 0).has_value());
  EXPECT_EQ(Export(nested(201), 0).error().Text(), "Export Error: max recursion exceeded: 201");
  EXPECT_EQ(show(MarshalJSONLimit(nested(2), 1)), "ERR Export Error: max recursion exceeded: 2");
  EXPECT_EQ(show(MarshalJSONLimit(arr({str("<")}), 1)), R"(["\u003c"])");
}

TEST(JSON, CyclesEndAtTheLimit) {
  Value m = Value::NewMap();
  m.mapValue()->Set(str("self"), m);
  Value a = arr({});
  a.arrayObject()->Array.push_back(a);
  EXPECT_EQ(show(JSON(m)), "ERR JSON: max recursion exceeded: 201");
  EXPECT_EQ(show(MarshalJSON(a)), "ERR JSON: max recursion exceeded: 201");
  EXPECT_EQ(Export(m, 0).error().Text(), "Export Error: max recursion exceeded: 201");
  EXPECT_EQ(Export(a, 0).error().Text(), "Export Error: max recursion exceeded: 201");
  auto p = std::make_shared<Program>();
  VM vm(p);
  EXPECT_EQ(ExportMarshalOf(m, vm).error().Text(), "Export: max recursion exceeded: 201");
  // Break the cycles: counted storage would keep them.
  m.mapValue()->Delete(str("self"));
  a.arrayObject()->Array.clear();
}

TEST(Export, ProducesHostData) {
  Value m = obj({{Value::Int(1), str("int")}, {str("1"), str("text")}, {str("r"), Value::Rune(U'x')},
                 {str("b"), Value::Bytes("\x01")}, {str("e"), Value::Enum(4)}, {str("h"), host(new Hooked(std::string("7")))},
                 {str("u"), Value::Undefined()}});
  auto d = Export(m, 0);
  ASSERT_TRUE(d.has_value());
  const auto& t = std::get<HostData::Table>(d->v);
  ASSERT_EQ(t.size(), 6u);  // 1 and "1" collapse
  EXPECT_EQ(std::get<std::string>(t.at("1").v), "text");
  EXPECT_EQ(std::get<std::string>(t.at("r").v), "x");
  EXPECT_EQ(std::get<HostData::Bytes>(t.at("b").v).data, "\x01");
  EXPECT_EQ(std::get<std::string>(t.at("e").v), "[enum(4)]");
  EXPECT_TRUE(std::holds_alternative<HostData::Object>(t.at("h").v));  // kept for its hook
  EXPECT_TRUE(t.at("u").IsNull());
  EXPECT_EQ(show(marshalJSON(*d, false)), R"({"1":"text","b":"AQ==","e":"[enum(4)]","h":7,"r":"x","u":null})");

  auto p = std::make_shared<Program>();
  VM vm(p);
  Value withFn = obj({{str("f"), Value::Func(nullptr, 2)}, {str("u"), Value::Undefined()}, {str("a"), arr({Value::Int(1)})}});
  auto of = ExportMarshalOf(withFn, vm);
  ASSERT_TRUE(of.has_value());
  EXPECT_EQ(show(marshalJSON(*of, false)), R"({"a":[1],"f":"[function(2)]","u":null})");
}

// Objects with getters, made by a script.
TEST(JSON, GettersRunOnlyWithAVM) {
  auto compiled = CompileStr(
      "function mk() { return { a: 1, get x() { return 5 }, get y() { return this.a + 5 } } }\n"
      "function failing() { return [{ get g() { throw 'getter failed' } }] }\n");
  ASSERT_TRUE(compiled.has_value()) << compiled.error().Text();
  VM vm(std::shared_ptr<Program>(std::move(*compiled)));
  ASSERT_TRUE(vm.Initialize().has_value());
  auto m = vm.RunFunc("mk");
  ASSERT_TRUE(m.has_value()) << m.error().Text();
  const std::string refusal =
      R"(ERR JSON: property "x" has a getter, which runs only with the script's VM (JSON.stringify, Json.marshal))";
  EXPECT_EQ(show(JSON(*m)), refusal);
  EXPECT_EQ(show(MarshalJSON(arr({*m}))), refusal);
  // The accessor's own hook refuses alike.
  EXPECT_EQ(show(JSON(*m->mapValue()->GetString("x"))), refusal);
  // Exported, an accessor is its text form.
  auto exported = Export(*m->mapValue()->GetString("x"), 0);
  ASSERT_TRUE(exported.has_value());
  ASSERT_TRUE(std::holds_alternative<std::string>(exported->v));
  EXPECT_EQ(std::get<std::string>(exported->v), "[Getter]");
  EXPECT_EQ(show(JSONOf(*m, vm)), R"({"a":1,"x":5,"y":6})");
  auto d = ExportMarshalOf(*m, vm);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(show(marshalJSON(*d, false)), R"({"a":1,"x":5,"y":6})");
  // A failing getter ends the writing with its error.
  auto failing = vm.RunFunc("failing");
  ASSERT_TRUE(failing.has_value()) << failing.error().Text();
  EXPECT_NE(show(JSONOf(*failing, vm)).find("getter failed"), std::string::npos);
  auto failed = ExportMarshalOf(*failing, vm);
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().Text().find("getter failed"), std::string::npos);
}

// Floats below 2^53 take a shorter road than FormatJSON: the texts agree.
TEST(JSON, FloatsAsFormatJSONWritesThem) {
  std::mt19937_64 rng(7);
  std::vector<double> xs = {0.0, -0.0, 1e-6, 9.99999e-7, 1e-7, 0.1, 0.2 + 0.1, 1.0 / 3, 123.25, 1e15, 1e16,
                            9007199254740991.0, 9007199254740992.0, 9007199254740993.0, 1e20, 1e21, 5e-324,
                            std::nextafter(1e-6, 0.0), std::nextafter(1e-6, 1.0), std::nextafter(9007199254740992.0, 0.0)};
  for (int i = 0; i < 100000; i++) {
    double bits = std::bit_cast<double>(rng());
    if (std::isfinite(bits)) xs.push_back(bits);
    // Decimal-looking values of every magnitude in the fixed range.
    int digits = static_cast<int>(rng() % 17) + 1;
    double mant = static_cast<double>(rng() % 100000000000000000ull) / std::pow(10.0, 17 - digits);
    xs.push_back(mant * std::pow(10.0, static_cast<int>(rng() % 36) - 20));
  }
  for (double x : xs) {
    auto want = text::FormatJSON(x);
    ASSERT_TRUE(want.has_value());
    ASSERT_EQ(show(JSON(Value::Float(x))), *want) << std::hexfloat << x;
  }
}

// Json.marshal's text comes straight from the values where it can; it is
// the text of the export written after, errors included.
TEST(Marshal, WritesWhatTheExportWrites) {
  auto p = std::make_shared<Program>();
  VM vm(p);
  auto source = std::make_shared<MapValue::SourceTable>();
  source->emplace("b", Value::Int(2));
  source->emplace("a", str("<"));
  Value backed = Value::NewMap();
  backed.mapValue()->InitSource(source);
  const Value cases[] = {
      obj({{str("b"), Value::Int(1)}, {str("a"), arr({Value::Undefined(), Value::Func(nullptr, 1)})}, {str("c"), str("<&>")}}),
      obj({{str("a"), Value::Int(1)}, {str("b"), Value::Float(0.5)}, {str("c"), obj({{str("y"), Value::Null()}, {str("x"), Value::Bool(true)}})}}),
      obj({{Value::Int(1), str("int")}, {str("1"), str("text")}, {str("0"), Value::Rune(U'x')}}),
      obj({{str("1"), str("text")}, {Value::Int(1), str("int")}}),
      obj({{Value::Bool(true), Value::Bytes("\x01")}, {str("e"), Value::Enum(4)}, {str("u"), Value::Undefined()}}),
      arr({host(new Exporting()), host(new Hooked(std::string("{ \"k\" : 1 }"))), host(new Plain())}),
      obj({{str("z"), host(new Exporting())}, {str("n"), Value::Float(std::nan(""))}}),
      obj({{str("b"), nested(250)}, {str("a"), Value::Float(std::nan(""))}}),
      obj({{str("b"), Value::Float(std::nan(""))}, {str("a"), host(new Hooked(std::unexpected(errorx::New("hook failed"))))}}),
      arr({backed, backed}),
      nested(200),
      nested(201),
  };
  for (const Value& v : cases) {
    for (bool html : {false, true}) {
      auto d = ExportMarshalOf(v, vm);
      std::string want = d ? show(marshalJSON(*d, html)) : "ERR " + d.error().Text();
      EXPECT_EQ(show(MarshalOf(v, html, vm)), want);
    }
  }
}

// A getter that changes a map being written does not change what is
// written: the maps are copied before the getters run.
TEST(JSON, GettersSeeTheMapsAsCopied) {
  auto compiled = CompileStr(
      "let outer = null\n"
      "function mk() { outer = { a: 1, b: { get x() { outer.z = 9; return 1 } } }; return outer }\n");
  ASSERT_TRUE(compiled.has_value()) << compiled.error().Text();
  VM vm(std::shared_ptr<Program>(std::move(*compiled)));
  ASSERT_TRUE(vm.Initialize().has_value());
  auto m = vm.RunFunc("mk");
  ASSERT_TRUE(m.has_value()) << m.error().Text();
  EXPECT_EQ(show(JSONOf(*m, vm)), R"({"a":1,"b":{"x":1}})");
  EXPECT_EQ(show(JSONOf(*m, vm)), R"({"a":1,"b":{"x":1},"z":9})");
  auto fresh = vm.RunFunc("mk");
  ASSERT_TRUE(fresh.has_value()) << fresh.error().Text();
  EXPECT_EQ(show(MarshalOf(*fresh, false, vm)), R"({"a":1,"b":{"x":1}})");
  EXPECT_EQ(show(MarshalOf(*fresh, false, vm)), R"({"a":1,"b":{"x":1},"z":9})");
}

}  // namespace
}  // namespace vesk::vm
