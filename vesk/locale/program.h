// The program translations: one process-wide set of texts per language, read
// lazily from "<language>.json" in a translations folder and used where no
// TranslationStore is at hand (T, Tf, and date names without a store).
// English and the empty language never read a file.
//
// A language code becomes a file name only when it is made of letters,
// digits, "-" and "_"; any other code is answered untranslated with nothing
// read or remembered. At most kMaxProgramLanguages languages are remembered;
// past that a language without a file is answered untranslated each time.
//
// Thread-safety: all functions may be called from any thread. One
// process-wide reader-writer lock guards the source and the loaded map;
// files are read with no lock held (two threads loading one language both
// read it; the later store wins, with the same result).
#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "vesk/errorx/error.h"
#include "vesk/locale/store.h"
#include "vesk/text/gofmt.h"
#include "vesk/vfs/fs.h"

namespace vesk::locale {

inline constexpr size_t kMaxProgramLanguages = 256;

// Where language files come from. A missing file is an error of kind
// NotExist.
class TranslationsFS {
 public:
  virtual ~TranslationsFS() = default;
  virtual Result<std::string> ReadFile(std::string_view name) = 0;
};

// Installs the source of the language files. Loaded languages stay loaded.
void SetTranslationsFS(std::shared_ptr<TranslationsFS> source);
// Installs folder dir of fs as the source.
void SetTranslationsDir(vfs::FSPtr fs, std::string_view dir);

// The program translation of key in language (English when empty); the
// empty key gives the empty text.
std::string T(std::string_view language, std::string_view key);

// T, then the result used as a Go-style format for args when there are any.
std::string Tf(std::string_view language, std::string_view key, std::span<const text::Arg> args);
template <class... A>
std::string Tf(std::string_view language, std::string_view key, const A&... args) {
  const text::Arg list[] = {text::Arg(args)..., text::Arg()};
  return Tf(language, key, std::span<const text::Arg>(list, sizeof...(A)));
}

// Reads file through the installed source and makes its texts the
// language's translations. No source, or a missing file: nothing happens.
Result<void> Load(std::string_view language, std::string_view file);

// The bytes of a language file: keys in byte order, four-blank indent, no
// HTML escaping, a final line feed.
Result<std::string> Marshal(const Translation& texts);
Result<std::string> Marshal(const std::map<std::string, std::string>& texts);
// Marshal, then write to path (folders made as needed).
Result<void> Save(vfs::FS& fs, std::string_view path, const Translation& texts);

// The lookup behind T and the date names: key rule of the program
// translations (a key with two or more "::" comes back whole).
std::string translate(std::string_view language, std::string_view key);

// Forgets the source and every loaded language. For tests only.
void resetProgramTranslations();

}  // namespace vesk::locale
