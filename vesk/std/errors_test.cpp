#include "vesk/std/errors.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "vesk/std/register.h"
#include "vesk/std/testutil_test.h"
#include "vesk/vm/errors.h"

namespace vesk::stdlib {
namespace {

using testing::Arr;
using testing::Show;
using testing::Str;

class ErrorsTest : public ::testing::Test {
 protected:
  Result<Value> call(CoreTable t, std::string_view name, std::vector<Value> args) {
    return testing::Call(s.vm(), t, name, Value(), std::move(args));
  }
  Result<Value> errors(std::string_view name, std::vector<Value> args) { return call(ErrorsTable(), name, std::move(args)); }
  Result<Value> fmt(std::string_view name, std::vector<Value> args) { return call(FmtTable(), name, std::move(args)); }
  // "code/kind/message" of an error value, or the failure.
  static std::string desc(const Result<Value>& r) {
    if (!r) return "fail: " + r.error().Text();
    Error e = ScriptErrorOf(*r);
    const auto* c = vm::AsVMError(e);
    if (!c) return "not a code error: " + Show(r);
    return std::to_string(c->Code) + "/" + c->Kind + "/" + c->Message;
  }
  static Value I(int64_t n) { return Value::Int(n); }
  testing::ScriptVM s;
};

TEST_F(ErrorsTest, Builders) {
  EXPECT_EQ(desc(errors("Errors.newError", {Str("100%")})), "0//100%");
  EXPECT_EQ(desc(errors("Errors.newError", {Str("a %d"), I(5)})), "0//a 5");
  EXPECT_EQ(desc(errors("Errors.newError", {})), "fail: expected at least 1 parameter, got 0");
  EXPECT_EQ(desc(errors("Errors.newError", {I(1)})), "fail: expected parameter 1 to be a string, got int");
  EXPECT_EQ(desc(errors("Errors.newCode", {I(404)})), "404//Error 404");
  EXPECT_EQ(desc(errors("Errors.notFound", {})), "404//Error 404");
  EXPECT_EQ(desc(errors("Errors.unauthorized", {Str("who %s"), Str("x")})), "401//who x");
  EXPECT_EQ(desc(errors("Errors.newCode", {Str("x")})), "fail: expected parameter 1 to be a int, got string");
  EXPECT_EQ(desc(errors("Errors.newCode", {I(1), I(2)})), "fail: expected parameter 2 to be a string, got int");
  EXPECT_EQ(desc(errors("Errors.badRequest", {I(2)})), "fail: expected parameter 1 to be a string, got int");
  EXPECT_EQ(desc(errors("Error", {})), "0//");
  EXPECT_EQ(desc(errors("Error", {Str("a %d"), I(1)})), "0//a %d");
  EXPECT_EQ(desc(errors("Error", {Value()})), "fail: new Error takes a message, got null");

  Value inner = *errors("Error", {Str("inner")});
  Result<Value> bad = errors("Errors.badRequest", {Str("bad %s: %w"), Str("x"), inner});
  EXPECT_EQ(desc(bad), "400//bad x: inner");
  Value un = *errors("Errors.unwrap", {*bad});
  EXPECT_EQ(ScriptErrorOf(un).node(), ScriptErrorOf(inner).node());
  Result<Value> extra = errors("Errors.internalError", {Str("plain"), inner});
  EXPECT_EQ(desc(extra), "500//plain%!(EXTRA string=inner)");
  EXPECT_EQ(ScriptErrorOf(*errors("Errors.unwrap", {*extra})).node(), ScriptErrorOf(inner).node());
  EXPECT_EQ(Show(errors("Errors.unwrap", {inner})), "null:null");
  Value notErr = Value::Object(new vm::ErrorObject(Error()), ObjectKind::Host);
  EXPECT_EQ(Show(errors("Errors.unwrap", {Value::Object(new vm::Cell(Value()), ObjectKind::Host)})), "bool:false");
  (void)notErr;

  EXPECT_EQ(desc(fmt("Fmt.codeErrorf", {I(409), Str("c %d"), I(1)})), "409//c 1");
  EXPECT_EQ(desc(fmt("Fmt.errorf", {Str("%v"), inner})), "0//inner");
  EXPECT_EQ(desc(fmt("Fmt.codeErrorf", {I(409)})), "fail: expected at least 2 parameters, got 1");
}

TEST_F(ErrorsTest, WrapIsAndDisconnect) {
  Value script = *errors("Error", {Str("boom")});
  Value host = ErrorValue(errorx::New("disk full"));
  EXPECT_EQ(Show(errors("Errors.is", {script, Str("boom")})), "bool:false");
  Value wrappedHost = *errors("Errors.wrap", {Str("saving"), host});
  EXPECT_EQ(ScriptErrorOf(wrappedHost).Text(), "saving: disk full");
  // A script error carrying a host failure matches its text, also wrapped.
  auto carrier = std::make_shared<vm::VMError>();
  carrier->Message = "write failed";
  carrier->hostError = errorx::Wrap(errorx::Errno(ECONNRESET), "write tcp");
  Value carried = ErrorValue(Error(carrier));
  EXPECT_EQ(Show(errors("Errors.is", {carried, Str("write tcp: connection reset by peer")})), "bool:true");
  Value outer = *errors("Errors.wrapCode", {I(502), Str("upstream"), carried});
  EXPECT_EQ(desc(Result<Value>(outer)), "502//upstream");
  EXPECT_EQ(Show(errors("Errors.is", {outer, Str("connection reset by peer")})), "bool:true");
  EXPECT_EQ(Show(errors("Errors.is", {outer, Str("Connection reset by peer")})), "bool:false");
  EXPECT_EQ(Show(errors("Errors.isClientDisconnect", {outer})), "bool:true");
  EXPECT_EQ(Show(errors("Errors.isClientDisconnect", {script})), "bool:false");
  auto h2 = std::make_shared<vm::VMError>();
  h2->Message = "x";
  h2->hostError = errorx::New("http2: stream error: stream ID 3; CANCEL");
  EXPECT_EQ(Show(errors("Errors.isClientDisconnect", {ErrorValue(Error(h2))})), "bool:true");
  EXPECT_EQ(Show(errors("Errors.wrap", {Str("m"), Value::Object(new vm::Cell(Value()), ObjectKind::Host)})),
            "expected arg 2 to be an error. Got cell");
  EXPECT_EQ(Show(errors("Errors.wrap", {I(1), script})), "expected argument 1 to be string, got int");
}

TEST_F(ErrorsTest, RethrowAndAction) {
  Value e = *errors("Error", {Str("x")});
  Result<Value> r1 = errors("Errors.rethrow", {e, Str("step 1")});
  ASSERT_FALSE(r1);
  EXPECT_EQ(r1.error().node(), ScriptErrorOf(e).node());  // the same error
  (void)errors("Errors.rethrow", {e, Str("n=%d"), I(3)});
  (void)errors("Errors.rethrow", {e, Str("n=%d")});
  const auto* c = vm::AsVMError(ScriptErrorOf(e));
  EXPECT_EQ(c->Details, "step 1\nn=3\nn=%d");
  EXPECT_TRUE(c->IsRethrow);
  EXPECT_EQ(Show(errors("Errors.rethrow", {Str("plain")})), "expected error, got plain");
  EXPECT_EQ(Show(errors("Errors.rethrow", {})), "expected at least one argument, got 0");
  EXPECT_EQ(Show(errors("Errors.rethrow", {e, I(1)})), "expected parameter 2 to be a string, got int");

  Value rec = Value::NewMap();
  rec.mapValue()->Set(Str("error"), Str("<no>"));
  Result<Value> a = errors("Errors.action", {rec});
  EXPECT_EQ(desc(a), "400/ActionError/{\"actionError\":{\"error\":\"\\u003cno\\u003e\"}}");
  rec.mapValue()->Set(Str("code"), Str("409"));
  EXPECT_EQ(desc(errors("Errors.action", {rec})), "fail: expected code to be int, got string");
  rec.mapValue()->Set(Str("code"), I(409));
  EXPECT_EQ(desc(errors("Errors.action", {rec})).substr(0, 16), "409/ActionError/");
}

TEST_F(ErrorsTest, Formatting) {
  Value m = Value::NewMap();
  m.mapValue()->Set(Str("b"), I(2));
  m.mapValue()->Set(Str("a"), Value::Float(1e6));
  struct Case {
    std::vector<Value> args;
    const char* want;
  };
  const Case cases[] = {
      {{Str("%v"), m}, "string:map[a:1e+06 b:2]"},
      {{Str("%v"), Value()}, "string:<nil>"},
      {{Str("%v|%v"), Value::Float(3), Value::Float(0.00001)}, "string:3|1e-05"},
      {{Str("100%%")}, "string:100%"},
      {{Str("%s %d %v"), Str("x"), I(7), Value::Float(0.5)}, "string:x 7 0.5"},
      {{Str("%v"), Arr({I(1), Str("a"), Value::Bytes("12")})}, "string:[1 a [49 50]]"},
      {{Str("%d")}, "string:%!d(MISSING)"},
      {{Str("%d"), Str("x")}, "string:%!d(string=x)"},
      {{Str("%*d"), I(100000000), I(1)}, nullptr},
      {{Str("%v"), ErrorValue(errorx::New("oops"))}, "string:oops"},
      {{I(1)}, "expected parameter 1 to be a string, got int"},
      {{}, "expected at least 1 parameter, got 0"},
  };
  for (const Case& c : cases) {
    Result<Value> r = fmt("Fmt.sprintf", c.args);
    if (!c.want) {
      ASSERT_TRUE(r.has_value());
      EXPECT_LE(r->Str().size(), 10001u);  // width is capped
      continue;
    }
    EXPECT_EQ(Show(r), c.want);
  }
  EXPECT_EQ(Show(fmt("Fmt.fprintf", {Str("x"), Str("y")})), "expected parameter 1 to be a io.Writer, got string");
  EXPECT_EQ(Show(fmt("Fmt.fprintf", {Str("x")})), "expected at least 2 parameters, got 1");

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Show(fmt("Fmt.print", {Str("a"), I(1), I(2)})), "null:null");
  EXPECT_EQ(Show(fmt("Fmt.println", {Str("a"), I(1), I(2)})), "null:null");
  EXPECT_EQ(Show(fmt("Fmt.println", {})), "null:null");
  EXPECT_EQ(Show(fmt("Fmt.printf", {Str("%d%%"), I(5)})), "null:null");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "a12a 1 2\n\n5%");
}

}  // namespace
}  // namespace vesk::stdlib
