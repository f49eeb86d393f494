#include "vesk/locale/store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace vesk::locale {
namespace {

// A child holding Save over a parent holding Cancel, both in es.
struct Chain {
  StorePtr parent = NewTranslationStore();
  StorePtr child = parent->Extend();
  Chain() {
    parent->Set("es", "Cancel", "Cancelar");
    child->Set("es", "Save", "Guardar");
  }
};

TEST(TranslationStore, FallsBackToParent) {
  Chain c;
  EXPECT_EQ(c.child->Translate("es", "Cancel"), "Cancelar");
  EXPECT_EQ(c.child->Translate("es", "Save"), "Guardar");
  EXPECT_EQ(c.child->Translate("fr", "Cancel"), "Cancel");
  EXPECT_EQ(c.parent->Translate("es", "Save"), "Save");  // writes to the child never reach the parent
  EXPECT_EQ(c.child->Translate("es", "::Save"), "Guardar");
  EXPECT_EQ(c.child->TranslateTo("es", "Save"), "Guardar");
  EXPECT_EQ(c.child->Translate("es", ""), "");
  EXPECT_EQ(c.child->GetParent(), c.parent);
}

TEST(TranslationStore, ContextKeys) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> texts;
    std::string key, want;
  } cases[] = {
      {{}, "in a date::March", "March"},
      {{{"March", "marzo"}}, "in a date::March", "marzo"},
      {{{"March", "marzo"}, {"in a date::March", "Marzo"}}, "in a date::March", "Marzo"},
      {{{"Total", "ctx::Suma"}}, "Total", "Suma"},  // a found text is cut after its first "::"
      {{}, "a::b::c", "b::c"},
      {{{"b::c", "BC"}}, "a::b::c", "BC"},
  };
  for (const auto& c : cases) {
    auto s = NewTranslationStore();
    for (const auto& [k, v] : c.texts) s->Set("es", k, v);
    EXPECT_EQ(s->Translate("es", c.key), c.want) << c.key;
  }
}

TEST(TranslationStore, ScopeTriesContextFirst) {
  auto base = NewTranslationStore();
  base->Set("es", "invoice::Total", "Importe");
  base->Set("es", "Total", "Suma");
  auto scoped = base->Scope("invoice");
  EXPECT_EQ(scoped->Translate("es", "Total"), "Importe");
  EXPECT_EQ(base->Translate("es", "Total"), "Suma");
  EXPECT_EQ(base->Scope(""), base);
  EXPECT_EQ(scoped->GetParent(), base);
}

TEST(TranslationStore, EmptyEntryHidesParent) {
  Chain c;
  c.child->Set("es", "Cancel", "");
  EXPECT_EQ(c.child->Get("es", "Cancel"), "");
  EXPECT_EQ(c.child->Translate("es", "Cancel"), "Cancel");
  EXPECT_FALSE(c.child->Knows("Cancel"));
  EXPECT_TRUE(c.parent->Knows("Cancel"));
}

TEST(TranslationStore, Layers) {
  Chain c;
  c.child->SetBatch("ca", {});
  EXPECT_FALSE(c.child->HasLanguageLayer("ca"));
  EXPECT_FALSE(c.child->HasLanguage("ca"));
  c.child->SetBatch("ca", {{"Save", "Desar"}, {"Cancel", "Cancel\xC2\xB7lar"}});
  EXPECT_TRUE(c.child->HasLanguageLayer("ca"));
  EXPECT_FALSE(c.parent->HasLanguage("ca"));
  EXPECT_TRUE(c.child->HasLanguage("es"));
  EXPECT_FALSE(c.child->HasLanguageLayer("fr"));
  auto langs = c.child->Languages();
  std::sort(langs.begin(), langs.end());
  EXPECT_EQ(langs, (std::vector<std::string>{"ca", "es"}));
  c.child->Clear();
  EXPECT_FALSE(c.child->HasLanguageLayer("ca"));
  EXPECT_EQ(c.child->Languages(), std::vector<std::string>{"es"});
  EXPECT_EQ(c.child->Translate("es", "Cancel"), "Cancelar");
}

TEST(TranslationStore, GetLanguageDataMergesCopies) {
  Chain c;
  c.parent->Set("es", "Save", "Salvar");
  auto data = c.child->GetLanguageData("es");
  ASSERT_TRUE(data);
  EXPECT_EQ(*data, (Translation{{"Save", "Guardar"}, {"Cancel", "Cancelar"}}));
  auto grand = c.child->Extend();
  auto only_parent = grand->GetLanguageData("es");
  ASSERT_TRUE(only_parent);
  (*only_parent)["Cancel"] = "changed";
  EXPECT_EQ(grand->Translate("es", "Cancel"), "Cancelar");
  EXPECT_EQ(c.child->GetLanguageData("fr"), nullptr);
}

TEST(TranslationStore, NullStore) {
  EXPECT_EQ(Get(nullptr, "es", "x"), "");
  EXPECT_EQ(Translate(nullptr, "es", "in a date::March"), "March");
  EXPECT_EQ(Translate(nullptr, "es", "::Save"), "Save");
  EXPECT_TRUE(Languages(nullptr).empty());
  EXPECT_FALSE(HasLanguage(nullptr, "es"));
  EXPECT_FALSE(Knows(nullptr, "x"));
  EXPECT_EQ(Extend(nullptr), nullptr);
  EXPECT_EQ(Scope(nullptr, "ctx"), nullptr);
}

// Translate on a chain while its stores are written: run under TSan.
TEST(TranslationStore, ConcurrentTranslateAndSet) {
  Chain c;
  auto leaf = c.child->Extend()->Scope("ctx");
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; i++) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        std::string t = leaf->Translate("es", "Cancel");
        EXPECT_TRUE(t == "Cancelar" || t == "Anular") << t;
        (void)leaf->GetLanguageData("es");
        (void)leaf->Languages();
      }
    });
  }
  for (int i = 0; i < 2000; i++) {
    c.parent->Set("es", "Cancel", i % 2 ? "Anular" : "Cancelar");
    c.child->Set("es", "k" + std::to_string(i % 50), "v");
    if (i % 100 == 0) c.child->Clear();
    c.child->Set("es", "Save", "Guardar");
  }
  stop = true;
  for (auto& t : readers) t.join();
}

}  // namespace
}  // namespace vesk::locale
