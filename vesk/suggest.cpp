#include "vesk/suggest.h"

#include <algorithm>
#include <set>
#include <vector>

#include "vesk/native.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/unicode.h"

namespace vesk {

int64_t levenshteinDistance(std::string_view a, std::string_view b) {
  if (a.empty()) return static_cast<int64_t>(b.size());
  if (b.empty()) return static_cast<int64_t>(a.size());
  std::string la = text::ToLower(a), lb = text::ToLower(b);
  // Two rows of the (|a|+1) x (|b|+1) table.
  std::vector<int64_t> prev(lb.size() + 1), cur(lb.size() + 1);
  for (size_t j = 0; j <= lb.size(); j++) prev[j] = static_cast<int64_t>(j);
  for (size_t i = 1; i <= la.size(); i++) {
    cur[0] = static_cast<int64_t>(i);
    for (size_t j = 1; j <= lb.size(); j++) {
      int64_t cost = la[i - 1] == lb[j - 1] ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
    }
    std::swap(prev, cur);
  }
  return prev[lb.size()];
}

namespace {

std::string join(const std::vector<std::string>& items, size_t n) {
  std::string out;
  for (size_t i = 0; i < n && i < items.size(); i++) {
    if (i > 0) out += ", ";
    out += items[i];
  }
  return out;
}

// Orders by score; equal scores keep their (alphabetical) order.
std::vector<std::string> byScore(const std::vector<std::string>& sorted, std::string_view target, bool stripParens,
                                 std::vector<int64_t>* scores) {
  std::vector<std::pair<int64_t, std::string>> scored;
  for (const auto& c : sorted) {
    std::string_view key = c;
    if (stripParens && key.ends_with("()")) key.remove_suffix(2);
    scored.emplace_back(levenshteinDistance(target, key), c);
  }
  std::stable_sort(scored.begin(), scored.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<std::string> out;
  for (auto& [s, c] : scored) {
    out.push_back(c);
    if (scores) scores->push_back(s);
  }
  return out;
}

}  // namespace

std::string generateNativeFunctionSuggestions(std::string_view object, std::string_view member) {
  std::set<std::string> namespaces;
  std::vector<std::string> members;
  std::string fnPrefix = std::string(object) + ".";
  std::string propPrefix = "->" + fnPrefix;
  for (const auto& row : AllNativeFuncs()) {
    std::string_view name = row.Name;
    if (auto dot = name.find('.'); dot != std::string_view::npos) {
      std::string_view ns = name.substr(0, dot);
      if (ns.starts_with("->")) ns.remove_prefix(2);
      namespaces.emplace(ns);
    }
    if (name.starts_with(fnPrefix)) {
      members.push_back(std::string(name.substr(fnPrefix.size())) + "()");
    } else if (name.starts_with(propPrefix)) {
      members.emplace_back(name.substr(propPrefix.size()));
    }
  }
  std::sort(members.begin(), members.end());

  if (!members.empty()) {
    std::string msg = text::Sprintf("Property or method '%s' does not exist on '%s'", member, object);
    auto ordered = byScore(members, member, true, nullptr);
    if (ordered.size() > 5) {
      msg += text::Sprintf(". Available: %s, and %d more", join(ordered, 5), static_cast<int64_t>(ordered.size() - 5));
    } else {
      msg += text::Sprintf(". Available: %s", join(ordered, ordered.size()));
    }
    return msg;
  }

  std::string msg = text::Sprintf("Unknown object or module '%s'", object);
  if (namespaces.empty()) return msg;
  std::vector<std::string> sorted(namespaces.begin(), namespaces.end());
  std::vector<int64_t> scores;
  auto ordered = byScore(sorted, object, false, &scores);
  std::vector<std::string> close;
  for (size_t i = 0; i < ordered.size() && close.size() < 3; i++) {
    if (scores[i] <= 3) close.push_back(ordered[i]);
  }
  if (!close.empty()) return msg + text::Sprintf(". Did you mean: %s?", join(close, close.size()));
  if (ordered.size() > 10) {
    return msg + text::Sprintf(". Available objects: %s, and %d more", join(ordered, 10),
                               static_cast<int64_t>(ordered.size() - 10));
  }
  return msg + text::Sprintf(". Available objects: %s", join(ordered, ordered.size()));
}

}  // namespace vesk
