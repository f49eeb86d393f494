#include "vesk/lib/jsregex/jsregex.h"

#include <array>
#include <shared_mutex>
#include <unordered_map>

#include "vesk/text/utf8.h"

namespace vesk::jsregex {
namespace {

// regexCache: sharded so that concurrent look-ups of different patterns
// rarely meet on a lock; readers share the lock.
class BuiltCache {
 public:
  static constexpr size_t kShards = 8;
  static constexpr size_t kPerShard = kCacheEntries / kShards;

  std::shared_ptr<const Compiled> Find(std::string_view key) {
    Shard& s = shard(key);
    std::shared_lock lock(s.mu);
    auto it = s.map.find(key);
    return it == s.map.end() ? nullptr : it->second;
  }
  void Store(std::string_view key, std::shared_ptr<const Compiled> c) {
    Shard& s = shard(key);
    std::unique_lock lock(s.mu);
    if (s.map.size() >= kPerShard) s.map = {};
    s.map.insert_or_assign(std::string(key), std::move(c));
  }
  size_t Size() {
    size_t n = 0;
    for (Shard& s : shards_) {
      std::shared_lock lock(s.mu);
      n += s.map.size();
    }
    return n;
  }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  struct Shard {
    std::shared_mutex mu;
    std::unordered_map<std::string, std::shared_ptr<const Compiled>, Hash, std::equal_to<>> map;
  };
  Shard& shard(std::string_view key) { return shards_[Hash()(key) % kShards]; }
  std::array<Shard, kShards> shards_;
};

BuiltCache& builtCache() {
  static BuiltCache cache;
  return cache;
}

Result<void> validateFlags(std::string_view flags) {
  std::string seen;
  for (size_t i = 0; i < flags.size();) {
    auto d = text::utf8::DecodeRune(flags.substr(i));
    std::string_view ch = flags.substr(i, static_cast<size_t>(d.size));
    i += static_cast<size_t>(d.size);
    if (seen.find(ch) != std::string::npos && ch.size() == 1) {
      return std::unexpected(errorx::Errorf("duplicate regex flag: %c", text::Arg::Rune(d.rune)));
    }
    if (ch.size() != 1 || std::string_view("gimsuvy").find(ch[0]) == std::string_view::npos) {
      return std::unexpected(errorx::Errorf("invalid regex flag: %c", text::Arg::Rune(d.rune)));
    }
    seen.append(ch);
  }
  return {};
}

Result<std::shared_ptr<const Compiled>> build(std::string_view text) {
  auto parsed = ParseRegex(text);
  if (!parsed) return std::unexpected(errorx::Errorf("failed to parse regex '%s': %w", text, parsed.error()));
  const std::string& f = parsed->flags;
  auto has = [&](char c) { return f.find(c) != std::string::npos; };
  std::string engine;
  if (has('i') || has('m') || has('s')) {
    engine = "(?";
    for (char c : {'i', 'm', 's'}) {
      if (has(c)) engine.push_back(c);
    }
    engine.push_back(')');
  }
  if (has('y')) return std::unexpected(errorx::New("sticky flag 'y' is not fully supported"));
  engine += parsed->pattern;
  auto re = regexp::Regexp::Compile(engine);
  if (!re) {
    return std::unexpected(errorx::Errorf("invalid regex pattern '%s': %w", parsed->pattern, re.error()));
  }
  auto c = std::make_shared<Compiled>();
  c->pattern = std::move(*re);
  c->flags = f;
  c->source = std::move(parsed->pattern);
  c->global = has('g');
  return std::shared_ptr<const Compiled>(std::move(c));
}

Result<std::shared_ptr<const Compiled>> cachedCompiled(std::string_view text) {
  BuiltCache& cache = builtCache();
  if (auto hit = cache.Find(text)) return hit;
  auto c = VOK_TRY(build(text));
  auto shared = std::make_shared<Compiled>(*c);
  shared->cached = true;
  cache.Store(text, shared);
  return std::shared_ptr<const Compiled>(std::move(shared));
}

std::string_view nonNull(std::string_view s) { return s.data() ? s : std::string_view("", 0); }

}  // namespace

size_t CacheSize() { return builtCache().Size(); }

Result<Parsed> ParseRegex(std::string_view text) {
  if (text.empty() || text[0] != '/' || text.size() == 1) {
    return Parsed{text.empty() || text[0] != '/' ? std::string(text) : std::string(), {}};
  }
  size_t p = text.rfind('/');
  if (p == 0) return Parsed{std::string(text.substr(1)), {}};
  Parsed out{std::string(text.substr(1, p - 1)), std::string(text.substr(p + 1))};
  VOK_CHECK(validateFlags(out.flags));
  return out;
}

Result<JSRegExp> NewJSRegExp(std::string_view text) { return JSRegExp(VOK_TRY(build(text))); }

Result<JSRegExp> CachedJSRegExp(std::string_view text) { return JSRegExp(VOK_TRY(cachedCompiled(text))); }

int64_t JSRegExp::MemorySize() const {
  int64_t n = static_cast<int64_t>(sizeof(JSRegExp) + sizeof(Compiled) + c_->flags.size() + c_->source.size());
  if (!c_->cached) n += 16 * static_cast<int64_t>(c_->pattern->ProgramSize());
  return n;
}

Strings GroupTexts(std::string_view text, const regexp::Match& m) {
  Strings out;
  out.reserve(m.size() / 2);
  for (size_t g = 0; g + 1 < m.size(); g += 2) {
    if (m[g] < 0) {
      out.emplace_back();
    } else {
      out.emplace_back(text.substr(static_cast<size_t>(m[g]), static_cast<size_t>(m[g + 1] - m[g])));
    }
  }
  return out;
}

std::optional<Strings> JSRegExp::Exec(std::string_view text) {
  text = nonNull(text);
  const regexp::Regexp& re = Pattern();
  regexp::Match m;
  const int ncap = re.NumSubexp() + 1;
  if (!Global()) {
    if (!re.MatchAt(text, 0, ncap, m)) return std::nullopt;
    return GroupTexts(text, m);
  }
  // A negative lastIndex reads as 0.
  int64_t li = std::max<int64_t>(LastIndex(), 0);
  if (li >= static_cast<int64_t>(text.size())) {
    SetLastIndex(0);
    return std::nullopt;
  }
  std::string_view suffix = text.substr(static_cast<size_t>(li));
  if (!re.MatchAt(suffix, 0, ncap, m)) {
    SetLastIndex(0);
    return std::nullopt;
  }
  SetLastIndex(li + m[1] + (m[0] == m[1] ? 1 : 0));
  return GroupTexts(suffix, m);
}

bool JSRegExp::Test(std::string_view text) {
  text = nonNull(text);
  const regexp::Regexp& re = Pattern();
  if (!Global()) return re.MatchString(text);
  int64_t li = std::max<int64_t>(LastIndex(), 0);
  regexp::Match m;
  if (li >= static_cast<int64_t>(text.size()) || !re.MatchAt(text.substr(static_cast<size_t>(li)), 0, 1, m)) {
    SetLastIndex(0);
    return false;
  }
  SetLastIndex(li + m[1] + (m[0] == m[1] ? 1 : 0));
  return true;
}

Result<std::optional<Strings>> Match(std::string_view text, std::string_view re, const regexp::Control* ctl) {
  if (re == "//") return std::nullopt;
  auto r = CachedJSRegExp(re);
  if (!r) return std::nullopt;
  if (!r->Global()) return r->Exec(text);
  auto all = VOK_TRY(r->Pattern().FindAllString(nonNull(text), -1, ctl));
  if (all.empty()) return std::nullopt;
  return std::optional<Strings>(std::move(all));
}

Result<std::optional<std::vector<Strings>>> MatchAll(std::string_view text, std::string_view re,
                                                     const regexp::Control* ctl) {
  auto r = CachedJSRegExp(re);
  if (!r || !r->Global()) return std::nullopt;
  std::vector<Strings> out;
  int64_t size = 0, count = 0;
  while (auto m = r->Exec(text)) {
    for (const auto& s : *m) size += 24 + static_cast<int64_t>(s.size());
    if (size > regexp::kMaxResult) return std::unexpected(regexp::TooLarge("matchAll", size));
    out.push_back(std::move(*m));
    if (++count % regexp::kPollEvery == 0 && ctl && ctl->poll) {
      if (Error e = ctl->poll()) return std::unexpected(std::move(e));
    }
  }
  if (out.empty()) return std::nullopt;
  return std::optional<std::vector<Strings>>(std::move(out));
}

Result<std::string> Replace(std::string_view text, std::string_view re, std::string_view repl,
                            const regexp::Control* ctl) {
  text = nonNull(text);
  auto r = CachedJSRegExp(re);
  if (!r) return std::string(text);
  if (r->Global()) return r->Pattern().ReplaceAllString(text, repl, false, ctl);
  regexp::Match m;
  if (!r->Pattern().MatchAt(text, 0, 1, m)) return std::string(text);
  std::string out;
  out.reserve(text.size() + repl.size());
  out.append(text.substr(0, static_cast<size_t>(m[0])));
  out.append(repl);
  out.append(text.substr(static_cast<size_t>(m[1])));
  return out;
}

Result<std::string> ReplaceAll(std::string_view text, std::string_view re, std::string_view repl,
                               const regexp::Control* ctl) {
  text = nonNull(text);
  auto r = CachedJSRegExp(re);
  if (!r || !r->Global()) return std::string(text);
  return r->Pattern().ReplaceAllString(text, repl, false, ctl);
}

int64_t Search(std::string_view text, std::string_view re) {
  auto r = CachedJSRegExp(re);
  if (!r) return -1;
  regexp::Match m;
  if (!r->Pattern().MatchAt(nonNull(text), 0, 1, m)) return -1;
  return m[0];
}

Result<Strings> Split(std::string_view text, std::string_view re, std::optional<int64_t> limit,
                      const regexp::Control* ctl) {
  text = nonNull(text);
  const int64_t lim = limit.value_or(0);
  Strings out;
  if (re.empty()) {
    for (size_t i = 0; i < text.size();) {
      if (lim > 0 && static_cast<int64_t>(out.size()) >= lim) break;
      size_t w = static_cast<size_t>(text::utf8::DecodeRune(text.substr(i)).size);
      out.emplace_back(text.substr(i, w));
      i += w;
    }
    return out;
  }
  auto r = CachedJSRegExp(re);
  if (!r) {
    out.emplace_back(text);
    return out;
  }
  out = VOK_TRY(r->Pattern().Split(text, -1, ctl));
  if (lim > 0 && lim < static_cast<int64_t>(out.size())) out.resize(static_cast<size_t>(lim));
  return out;
}

Result<std::string> ReplaceFunc(std::string_view text, std::string_view re, bool all, const ReplaceFn& fn,
                                const regexp::Control* ctl) {
  text = nonNull(text);
  auto r = VOK_TRY(CachedJSRegExp(re));
  std::string out;
  int64_t last = 0;
  auto one = [&](const regexp::Match& m) -> Result<void> {
    std::string repl = VOK_TRY(fn(GroupTexts(text, m), m[0]));
    out.append(text.substr(static_cast<size_t>(last), static_cast<size_t>(m[0] - last)));
    out.append(repl);
    last = m[1];
    if (static_cast<int64_t>(out.size()) > regexp::kMaxResult) {
      return std::unexpected(regexp::TooLarge("replace", static_cast<int64_t>(out.size())));
    }
    return {};
  };
  VOK_CHECK(r.Pattern().ForEachMatch(text, all || r.Global() ? -1 : 1, true, ctl, one));
  out.append(text.substr(static_cast<size_t>(last)));
  return out;
}

}  // namespace vesk::jsregex
