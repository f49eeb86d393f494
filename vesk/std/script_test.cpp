// The core tables from script source: compiled TypeScript calling the rows
// the way programs do (methods on values, namespaces, literals, callbacks).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vesk/std/register.h"
#include "vesk/std/testutil_test.h"
#include "vesk/vm/errors.h"

namespace vesk::stdlib::testing {
namespace {

struct Case {
  const char* body;  // the body of function f
  const char* want;  // "type:text" of its result, or the error message
};

// Runs f of each body in a fresh machine.
void runCases(std::initializer_list<Case> cases) {
  RegisterCore();
  for (const Case& c : cases) {
    std::string source = std::string("function f() {\n") + c.body + "\n}\n";
    ScriptVM s(source);
    EXPECT_EQ(Show(s.vm().RunFunc("f")), c.want) << c.body;
  }
}

TEST(Scripts, ArrayMethodsWithCallbacks) {
  runCases({
      {"const a = [3, 1, 2]; a.sort((x, y) => x - y); return a.join(',')", "string:1,2,3"},
      {"return [1, 2, 3].map(x => x * 2).filter(x => x > 2).join('-')", "string:4-6"},
      {"return [1, 2, 3, 4].reduce((s, x) => s + x, 0)", "int:10"},
      {"let n = 0; [5, 6].forEach((x, i) => { n += x * (i + 1) }); return n", "int:17"},
      {"return [4, 9, 16].findIndex(x => x > 5)", "int:1"},
      {"return [1, 2].some(x => x > 1) && ![1, 2].every(x => x > 1)", "bool:true"},
      {"const a = [] as number[]; for (let i = 0; i < 5; i++) { a.push(i) } return a.slice(1, -1).join(\"\")",
       "string:123"},
      {"const words = ['pear', 'fig', 'apple']; words.sort((a, b) => a.length - b.length); return words.join(' ')",
       "string:fig pear apple"},
      // A comparer's answer must be a number or a boolean.
      {"const a = [2, 1]; a.sort((x, y) => 'no'); return a", "the comparer function must return a boolean or a number"},
      // A callback that throws ends the call with its error.
      {"return [1].map(x => { throw 'cb failed' })", "cb failed"},
  });
}

// A host call of one argument that is a parameter leaves the argument's
// count as it found it.
TEST(Scripts, OneArgumentHostCallsReleaseTheirArgument) {
  RegisterCore();
  ScriptVM s("function h(x) { JSON.stringify(x) }\nfunction g(x) { return JSON.stringify(x) }\n");
  struct Thing final : HostObject {};
  auto* thing = new Thing();
  Value v = Value::Object(thing, ObjectKind::Host);
  Value arr = Value::NewArrayValues({Value::Int(1)});
  for (const char* fn : {"h", "g"}) {
    ASSERT_TRUE(s.vm().RunFunc(fn, std::span<const Value>(&v, 1)).has_value()) << fn;
    EXPECT_EQ(thing->rc, 1u) << fn;
    ASSERT_TRUE(s.vm().RunFunc(fn, std::span<const Value>(&arr, 1)).has_value()) << fn;
    EXPECT_EQ(arr.arrayObject()->rc, 1u) << fn;
  }
}

TEST(Scripts, StringMethods) {
  runCases({
      {"return 'Hello'.toUpperCase() + \" \" + '  x '.trim() + \"|\"", "string:HELLO x|"},
      {"return 'a,b,,c'.split(',').length", "int:4"},
      {"return 'ñandú'.length + \":\" + 'ñandú'.indexOf(\"d\") + \":\" + 'ñandú'.charAt(4)", "string:5:3:ú"},
      {"return 'abc'.padStart(5, \"*\") + \"x\".repeat(3)", "string:**abcxxx"},
      {"return 'a-b-c'.replaceAll('-', '+') + 'abc'.substring(1) + 'abc'.startsWith('ab')", "string:a+b+cbctrue"},
      {"return \"x\".repeat(-1)", "repeat count must be non-negative: -1"},
  });
}

TEST(Scripts, JSONRoundTrip) {
  runCases({
      {"const o = JSON.parse('{\"a\":[1,2,{\"b\":\"c\"}],\"n\":1.5}'); return o.a[2].b + o.n + o.a.length",
       "string:c1.53"},
      // Insertion order and no HTML escaping, unlike Json.marshal.
      {"return JSON.stringify({b: 1, a: [true, null, 'x<']})", "string:{\"b\":1,\"a\":[true,null,\"x<\"]}"},
      {"return Json.marshal({b: 1, a: 'x<'}, false, true)", "string:{\"a\":\"x\\u003c\",\"b\":1}"},
      {"return JSON.stringify(JSON.parse('[1, 2]'), null, 2)", "string:[\n  1,\n  2\n]"},
      {"return JSON.parse('{\"a\":')", "unexpected end of JSON input"},
  });
}

TEST(Scripts, ErrorsThrowAndCatch) {
  runCases({
      // A host row's error is caught like any other.
      {"try { JSON.parse('[') } catch (e) { return 'caught' } return 'not'", "string:caught"},
      // An error value made by the table, thrown and caught, then inspected
      // through the table.
      {"const inner = Errors.newError('disk %s', 'full')\n"
       "try { throw Errors.wrapCode(507, 'saving', inner) } catch (e) {\n"
       "  throw Fmt.errorf('got %v, %v', Errors.unwrap(e), Errors.is(e, 'disk full'))\n"
       "}",
       "got disk full, false"},
      {"throw Errors.notFound('no %s', 'page')", "no page"},
      {"throw new Error('boom')", "boom"},
      {"throw Fmt.codeErrorf(409, 'conflict %d', 7)", "conflict 7"},
      {"const e = Errors.badRequest(); Errors.rethrow(e, 'step %d', 2)", "Error 400"},
      {"return Errors.unwrap(new Error(\"x\"))", "null:null"},
  });
}

// A host row's failure stays findable through wraps, and scripts read an
// error's fields.
TEST(Scripts, HostFailuresAndErrorFields) {
  runCases({
      // A host failure keeps its text along wraps: Errors.is finds it.
      {"try { JSON.parse(\"[\") } catch (e) { return Errors.is(Errors.wrap('reading', e), e.message) }",
       "bool:true"},
      {"try { throw Errors.newCode(404, 'nf %s', 'x') } catch (e) { return [e.code, e.message, e.kind].join(\"/\") }",
       "string:404/nf x/"},
      {"try { throw Errors.action({error: 'e'}) } catch (e) { return e.kind + e.code }", "string:ActionError400"},
  });
}

TEST(Scripts, Formatting) {
  runCases({
      {"return Fmt.sprintf('%s=%d %v %5.2f|%-3s|', 'a', 3, 1.5, 3.14159, 'x')", "string:a=3 1.5  3.14|x  |"},
      {"return Fmt.sprintf('%d %q', 1)", "string:1 %!q(MISSING)"},
      {"return Fmt.sprintf('%v', [1, 'a'])", "string:[1 a]"},
  });
}

TEST(Scripts, RegexLiterals) {
  runCases({
      {"return /a+/g.test('baa')", "bool:true"},
      {"return /(\\d+)-(\\d+)/.exec('x12-34').join('|')", "string:12-34|12|34"},
      {"return /z/.exec('abc')", "null:null"},
      {"return 'a1b22'.replace(/\\d+/g, '#')", "string:a#b#"},
      {"return 'a1b22'.replace(/\\d/g, m => '<' + m + '>')", "string:a<1>b<2><2>"},
      // Not global: the replacement goes in literally; global: a template.
      {"return 'John Smith'.replace(/(\\w+)\\s(\\w+)/, '$2, $1')", "string:$2, $1"},
      {"return 'John Smith'.replace(/(\\w+)\\s(\\w+)/g, '$2, $1')", "string:Smith, John"},
      {"return 'a, b ,c'.split(/\\s*,\\s*/).join('|')", "string:a|b|c"},
      {"return 'x1y2'.match(/\\d/g).join('')", "string:12"},
      // lastIndex walks a global expression; a failed test resets it.
      {"const re = /o/g; const s = 'foo'; re.test(s); const a = re.lastIndex; re.test(s); re.test(s);\n"
       "return [a, re.lastIndex, re.source, re.flags, re.global].join(\",\")",
       "string:2,0,o,g,true"},
      {"const re = /o/g; re.lastIndex = 2; return re.exec('foo').join('') + re.lastIndex", "string:o3"},
      {"const re = /o/g; re.lastIndex = 'x'", "invalid type for lastIndex, expected int"},
      {"const re = /o/; re.source = 'x'", "property source is read-only"},
      // A method read off the object keeps working after the object is gone.
      {"let re = /b/; const t = re.test; re = null; return t('abc')", "bool:true"},
      // Each evaluation of a literal is a new object.
      {"let n = 0; for (let i = 0; i < 3; i++) { const re = /a/g; if (re.test(\"a\")) { n++ } } return n", "int:3"},
      // The text object: its value and its methods.
      {"const t = Jsregex.newJSString('a1b22'); return [t.value, t.replaceAll('/\\d/g', '#'), t.search('/b/'),\n"
       "  t.split('/\\d+/').join('|')].join(';')",
       "string:a1b22;a#b##;2;a|b|"},
      {"return Jsregex.newRegExp('/(/')", "invalid regex pattern '(': error parsing regexp: missing closing ): `(`"},
  });
}

TEST(Scripts, NumbersAndMath) {
  runCases({
      {"return parseInt('42px') + parseInt('ff', 16)", "int:297"},
      {"return parseFloat('1.15e1x')", "float:11.5"},
      {"return [Math.round(2.5), Math.round(-2.5), Math.round(1.2345, 2)].join(\",\")", "string:3,-3,1.23"},  // half away from zero
      {"return Math.max(1, 7, 3) + Math.floor(2.7) + Math.abs(-2)", "float:11"},
      {"return (3.14159).toFixed(2) + ' ' + (255).toString(16) + ' ' + (1234.5).toPrecision(3)",
       "string:3.14 ff 1.23e+03"},
      {"return Number('12.5') + parseInt(\"7\")", "float:19.5"},
      {"return isNaN(Number('x')) && Number.isInteger(4)", "bool:true"},
      {"return (1.5).toFixed(200)", "toFixed() digits argument must be between 0 and 100"},
  });
}

}  // namespace
}  // namespace vesk::stdlib::testing
