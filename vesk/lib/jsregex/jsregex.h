// JavaScript-style regular expressions over the engine of vesk/regexp: a
// pattern text is a bare pattern or "/pattern/flags"; the flags g, i, m, s
// (and the inert u, v) are honoured; a JSRegExp carries lastIndex between
// global test/exec calls. The operations follow the JavaScript string
// methods (match, matchAll, replace, replaceAll, search, split) and take
// the text first, the pattern text second.
//
// Positions and lastIndex count bytes of the UTF-8 text.
//
// Only NewJSRegExp and ReplaceFunc report a bad pattern text; the other
// operations give their quiet results (none, the text unchanged, -1,
// [text]). Their own errors come only from the loop control (a halted run)
// or a result past regexp::kMaxResult.
//
// Thread-safety: the compiled parts are immutable and shared; lastIndex is
// a relaxed atomic, so a frozen object read from several threads is safe
// (though the threads then share one position). The operations may run on
// any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/regexp/regexp.h"

namespace vesk::jsregex {

using Strings = std::vector<std::string>;

// The immutable part of an expression, shared by every copy built from the
// same pattern text.
struct Compiled {
  std::shared_ptr<const regexp::Regexp> pattern;
  std::string flags;   // as written
  std::string source;  // the pattern without slashes and flags
  bool global = false;
  bool cached = false;  // the program is held by the cache, not the object
};

class JSRegExp {
 public:
  explicit JSRegExp(std::shared_ptr<const Compiled> c) : c_(std::move(c)) {}
  JSRegExp(const JSRegExp& o) : c_(o.c_), lastIndex_(o.LastIndex()) {}
  JSRegExp& operator=(const JSRegExp& o) {
    c_ = o.c_;
    SetLastIndex(o.LastIndex());
    return *this;
  }

  const std::string& Source() const { return c_->source; }
  const std::string& Flags() const { return c_->flags; }
  bool Global() const { return c_->global; }
  int64_t LastIndex() const { return lastIndex_.load(std::memory_order_relaxed); }
  void SetLastIndex(int64_t v) { lastIndex_.store(v, std::memory_order_relaxed); }
  const regexp::Regexp& Pattern() const { return *c_->pattern; }
  const std::shared_ptr<const Compiled>& compiled() const { return c_; }
  // Bytes to charge for the object: its record, plus an estimate of the
  // program when no cache holds it.
  int64_t MemorySize() const;

  // Not global: whether it matches anywhere; lastIndex untouched. Global:
  // searches text from lastIndex as a text of its own and moves lastIndex
  // past the match (one more after an empty one), or resets it to 0.
  bool Test(std::string_view text);
  // As Test, giving [whole match, group 1, ...] ("" for a group that took
  // no part), or none.
  std::optional<Strings> Exec(std::string_view text);

 private:
  std::shared_ptr<const Compiled> c_;
  std::atomic<int64_t> lastIndex_{0};
};

// Reads a pattern text: "" and "/" are the empty pattern; "/p" has no
// flags; "/p/f" ends the pattern at the last slash. Flag errors: "duplicate
// regex flag: %c", "invalid regex flag: %c".
struct Parsed {
  std::string pattern;
  std::string flags;
};
Result<Parsed> ParseRegex(std::string_view text);

// Builds a new expression from a pattern text (compiling anew). Errors:
// "failed to parse regex '%s': %w", "sticky flag 'y' is not fully
// supported", "invalid regex pattern '%s': %w".
Result<JSRegExp> NewJSRegExp(std::string_view text);
// As NewJSRegExp, through the process-wide cache: a new object with
// lastIndex 0 sharing the cached program.
Result<JSRegExp> CachedJSRegExp(std::string_view text);

// The package operations (Control polls a halted run; may be null).
Result<std::optional<Strings>> Match(std::string_view text, std::string_view re, const regexp::Control* ctl = nullptr);
Result<std::optional<std::vector<Strings>>> MatchAll(std::string_view text, std::string_view re,
                                                     const regexp::Control* ctl = nullptr);
Result<std::string> Replace(std::string_view text, std::string_view re, std::string_view repl,
                            const regexp::Control* ctl = nullptr);
Result<std::string> ReplaceAll(std::string_view text, std::string_view re, std::string_view repl,
                               const regexp::Control* ctl = nullptr);
int64_t Search(std::string_view text, std::string_view re);
// limit <= 0 or none keeps every piece.
Result<Strings> Split(std::string_view text, std::string_view re, std::optional<int64_t> limit = std::nullopt,
                      const regexp::Control* ctl = nullptr);

// fn gets [whole match, group 1, ...] and the byte offset of the match and
// gives its replacement. all (or a global expression) replaces every match
// under the find-all rule, else the first.
using ReplaceFn = std::function<Result<std::string>(const Strings& groups, int64_t start)>;
Result<std::string> ReplaceFunc(std::string_view text, std::string_view re, bool all, const ReplaceFn& fn,
                                const regexp::Control* ctl = nullptr);

// The groups of match m of text as strings ("" for a group that took no
// part).
Strings GroupTexts(std::string_view text, const regexp::Match& m);

// A text whose methods run the operations above on it.
class JSString {
 public:
  explicit JSString(std::string text) : text_(std::move(text)) {}
  const std::string& String() const { return text_; }
  auto Match(std::string_view re) const { return jsregex::Match(text_, re); }
  auto MatchAll(std::string_view re) const { return jsregex::MatchAll(text_, re); }
  auto Replace(std::string_view re, std::string_view r) const { return jsregex::Replace(text_, re, r); }
  auto ReplaceAll(std::string_view re, std::string_view r) const { return jsregex::ReplaceAll(text_, re, r); }
  int64_t Search(std::string_view re) const { return jsregex::Search(text_, re); }
  auto Split(std::string_view re, std::optional<int64_t> limit = std::nullopt) const {
    return jsregex::Split(text_, re, limit);
  }

 private:
  std::string text_;
};

// The process-wide cache of built expressions: bounded (kCacheEntries in
// all, split over shards; a full shard is emptied whole).
inline constexpr size_t kCacheEntries = 512;
size_t CacheSize();

}  // namespace vesk::jsregex
