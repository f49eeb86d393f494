#include "vesk/locale/program.h"

#include <cstdio>
#include <mutex>
#include <shared_mutex>

#include "vesk/errorx/format.h"
#include "vesk/jsonx/reader.h"
#include "vesk/jsonx/writer.h"

namespace vesk::locale {

namespace {

struct programState {
  std::shared_mutex mu;
  std::shared_ptr<TranslationsFS> source;
  std::unordered_map<std::string, Translation, StringHash, std::equal_to<>> loaded;
};

programState& state() {
  static programState s;
  return s;
}

// A code may name a file only when it cannot leave the folder or pick
// another file: letters, digits, "-" and "_".
bool validCode(std::string_view code) {
  if (code.empty()) return false;
  for (char c : code) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

enum class loadState { Ready, Refused, Failed };

// Makes sure language is in the loaded map when it can be. Refused codes are
// neither read nor remembered.
loadState ensureLoaded(std::string_view language, Error* err) {
  programState& s = state();
  {
    std::shared_lock lock(s.mu);
    if (s.loaded.find(language) != s.loaded.end()) return loadState::Ready;
  }
  if (language.empty() || language == "en") {
    std::unique_lock lock(s.mu);
    s.loaded.try_emplace(std::string(language));
    return loadState::Ready;
  }
  if (!validCode(language)) return loadState::Refused;
  std::string file(language);
  file += ".json";
  if (auto r = Load(language, file); !r && !errorx::IsKind(r.error(), errorx::Kind::NotExist)) {
    *err = errorx::Errorf("failed to load translations for '%s': %w", language, r.error());
    return loadState::Failed;
  }
  std::unique_lock lock(s.mu);
  if (s.loaded.find(language) != s.loaded.end()) return loadState::Ready;
  if (s.loaded.size() >= kMaxProgramLanguages) return loadState::Refused;  // bounded: answer untranslated
  s.loaded.try_emplace(std::string(language));
  return loadState::Ready;
}

// The text stored for key in language, or empty.
std::string stored(std::string_view language, std::string_view key) {
  programState& s = state();
  std::shared_lock lock(s.mu);
  auto layer = s.loaded.find(language);
  if (layer == s.loaded.end()) return {};
  auto it = layer->second.find(key);
  return it == layer->second.end() ? std::string() : it->second;
}

}  // namespace

void SetTranslationsFS(std::shared_ptr<TranslationsFS> source) {
  programState& s = state();
  std::unique_lock lock(s.mu);
  s.source = std::move(source);
}

std::string translate(std::string_view language, std::string_view key) {
  if (key.starts_with("::")) key.remove_prefix(2);
  Error err;
  loadState st = ensureLoaded(language, &err);
  if (st == loadState::Failed) {
    std::string line = "ERROR: " + errorx::FormatError(err) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  if (st == loadState::Ready) {
    if (std::string text = stored(language, key); !text.empty()) return text;
  }
  // exactly two parts around "::"
  size_t cut = key.find("::");
  if (cut != std::string_view::npos && key.find("::", cut + 2) == std::string_view::npos) {
    std::string_view rest = key.substr(cut + 2);
    if (st == loadState::Ready) {
      if (std::string text = stored(language, rest); !text.empty()) return text;
    }
    return std::string(rest);
  }
  return std::string(key);
}

std::string T(std::string_view language, std::string_view key) {
  if (key.empty()) return {};
  return translate(language.empty() ? std::string_view("en") : language, key);
}

std::string Tf(std::string_view language, std::string_view key, std::span<const text::Arg> args) {
  std::string text = T(language, key);
  if (args.empty()) return text;
  return text::Sprintf(text, args);
}

Result<void> Load(std::string_view language, std::string_view file) {
  programState& s = state();
  std::shared_ptr<TranslationsFS> source;
  {
    std::shared_lock lock(s.mu);
    source = s.source;
  }
  if (!source) return {};
  auto data = source->ReadFile(file);
  if (!data) {
    if (errorx::IsKind(data.error(), errorx::Kind::NotExist)) return {};
    return std::unexpected(errorx::Errorf("failed to read %s: %w", file, data.error()));
  }
  auto texts = jsonx::ParseStringMap(*data);
  if (!texts) return std::unexpected(errorx::Errorf("failed to parse %s: %w", file, texts.error()));
  Translation t;
  t.reserve(texts->size());
  for (auto& [k, v] : *texts) t.emplace(k, std::move(v));
  std::unique_lock lock(s.mu);
  s.loaded.insert_or_assign(std::string(language), std::move(t));
  return {};
}

Result<std::string> Marshal(const std::map<std::string, std::string>& texts) {
  auto out = jsonx::MarshalStringMap(texts, {.indent = "    ", .escape_html = false});
  if (!out) return std::unexpected(errorx::Errorf("failed to marshal translations: %w", out.error()));
  *out += '\n';
  return out;
}

Result<std::string> Marshal(const Translation& texts) {
  return Marshal(std::map<std::string, std::string>(texts.begin(), texts.end()));
}

void resetProgramTranslations() {
  programState& s = state();
  std::unique_lock lock(s.mu);
  s.source.reset();
  s.loaded.clear();
}

}  // namespace vesk::locale
