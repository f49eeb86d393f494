// The time, locale and translation tables as scripts reach them: fields
// and methods of the host objects through the VM's property access, and
// the run settings the rows read from the VM.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "vesk/locale/store.h"
#include "vesk/clock/clock.h"
#include "vesk/std/duration.h"
#include "vesk/std/locale.h"
#include "vesk/std/register.h"
#include "vesk/std/testutil_test.h"
#include "vesk/std/time_value.h"
#include "vesk/timex/zone.h"
#include "vesk/vm/vm.h"

namespace vesk::stdlib {
namespace {

using testing::ScriptVM;
using testing::Show;

struct OutWriter final : vm::Writer {
  Result<void> Write(std::string_view data) override {
    text += data;
    return {};
  }
  std::string text;
};

timex::ZonePtr zone(const char* name) { return *timex::LoadLocation(name); }

class TimeScript : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterCore(); }
  // Runs the body of a function f in a VM set to Europe/Madrid.
  static std::string run(std::string_view body) {
    ScriptVM s("function f() {\n" + std::string(body) + "\n}");
    s.vm().Location = zone("Europe/Madrid");
    return Show(s.vm().RunFunc("f"));
  }
  struct Case {
    const char* body;
    const char* want;
  };
  static void runAll(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(run(c.body), c.want) << c.body;
  }
};

TEST_F(TimeScript, DateFieldsAndMethods) {
  // A one-letter text in single quotes is a rune: texts joined by "+"
  // use double quotes.
  runAll({
      {"let d = Time.date(2024, 3, 5, 9, 7, 2)\n"
       "return d.year + \"-\" + d.month + \"-\" + d.day + \" \" + d.hour + \":\" + d.minute + \":\" + d.second",
       "string:2024-3-5 9:7:2"},
      {"let d = Time.date(2024, 3, 5)\nreturn d.dayOfWeek + \" \" + d.yearDay + \" \" + d.daysInMonth",
       "string:2 65 31"},
      {"return Time.date(2024, 3, 5, 9, 7, 2).location.name", "string:Europe/Madrid"},
      {"return Time.date(2024, 3, 5, 9, 7, 2).toString()", "string:2024-03-05T09:07:02+01:00"},
      {"return Time.date(2024, 3, 5, 9, 7, 2).utc().toString()", "string:2024-03-05T08:07:02Z"},
      {"return Time.date(2024, 3, 5).addDays(30).toString()", "string:2024-04-04T00:00:00+02:00"},
      {"return Time.date(2024, 3, 5, 9).before(Time.date(2024, 3, 5, 10))", "bool:true"},
      {"return Time.date(2024, 3, 5, 9, 7, 2).in(Time.loadLocation('Asia/Tokyo')).hour", "int:17"},
      {"return Time.date(2024, 3, 5, 9).nope", "undefined:undefined"},
      // A method value keeps its receiver.
      {"let m = Time.date(2024, 3, 5, 9).addHours\nreturn m(2).hour", "int:11"},
      {"return Time.date(2024, 3, 5).addDays(\"x\")", "expected int, got string"},
  });
}

TEST_F(TimeScript, AddMonthsKeepsTheWallClockAcrossDST) {
  runAll({
      // Madrid moves to summer time on 2024-03-31.
      {"return Time.date(2024, 3, 15, 12).addMonths(1).toString()", "string:2024-04-15T12:00:00+02:00"},
      {"return Time.date(2024, 10, 15, 12).addMonths(1).toString()", "string:2024-11-15T12:00:00+01:00"},
      // Clamped to the target month's last day.
      {"return Time.date(2024, 1, 31, 8).addMonths(1).toString()", "string:2024-02-29T08:00:00+01:00"},
      {"return Time.date(2024, 3, 31, 8).addMonths(-1).toString()", "string:2024-02-29T08:00:00+01:00"},
  });
}

TEST_F(TimeScript, Parse) {
  runAll({
      {"return Time.parse('2024-03-05 09:07').toString()", "string:2024-03-05T09:07:00+01:00"},
      {"return Time.parse('05/03/2024', 'dd/MM/yyyy').toString()", "string:2024-03-05T00:00:00+01:00"},
      {"return Time.parse('2024-07-01T10:00:00Z').utc().hour", "int:10"},
      {"return Time.parse(0).utc().toString()", "string:1970-01-01T00:00:00Z"},
      {"return Time.parse('not a date').year", "error parsing date: not a date"},
      {"return Time.parseInLocation('2024-03-05 09:07', null, Time.utc).toString()",
       "string:2024-03-05T09:07:00Z"},
  });
}

TEST_F(TimeScript, Durations) {
  runAll({
      {"return Time.parseDuration('1h 30m').minutes", "float:90"},
      {"return Time.parseDuration('1h 30m').add(Time.parseDuration('30m')).hours", "float:2"},
      {"return Time.parseDuration('1h 30m').format('T')", "string:01:30:00"},
      {"return Time.parseDuration('90s').milliseconds", "int:90000"},
      {"return Time.parseDuration('1h').greater(Time.parseDuration('59m'))", "bool:true"},
      {"return Time.date(2024, 3, 5, 12).sub(Time.date(2024, 3, 5, 9)).hours", "float:3"},
      {"return Time.parseTime('18:30').format('t')", "string:18:30"},
      {"return Time.parseDuration('soon')", "time: invalid duration \"soon\""},
  });
}

TEST_F(TimeScript, Clock) {
  ScriptVM s("function f(c) { return c.location.name + \" \" + c.now().location.name }");
  std::vector<Value> args = {NewClockValue(std::make_shared<clock::Clock>(zone("Asia/Tokyo")))};
  EXPECT_EQ(Show(s.vm().RunFunc("f", args)), "string:Asia/Tokyo Asia/Tokyo");
}

TEST_F(TimeScript, RunSettingsComeFromTheVM) {
  ScriptVM s(R"(
    function now() { return Time.now().toString() }
    function zoneName() { return Time.local.name }
    function setZone() { Time.setLocation('Asia/Tokyo') }
    function fix() { Time.setFixedNow(Time.date(2020, 1, 2, 3, 4, 5)) }
  )");
  vm::VM& m = s.vm();
  m.Grant({"trusted"});
  m.Location = zone("Europe/Madrid");
  m.Now = BuildTime(2024, 3, 5, 9, 7, 2, 0, m.Location);
  EXPECT_EQ(Show(m.RunFunc("now")), "string:2024-03-05T09:07:02+01:00");
  EXPECT_EQ(Show(m.RunFunc("zoneName")), "string:Europe/Madrid");
  ASSERT_TRUE(m.RunFunc("setZone").has_value());
  EXPECT_EQ(m.Location->Name(), "Asia/Tokyo");
  ASSERT_TRUE(m.RunFunc("fix").has_value());
  EXPECT_EQ(TimeText(m.Now), "2020-01-02T03:04:05+09:00");
}

TEST_F(TimeScript, SleepEndsAtHaltUncaught) {
  ScriptVM s(R"(
    function f() {
      try { Time.sleep(60000) } catch (e) { return 'caught' }
      return 'slept'
    })");
  vm::VM& m = s.vm();
  m.Grant({"sync"});
  std::thread stopper([&m] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    m.Halt("enough");
  });
  auto start = std::chrono::steady_clock::now();
  auto r = m.RunFunc("f");
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_FALSE(r.has_value()) << Show(r);
  EXPECT_NE(r.error().Text().find("Stopped: enough"), std::string::npos) << r.error().Text();
}

TEST_F(TimeScript, TranslationsWithAStore) {
  ScriptVM s(R"(
    function hello() { return T('Hello') + ' ' + T('%d items', 3) }
    function own() {
      I18n.set('fr', 'Hello', 'Bonjour')
      Locale.setCurrentLanguage('fr')
      let st = I18n.getCurrentStore()
      st.set('fr', 'Bye', 'Au revoir')
      return T('Hello') + ', ' + T('Bye') + ' ' + st.layerCount
    }
  )");
  vm::VM& m = s.vm();
  locale::StorePtr store = locale::NewTranslationStore();
  store->Set("es", "Hello", "Hola");
  store->Set("es", "%d items", "%d cosas");
  m.Translations = store;
  m.Language = "es";
  EXPECT_EQ(Show(m.RunFunc("hello")), "string:Hola 3 cosas");
  m.Language = "de";
  EXPECT_EQ(Show(m.RunFunc("hello")), "string:Hello 3 items");
  // Without a store the first I18n.set makes the run's own.
  m.Translations = nullptr;
  EXPECT_EQ(Show(m.RunFunc("own")), "string:Bonjour, Au revoir 1");
  EXPECT_EQ(m.Language, "fr");
  ASSERT_NE(m.Translations, nullptr);
  EXPECT_NE(m.Translations, store);
}

TEST_F(TimeScript, LocalizerAndCultureObjects) {
  ScriptVM s(R"(
    function readonlyWrite() { Locale.currentLocalizer.culture.name = 'xy' }
    function mine() {
      let c = Locale.currentLocalizer.culture.clone()
      c.decimalSeparator = ","
      c.thousandSeparator = "."
      c.numberOfDecimals = 2
      let l = Locale.newLocalizer()
      l.culture = c
      Locale.setCurrentLocalizer(l)
      return l.format("f", 1234.5) + " " + Locale.currentLocalizer.culture.decimalSeparator
    }
    function parsed() { return Locale.parseNumber('1.234,5') }
  )");
  vm::VM& m = s.vm();
  m.Grant({"trusted"});
  auto r = m.RunFunc("readonlyWrite");
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().Text().find("the object is readonly"), std::string::npos) << r.error().Text();
  EXPECT_EQ(Show(m.RunFunc("mine")), "string:1.234,50 ,");
  // The script's localizer became the VM's hook.
  ASSERT_NE(m.Localizer, nullptr);
  EXPECT_EQ(*m.Localizer->ParseNumber("2,5"), 2.5);
  EXPECT_EQ(Show(m.RunFunc("parsed")), "float:1234.5");
}

// A host localizer of its own kind: the rows hand it the script value.
struct HostLocalizer final : vm::Localizer {
  std::string Format(std::string_view language, std::string_view format, const Value& value,
                     const locale::TranslationStore*) override {
    return std::string(language) + "|" + std::string(format) + "|" + value.String();
  }
  Result<timex::Time> ParseDate(std::string_view, std::string_view, timex::ZonePtr) override {
    return std::unexpected(errorx::New("no dates here"));
  }
  Result<double> ParseNumber(std::string_view) override { return 42; }
};

TEST_F(TimeScript, HostLocalizer) {
  ScriptVM s(R"(
    function f() { return Time.date(2024, 3, 5, 9).format('date') + ' ' + Locale.parseNumber("x") }
    function cur() { return Locale.currentLocalizer.culture.name }
  )");
  vm::VM& m = s.vm();
  m.Location = timex::UTC();
  m.Language = "es";
  m.Localizer = std::make_shared<HostLocalizer>();
  EXPECT_EQ(Show(m.RunFunc("f")), "string:es|date|2024-03-05T09:00:00Z 42");
  // No script view of a host's localizer: the default culture's.
  EXPECT_EQ(Show(m.RunFunc("cur")), "string:" + DefaultLocalizer()->Culture()->Name);
}

TEST_F(TimeScript, ConsoleLogOfADate) {
  ScriptVM s(R"(
    function f() { console.log('at', Time.date(2024, 3, 5, 9, 7), Time.parseDuration('2s')) }
    function g() { console.debug('hidden'); console.enableDebug(); console.debug('shown') }
  )");
  vm::VM& m = s.vm();
  auto out = std::make_shared<OutWriter>();
  m.Stdout = out;
  m.Location = zone("Europe/Madrid");
  ASSERT_TRUE(m.RunFunc("f").has_value());
  auto want = FormatByDefault(m, "dateTime", locale::FormatValue(BuildTime(2024, 3, 5, 9, 7, 0, 0, m.Location)));
  ASSERT_TRUE(want.has_value());
  // The duration is no simple value: it follows on a line of its own.
  EXPECT_EQ(out->text.substr(0, out->text.find('\n') + 1), "at " + *want + "\n");
  out->text.clear();
  ASSERT_TRUE(m.RunFunc("g").has_value());
  EXPECT_EQ(out->text, "shown\n");
}

}  // namespace
}  // namespace vesk::stdlib
