#include "vesk/std/register.h"

#include <mutex>

#include "vesk/std/console.h"
#include "vesk/std/i18n.h"
#include "vesk/std/locale.h"
#include "vesk/std/random.h"
#include "vesk/std/tables_regex.h"
#include "vesk/std/time.h"
#include "vesk/vm/mapset.h"
#include "vesk/vm/promise.h"

namespace vesk::stdlib {

namespace {

constexpr std::string_view kBaseTypeDefs = R"(/**
 * Native definitions.
 */

interface Number {}
interface Boolean {}
interface Function {}
interface CallableFunction extends Function {}
interface NewableFunction extends Function {}
interface IArguments {}
interface Object {}
interface byte {}

interface SymbolConstructor {
    readonly iterator: unique symbol
}
declare var Symbol: SymbolConstructor

type Record<K extends keyof any, T> = { [P in K]: T }
type Partial<T> = { [P in keyof T]?: T[P] }
type Required<T> = { [P in keyof T]-?: T[P] }
type Readonly<T> = { readonly [P in keyof T]: T[P] }
type Pick<T, K extends keyof T> = { [P in K]: T[P] }
type Exclude<T, U> = T extends U ? never : T
type Extract<T, U> = T extends U ? T : never
type Omit<T, K extends keyof any> = Pick<T, Exclude<keyof T, K>>
type NonNullable<T> = T & {}
type Parameters<T extends (...args: any) => any> = T extends (...args: infer P) => any ? P : never
type ReturnType<T extends (...args: any) => any> = T extends (...args: any) => infer R ? R : any

interface PromiseLike<T> {
    then<TResult1 = T, TResult2 = never>(
        onfulfilled?: ((value: T) => TResult1 | PromiseLike<TResult1>) | undefined | null,
        onrejected?: ((reason: any) => TResult2 | PromiseLike<TResult2>) | undefined | null
    ): PromiseLike<TResult1 | TResult2>
}

interface IteratorResult<T> {
    value: T
    done: boolean
}

interface Iterator<T> {
    next(): IteratorResult<T>
}

interface IterableIterator<T> extends Iterator<T> {
    [Symbol.iterator](): IterableIterator<T>
}
)";

std::vector<std::string>& stdTypeDefs() {
  static std::vector<std::string> texts;
  return texts;
}

void appendJoined(std::string& out, std::string_view text) {
  if (!out.empty()) out += "\n\n";
  out += text;
}

}  // namespace

std::string_view BaseTypeDefs() { return kBaseTypeDefs; }

const std::vector<std::string>& StdTypeDefs() { return stdTypeDefs(); }

void Register(std::span<const NativeFunction> rows, std::string_view typeDefs) {
  // The registry takes copies: the static table keeps Index 0 and Std off.
  RegisterLibrary(std::vector<NativeFunction>(rows.begin(), rows.end()), typeDefs);
  if (!typeDefs.empty()) stdTypeDefs().emplace_back(typeDefs);
}

void RegisterCore() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Core state first: the random source is made on first use of
    // RandSource(); the lower-case Math aliases and the expression cache
    // belong to the Math and Regex tables' own set-up.
    (void)RandSource();
    // The VM's own built-ins come first: Promise, then Map and Set.
    vm::RegisterPromises();
    vm::RegisterMapSet();
    auto reg = [](CoreTable t) { Register(t.rows, t.typeDefs); };
    reg(ArrayTable());
    reg(ConsoleTable());
    PrepareConvert();
    reg({ConvertRows(), kConvertTypeDefs});
    reg(ErrorsTable());
    reg(FmtTable());
    reg(I18nTable());
    reg(JSONTable());
    reg(JsonTable());
    reg(LocaleTable());
    reg({MathRows(), kMathTypeDefs});
    reg({NumberRows(), kNumberTypeDefs});
    reg(ObjectTable());
    reg({RegexRows(), kRegexTypeDefs});
    reg({JsregexRows(), kJsregexTypeDefs});
    reg(StringTable());
    reg(TimeTable());
  });
}

std::string TypeDefs() {
  std::string out(kBaseTypeDefs);
  for (const std::string& t : CoreDeclarations()) appendJoined(out, t);
  for (const std::string& t : stdTypeDefs()) appendJoined(out, t);
  return out;
}

}  // namespace vesk::stdlib
