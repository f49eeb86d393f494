#include "vesk/locale/program.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "vesk/vfs/fs.h"
#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/virtual.h"

namespace vesk::locale {
namespace {

// Language files in memory; counts reads per name.
class memSource final : public TranslationsFS {
 public:
  std::map<std::string, std::string> files;
  std::map<std::string, int> reads;
  std::mutex mu;
  Result<std::string> ReadFile(std::string_view name) override {
    std::lock_guard lock(mu);
    reads[std::string(name)]++;
    if (name == "broken.json") return std::unexpected(errorx::New("disk on fire"));
    auto it = files.find(std::string(name));
    if (it == files.end()) return std::unexpected(vfs::NewPathError("open", std::string(name), vfs::ErrNotExist));
    return it->second;
  }
  int readsOf(const std::string& name) {
    std::lock_guard lock(mu);
    return reads[name];
  }
};

class ProgramTranslations : public ::testing::Test {
 protected:
  void SetUp() override {
    resetProgramTranslations();
    src = std::make_shared<memSource>();
    src->files["es.json"] = R"({"Save": "Guardar", "March": "marzo", "Hello %s": "Hola %s", "in a date::May": "mayo"})";
    src->files["bad.json"] = "{not json";
    src->files["num.json"] = R"({"a": 1})";
    SetTranslationsFS(src);
  }
  void TearDown() override { resetProgramTranslations(); }
  std::shared_ptr<memSource> src;
};

TEST_F(ProgramTranslations, TranslatesLoadedLanguage) {
  EXPECT_EQ(T("es", "Save"), "Guardar");
  EXPECT_EQ(T("es", "::Save"), "Guardar");
  EXPECT_EQ(T("es", "in a date::March"), "marzo");
  EXPECT_EQ(T("es", "in a date::May"), "mayo");
  EXPECT_EQ(T("es", "in a date::June"), "June");
  EXPECT_EQ(T("es", "a::b::Save"), "a::b::Save");  // two "::" come back whole
  EXPECT_EQ(T("es", ""), "");
  EXPECT_EQ(src->readsOf("es.json"), 1);
}

TEST_F(ProgramTranslations, EnglishAndEmptyNeverRead) {
  EXPECT_EQ(T("", "Save"), "Save");
  EXPECT_EQ(T("en", "in a date::March"), "March");
  EXPECT_EQ(translate("", "x"), "x");
  EXPECT_EQ(src->readsOf("en.json"), 0);
  EXPECT_EQ(src->readsOf(".json"), 0);
}

TEST_F(ProgramTranslations, MissingFileReadOnce) {
  EXPECT_EQ(T("fr", "in a date::March"), "March");
  EXPECT_EQ(T("fr", "Save"), "Save");
  EXPECT_EQ(src->readsOf("fr.json"), 1);
}

TEST_F(ProgramTranslations, BadFileReportsEachCall) {
  for (const char* lang : {"bad", "num", "broken"}) {
    for (int i = 0; i < 2; i++) {
      testing::internal::CaptureStderr();
      EXPECT_EQ(T(lang, "ctx::Save"), "Save");
      std::string err = testing::internal::GetCapturedStderr();
      EXPECT_TRUE(err.starts_with(std::string("ERROR: failed to load translations for '") + lang + "': ")) << err;
      EXPECT_EQ(err.back(), '\n');
    }
    EXPECT_EQ(src->readsOf(std::string(lang) + ".json"), 2) << lang;
  }
  auto r = Load("bad", "bad.json");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Text().starts_with("failed to parse bad.json: ")) << r.error().Text();
  r = Load("broken", "broken.json");
  EXPECT_EQ(r.error().Text(), "failed to read broken.json: disk on fire");
}

TEST_F(ProgramTranslations, RefusedCodesReadNothing) {
  for (const char* lang : {"../es", "es/../es", "e s", "es.json\x00", "\xC3\xA9s"}) {
    EXPECT_EQ(T(lang, "Save"), "Save") << lang;
    EXPECT_EQ(T(lang, "c::Save"), "Save") << lang;
  }
  int total = 0;
  for (auto& [k, v] : src->reads) total += v;
  EXPECT_EQ(total, 0);
}

TEST_F(ProgramTranslations, LoadedMapIsBounded) {
  for (size_t i = 0; i < kMaxProgramLanguages + 10; i++) T("x" + std::to_string(i), "Save");
  // past the cap a missing language is read again each time: not remembered
  std::string late = "x" + std::to_string(kMaxProgramLanguages + 5);
  int before = src->readsOf(late + ".json");
  T(late, "Save");
  EXPECT_EQ(src->readsOf(late + ".json"), before + 1);
  EXPECT_EQ(src->readsOf("x0.json"), 1);
  T("x0", "Save");
  EXPECT_EQ(src->readsOf("x0.json"), 1);
}

TEST_F(ProgramTranslations, TfFormatsOnlyWithArguments) {
  EXPECT_EQ(Tf("es", "Hello %s", "Ana"), "Hola Ana");
  EXPECT_EQ(Tf("es", "100%"), "100%");
  EXPECT_EQ(Tf("", "%d items", 3), "3 items");
}

TEST_F(ProgramTranslations, NoSourceMeansUntranslated) {
  resetProgramTranslations();
  EXPECT_TRUE(Load("es", "es.json"));
  EXPECT_EQ(T("es", "Save"), "Save");
  // es stays loaded (empty) once seen, even after a source appears
  SetTranslationsFS(src);
  EXPECT_EQ(T("es", "Save"), "Save");
  EXPECT_TRUE(Load("es", "es.json"));
  EXPECT_EQ(T("es", "Save"), "Guardar");
}

TEST(Marshal, LanguageFileBytes) {
  Translation t = {{"b", "<b>"}, {"a", "Jos\xC3\xA9 & \"q\""}, {"B", "line\nbreak"}};
  EXPECT_EQ(Marshal(t).value(),
            "{\n    \"B\": \"line\\nbreak\",\n    \"a\": \"Jos\xC3\xA9 & \\\"q\\\"\",\n    \"b\": \"<b>\"\n}\n");
  EXPECT_EQ(Marshal(Translation{}).value(), "{}\n");
}

// One language loaded by several threads at once: run under TSan.
TEST_F(ProgramTranslations, ConcurrentFirstLoad) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int i = 0; i < 8; i++) {
    threads.emplace_back([&] {
      for (int k = 0; k < 200; k++) {
        if (T("es", "Save") != "Guardar") wrong++;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GE(src->readsOf("es.json"), 1);
}

}  // namespace
}  // namespace vesk::locale

namespace vesk::locale {
namespace {

TEST(TranslationsDir, ReadsThroughTheFolderAndSaves) {
  resetProgramTranslations();
  auto fs = vfs::NewVirtualFS();
  Translation es = {{"Save", "Guardar"}, {"in a date::March", "marzo"}};
  ASSERT_TRUE(Save(*fs, "/srv/i18n/es.json", es));
  ASSERT_TRUE(fs->Write("/srv/secret.json", R"({"Save": "leaked"})"));
  EXPECT_EQ(vfs::ReadAll(*fs, "/srv/i18n/es.json").value(),
            "{\n    \"Save\": \"Guardar\",\n    \"in a date::March\": \"marzo\"\n}\n");
  SetTranslationsDir(fs, "/srv/i18n");
  EXPECT_EQ(T("es", "Save"), "Guardar");
  EXPECT_EQ(T("es", "in a date::March"), "marzo");
  EXPECT_EQ(T("ca", "Save"), "Save");
  // names that would leave the folder are refused by the source
  EXPECT_FALSE(Load("x", "../secret.json"));
  EXPECT_EQ(T("x", "Save"), "Save");
  resetProgramTranslations();
}

TEST(TranslationsDir, SaveReportsWriteFailure) {
  auto fs = vfs::NewVirtualFS();
  ASSERT_TRUE(fs->Write("/file", "x"));
  auto r = Save(*fs, "/file/es.json", {{"a", "b"}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Text().starts_with("failed to write /file/es.json: ")) << r.error().Text();
}

}  // namespace
}  // namespace vesk::locale
