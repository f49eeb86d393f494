// A compiled regular expression over RE2, with the find-all, replace,
// split and template-expansion loops of the script libraries. RE2 never
// backtracks, so matching is linear in the text; the pattern cap and the
// engine's memory budget bound the compiled program.
//
// Every loop runs RE2::Match over the whole text from a moving start, so
// the anchors and word boundaries see the text around the start. Offsets are
// bytes of the UTF-8 text; a group that took no part is -1, -1.
//
// Thread-safety: a Regexp is immutable once compiled and may be used by
// many threads at once (RE2 objects are thread-safe for matching).
#pragma once

#include <re2/re2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"

namespace vesk::regexp {

// Longer patterns are refused as bad patterns.
inline constexpr size_t kMaxPattern = 32 * 1024;
// A result that would grow past this many bytes fails.
inline constexpr int64_t kMaxResult = 1'000'000'000;
// The loops call the interrupt check once per this many matches.
inline constexpr int64_t kPollEvery = 1024;

// The one set of engine options: UTF-8, leftmost-first, quiet, 8 MiB.
const RE2::Options& EngineOptions();

// Rewrites each "(?<name>" to "(?P<name>" outside escapes, \Q...\E and
// character classes; look-behind "(?<=" and "(?<!" stay as written.
std::string RewriteNamedGroups(std::string_view pattern);

// What a loop checks while it runs: poll is called every kPollEvery matches
// and stops the loop with its error (a halted or late run).
struct Control {
  std::function<Error()> poll;
};

// Go's index form of one match: start and end of the whole match, then of
// each group; -1, -1 for a group that took no part.
using Match = std::vector<int64_t>;

class Regexp {
 public:
  // Compiles expr (engine syntax). Errors read like Go's
  // ("error parsing regexp: missing closing ): `(a`").
  static Result<std::shared_ptr<const Regexp>> Compile(std::string_view expr);

  const std::string& String() const { return expr_; }  // as written
  const RE2& re() const { return *re_; }
  int NumSubexp() const { return re_->NumberOfCapturingGroups(); }
  // Index to name; "" for the whole match and unnamed groups.
  const std::vector<std::string>& SubexpNames() const { return names_; }
  // The index of the group called name, or -1.
  int SubexpIndex(std::string_view name) const;
  int ProgramSize() const { return re_->ProgramSize(); }

  // True when the expression matches somewhere in text.
  bool MatchString(std::string_view text) const;
  // The first match at or after byte pos of text (the text before pos is
  // context), with ncap capture slots (1 = whole match only). False when
  // there is none.
  bool MatchAt(std::string_view text, size_t pos, int ncap, Match& m) const;
  // The first match of text with all groups; empty when none.
  Match FindSubmatchIndex(std::string_view text) const;

  // Go's allMatches: successive matches left to right without overlap; an
  // empty match right after the previous match is skipped; after an empty
  // match the search moves one character on. n < 0 means all. fn gets each
  // match (with every group when groups is true) and may stop the walk by
  // returning an error.
  Result<void> ForEachMatch(std::string_view text, int64_t n, bool groups, const Control* ctl,
                            const std::function<Result<void>(const Match&)>& fn) const;

  // FindAllString, FindAllStringSubmatch, FindAllStringSubmatchIndex.
  Result<std::vector<std::string>> FindAllString(std::string_view text, int64_t n, const Control* ctl = nullptr) const;
  Result<std::vector<std::vector<std::string>>> FindAllStringSubmatch(std::string_view text, int64_t n,
                                                                      const Control* ctl = nullptr) const;
  Result<std::vector<Match>> FindAllStringSubmatchIndex(std::string_view text, int64_t n,
                                                        const Control* ctl = nullptr) const;

  // Go's Split: n == 0 none, n < 0 all pieces.
  Result<std::vector<std::string>> Split(std::string_view text, int64_t n, const Control* ctl = nullptr) const;

  // Go's ReplaceAllString: every match (an empty match right after the
  // previous one excepted, unless at 0) replaced by repl(match); the text
  // between matches is copied. With literal, repl is inserted as it is;
  // otherwise it is a template (Expand).
  Result<std::string> ReplaceAllString(std::string_view text, std::string_view repl, bool literal = false,
                                       const Control* ctl = nullptr) const;
  // The same with the replacement made by fn from the match.
  // groups false gives fn the whole match only (faster).
  Result<std::string> ReplaceAllFunc(std::string_view text, const Control* ctl,
                                     const std::function<Result<void>(std::string& out, const Match&)>& fn,
                                     bool groups = true) const;

  // Appends template with $name, ${name} and $$ expanded against match m of
  // src. A name is the longest run of ASCII letters, digits and '_'; digits
  // alone (no leading zero) name a group number; unknown or absent groups
  // expand to nothing; a '$' that starts no valid name stays literal.
  void Expand(std::string& out, std::string_view tmpl, std::string_view src, const Match& m) const;

 private:
  Regexp() = default;
  std::string expr_;
  std::shared_ptr<const RE2> re_;
  std::vector<std::string> names_;
};

// The error of a result that would pass kMaxResult: "%s result too large: %d".
Error TooLarge(std::string_view what, int64_t size);

}  // namespace vesk::regexp
