#include <gtest/gtest.h>

#include "vesk/lib/tables_testutil_test.h"

namespace vesk::lib {
namespace {

using testing::RunCases;

TEST(AssertTable, EqualityOneLevelDeep) {
  RunCases({
      {"Assert.equal(1, 1.0); Assert.equal(null, undefined); return 'ok'", "string:ok"},
      {"Assert.equal([1, 2], [1, 2.0]); return 'ok'", "string:ok"},
      {"const m = {a: 1}; Assert.equal(m, m); return 'ok'", "string:ok"},
      {"Assert.equal({a: 1}, {a: 1})", "error: values are different: {\"a\":1}, {\"a\":1}"},
      {"Assert.equal([{a: 1}], [{a: 1}])", "error: values are different: [{\"a\":1}], [{\"a\":1}]"},
      {"Assert.equal('x', 'y')", "error: values are different: x, y"},
      {"Assert.equal(1, 2, '')", "error: values are different: 1, 2"},
      {"Assert.equal(1, 2, 'custom %v')", "error: custom %v"},
      {"Assert.notEqual(1, 1)", "error: values are equal: 1, 1"},
      {"Assert.notEqual(1, 2); return 'ok'", "string:ok"},
      {"Assert.equal(1)", "error: expected 2 or 3 args, got 1"},
      {"Assert.equal(1, 1, 'a', 'b')", "error: expected 2 or 3 args, got 4"},
      {"Assert.equal(1, 2, 5)", "error: expected error message to be a string, got int"},
  });
}

TEST(AssertTable, TruthAndNull) {
  RunCases({
      {"return Assert.isTrue(true)", "bool:true"},
      {"return Assert.isFalse(false)", "bool:true"},
      {"Assert.isTrue(1)", "error: expected true, got 1"},
      {"Assert.isFalse(true)", "error: expected false, got true"},
      {"Assert.isNull(0)", "error: expected null, got 0"},
      {"return Assert.isNull(undefined)", "null:null"},
      {"Assert.isNotNull(undefined)", "error: undefined is null"},
      {"Assert.isNotNull(null, 'gone')", "error: gone"},
      {"Assert.isTrue()", "error: expected 1 or 2 args, got 0"},
      {"Assert.isTrue(false, 'c')", "error: expected error message to be a string, got rune"},
  });
}

TEST(AssertTable, Contains) {
  RunCases({
      {"Assert.contains('ell', 'hello'); return 'ok'", "string:ok"},
      {"Assert.contains('x', 'hello')", "error: 'x' not contained in 'hello'"},
      {"Assert.contains('x', 'hello', 'nope')", "error: nope"},
      {"Assert.contains('h', 'hello', 'm'); return 'ok'", "string:ok"},
      {"Assert.contains('x')", "error: expected 2 or 3 args, got 1"},
  });
}

TEST(AssertTable, Exception) {
  RunCases({
      {"Assert.exception('', () => { throw 'boom' }); return 'went on'", "string:went on"},
      {"Assert.exception('oo', () => { throw 'boom' }); return 'ok'", "string:ok"},
      {"Assert.exception('zz', () => { throw 'boom' })", "error: invalid exception, does not contain 'zz': boom"},
      {"Assert.exception('zz', () => 1)", "error: expected exception: zz"},
      {"Assert.exception('', 5); return 'ok'", "string:ok"},
      {"Assert.exception('b', () => { throw 'b' })", "error: expected argument 1 to be a string, got rune"},
      // A caught assertion of its own.
      {"Assert.exception('values are different', () => Assert.equal(1, 2)); return 'ok'", "string:ok"},
  });
}

// A step limit is no exception a test may expect: it ends the run.
TEST(AssertTable, ExceptionLetsLimitsThrough) {
  testing::Script s("function f() { Assert.exception('', () => { while (true) {} }); return 'swallowed' }\n");
  s.vm().StatsEnabled = true;
  s.vm().MaxSteps = 10000;
  std::string got = s.Call("f");
  EXPECT_NE(got, "string:swallowed");
  EXPECT_EQ(got.rfind("error:", 0), 0u) << got;
}

TEST(AssertTable, Conversions) {
  RunCases({
      {"return Assert.int('0x1F', 'm')", "int:31"},
      {"return Assert.int('010', 'm')", "int:8"},
      {"return Assert.int('1_000', 'm')", "int:1000"},
      {"return Assert.int('-0b11', 'm')", "int:-3"},
      {"return Assert.int(7, 'm')", "int:7"},
      {"Assert.int(1.5, 'bad amount %s')", "error: bad amount %s"},
      {"Assert.int(\"x\", 'bad amount')", "error: bad amount: string is not int"},
      {"Assert.int(\"x\", 'amount (%s)')", "error: amount (string is not int)"},
      {"return Assert.float(2, 'm')", "float:2"},
      {"return Assert.float('2.5', 'm')", "float:2.5"},
      {"Assert.float(true, 'm')", "error: m: bool is not float"},
      {"return Assert.string(1.5, 'm')", "string:1.5"},
      {"Assert.string([], 'm')", "error: m: array is not a string"},
      {"return Assert.bool(' true ', 'm')", "bool:true"},
      {"return Assert.bool('\\u00a00\\n', 'm')", "bool:false"},
      {"Assert.bool('True', 'm')", "error: m: string is not bool"},
      {"return Assert.bool(1, 'm')", "bool:true"},
      {"Assert.bool(2, 'm')", "error: m: int is not bool"},
      {"return Assert.object({a: 1}, 'm').a", "int:1"},
      {"Assert.object([1], 'm')", "error: m: array is not an object"},
      {"return Assert.int(\"5\", 'm')", "int:5"},
      // A one-character literal is a rune: the message accepts it, the value does not.
      {"Assert.int('5', 'm')", "error: m"},
      {"Assert.int('5', 5)", "error: expected argument 2 to be a string, got int"},
  });
}

}  // namespace
}  // namespace vesk::lib
