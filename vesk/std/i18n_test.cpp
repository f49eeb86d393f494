#include "vesk/std/i18n.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "vesk/program.h"
#include "vesk/std/testutil_test.h"
#include "vesk/std/time_run.h"
#include "vesk/vm/vm.h"

namespace vesk::stdlib {
namespace {

using testing::Show;
using testing::Str;

class I18nTest : public ::testing::Test {
 protected:
  vm::VM& run() { return vm_; }
  Result<Value> row(std::string_view name, std::vector<Value> args) {
    return testing::Call(vm_, I18nTable(), name, Value(), std::move(args));
  }
  Result<Value> method(const Value& self, std::string_view name, std::vector<Value> args) {
    NativeFn fn = StoreMethod(name);
    if (!fn) return std::unexpected(errorx::New("no method"));
    return fn(self, args, vm_);
  }

 private:
  vm::VM vm_{std::make_shared<Program>()};
};

TEST_F(I18nTest, TWithoutStore) {
  struct Case {
    std::vector<Value> args;
    std::string want;
  } cases[] = {
      {{Value::Null()}, "string:"},
      {{Value::Int(5)}, "string:5"},
      {{Value::Float(1.5), Value::Int(1)}, "string:1.5"},
      {{Str("")}, "string:"},
      {{testing::Arr({})}, "T(text, ...params): expected a string as first argument, got array"},
      {{}, "T(text, ...params): text is required"},
      {{Str("::Monday::M")}, "string:M"},
      {{Str("::Hello")}, "string:Hello"},
      {{Str("Hello %s")}, "string:Hello %s"},
      {{Str("Hello %s and {}"), Str("Ann")}, "string:Hello Ann and {}"},
      {{Str("Hi"), Value::Int(1)}, "string:Hi%!(EXTRA int64=1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Show(row("T", c.args)), c.want);
  EXPECT_EQ(Show(row("Words.ofTheTenant", {})), "Words.ofTheTenant(text, ...params): text is required");
}

TEST_F(I18nTest, StoresAndChains) {
  auto store = row("I18n.createStore", {});
  ASSERT_TRUE(store.has_value());
  const auto* so = static_cast<StoreObj*>(store->hostObject());
  EXPECT_EQ(Show(StoreGetField(*so, "layerCount")), "int:1");
  EXPECT_EQ(Show(StoreGetField(*so, "other")), "null:null");
  EXPECT_TRUE(StoreSetField(const_cast<StoreObj&>(*so), "layerCount", Value::Int(9)).has_value());
  EXPECT_EQ(Show(StoreGetField(*so, "layerCount")), "int:1");

  struct Step {
    std::string_view method;
    std::vector<Value> args;
    std::string want;
  } steps[] = {
      {"set", {Str("es"), Str("Hello"), Str("Hola")}, "null:null"},
      {"set", {Str("es"), Str("Monday::M"), Str("ctx::L")}, "null:null"},
      {"set", {Str("es"), Value::Int(1), Str("x")}, "set expects string for key argument, got int"},
      {"set", {Str("es")}, "set expects 3 arguments, got 1"},
      {"setBatch", {Str("fr"), Value::NewMap()}, "null:null"},
      {"hasLanguageLayer", {Str("fr")}, "bool:false"},
      {"setBatch", {Str("es"), Value::Int(1)}, "expected object or map for translations, got int"},
      {"setBatch", {Str("es"), *store}, "invalid conversion from TranslationStore"},
      {"get", {Str("es"), Str("Hello")}, "string:Hola"},
      {"get", {Str("es"), Str("::Hello")}, "string:"},
      {"get", {Str("es")}, "get expects 2 arguments, got 1"},
      {"translateTo", {Str("es"), Str("::Hello")}, "string:Hola"},
      {"translateTo", {Str("es"), Str("::Monday::M")}, "string:L"},
      {"translateTo", {Str("es"), Str("%s!"), Str("x")}, "string:x!"},
      {"translateTo", {Value::Int(1), Str("x")}, "translateTo expects string for lang argument, got int"},
      {"translateTo", {Str("es")}, "translateTo expects at least 2 arguments, got 1"},
      {"translate", {}, "translate expects at least 1 argument, got 0"},
      {"hasLanguage", {Str("es")}, "bool:true"},
      {"hasLanguage", {}, "hasLanguage expects 1 argument, got 0"},
      {"languages", {Value::Int(1)}, "languages expects 0 arguments, got 1"},
      {"getLanguageData", {Str("de")}, "null:null"},
      {"extend", {Value::Int(1)}, "extend expects 0 arguments, got 1"},
  };
  for (const auto& s : steps) EXPECT_EQ(Show(method(*store, s.method, s.args)), s.want) << s.method;

  // A child sees the parent's later changes; an empty text hides them.
  auto child = method(*store, "extend", {});
  ASSERT_TRUE(child.has_value());
  EXPECT_EQ(Show(StoreGetField(*static_cast<StoreObj*>(child->hostObject()), "layerCount")), "int:2");
  method(*store, "set", {Str("es"), Str("Bye"), Str("Adiós")});
  EXPECT_EQ(Show(method(*child, "translateTo", {Str("es"), Str("Bye")})), "string:Adiós");
  method(*child, "set", {Str("es"), Str("Bye"), Str("")});
  EXPECT_EQ(Show(method(*child, "translateTo", {Str("es"), Str("Bye")})), "string:Bye");
  EXPECT_FALSE(method(*child, "hasLanguageLayer", {Str("en")})->AsBool());
  Value batch = Value::NewMap();
  batch.mapValue()->Set(Str("n"), Value::Float(1.5));
  batch.mapValue()->Set(Str("b"), Value::Bool(true));
  method(*child, "setBatch", {Str("es"), batch});
  auto data = method(*child, "getLanguageData", {Str("es")});
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->mapValue()->Len(), 5);
  EXPECT_EQ(data->mapValue()->Get(Str("n"))->String(), "1.5");
  EXPECT_EQ(data->mapValue()->Get(Str("b"))->String(), "true");
  method(*child, "clear", {});
  EXPECT_EQ(Show(method(*child, "translateTo", {Str("es"), Str("Bye")})), "string:Adiós");

  EXPECT_TRUE(TranslationStoreOf(*child).has_value());
  EXPECT_FALSE(TranslationStoreOf(Value::Int(1)).has_value());
}

TEST_F(I18nTest, CurrentStore) {
  // Without a current store the readers answer empty, arguments unchecked.
  EXPECT_EQ(Show(row("I18n.get", {Value::Int(1), Value::Int(2)})), "string:");
  EXPECT_EQ(Show(row("I18n.hasLanguage", {Value::Int(1)})), "bool:false");
  EXPECT_EQ(Show(row("I18n.getLanguageData", {Value::Int(1)})), "null:null");
  EXPECT_EQ(testing::Texts(*row("I18n.languages", {})), "");
  EXPECT_EQ(Show(row("I18n.getCurrentStore", {})), "null:null");
  EXPECT_EQ(Show(row("I18n.clear", {})), "null:null");
  EXPECT_EQ(Show(row("I18n.setCurrentStore", {Value::Int(1)})), "expected TranslationStore or null, got int");

  // set makes one; two objects over it see each other's changes, and T too.
  ASSERT_TRUE(row("I18n.set", {Str("es"), Str("Yes"), Str("Sí")}).has_value());
  auto a = row("I18n.getCurrentStore", {});
  auto b = row("I18n.getCurrentStore", {});
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->hostObject(), b->hostObject());
  method(*a, "set", {Str("es"), Str("No"), Str("No!")});
  EXPECT_EQ(Show(method(*b, "get", {Str("es"), Str("No")})), "string:No!");
  run().Language = "es";
  EXPECT_EQ(Show(row("T", {Str("Yes")})), "string:Sí");
  EXPECT_EQ(Show(row("T", {Str("::ctx::No")})), "string:No!");
  EXPECT_EQ(Show(method(*a, "translate", {Value::Int(5)})), "string:5");
  // Words.ofTheTenant writes in "en" without a culture-backed localizer.
  EXPECT_EQ(Show(row("Words.ofTheTenant", {Str("Yes")})), "string:Yes");
  EXPECT_EQ(Show(row("I18n.get", {Value::Int(1), Str("x")})), "get expects string for lang argument, got int");

  // A TranslationsOf hook wins, even when it answers none.
  run().TranslationsOf = [](std::string_view) { return locale::StorePtr(); };
  EXPECT_EQ(Show(row("T", {Str("Yes")})), "string:Yes");
  run().TranslationsOf = nullptr;

  ASSERT_TRUE(row("I18n.setCurrentStore", {Value::Null()}).has_value());
  EXPECT_EQ(Show(row("I18n.getCurrentStore", {})), "null:null");
  auto fresh = row("I18n.createStore", {});
  ASSERT_TRUE(row("I18n.setCurrentStore", {*fresh}).has_value());
  EXPECT_EQ(*TranslationStoreOf(*row("I18n.getCurrentStore", {})), *TranslationStoreOf(*fresh));
}

TEST(I18nStore, SharedByThreads) {
  locale::StorePtr store = locale::NewTranslationStore();
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; i++) {
    threads.emplace_back([store, i] {
      vm::VM machine(std::make_shared<Program>());
      Value self = NewTranslationStoreValue(store);
      NativeFn set = StoreMethod("set");
      NativeFn tr = StoreMethod("translateTo");
      for (int n = 0; n < 200; n++) {
        std::vector<Value> a = {Str("es"), Str("k" + std::to_string(i)), Str("v")};
        EXPECT_TRUE(set(self, a, machine).has_value());
        std::vector<Value> b = {Str("es"), Str("k0")};
        EXPECT_TRUE(tr(self, b, machine).has_value());
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(store->GetLanguageData("es")->size(), 4u);
}

}  // namespace
}  // namespace vesk::stdlib
