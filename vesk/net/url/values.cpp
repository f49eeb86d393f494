#include "vesk/net/url/values.h"

#include "vesk/net/url/escape.h"

namespace vesk::net::url {

using detail::Encoding;

std::string_view Values::Get(std::string_view key) const {
  auto it = find(key);
  if (it == end() || it->second.empty()) return {};
  return it->second.front();
}

void Values::Set(std::string_view key, std::string value) {
  auto it = find(key);
  if (it == end()) it = emplace(std::string(key), std::vector<std::string>()).first;
  it->second.assign(1, std::move(value));
}

void Values::Add(std::string_view key, std::string value) {
  auto it = find(key);
  if (it == end()) it = emplace(std::string(key), std::vector<std::string>()).first;
  it->second.push_back(std::move(value));
}

void Values::Del(std::string_view key) {
  auto it = find(key);
  if (it != end()) erase(it);
}

bool Values::Has(std::string_view key) const { return find(key) != end(); }

std::string Values::Encode() const {
  std::string buf;
  for (const auto& [key, values] : *this) {
    for (const std::string& v : values) {
      if (!buf.empty()) buf += '&';
      detail::AppendEscaped(buf, key, Encoding::QueryComponent);
      buf += '=';
      detail::AppendEscaped(buf, v, Encoding::QueryComponent);
    }
  }
  return buf;
}

Error ParseQueryInto(std::string_view query, Values& into) {
  Error err;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.find(';') != std::string_view::npos) {
      err = errorx::New("invalid semicolon separator in query", errorx::Kind::Invalid);
      continue;
    }
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    std::string key, value;
    Error bad = detail::UnescapeTo(key, pair.substr(0, eq), Encoding::QueryComponent);
    if (!bad && eq != std::string_view::npos) {
      bad = detail::UnescapeTo(value, pair.substr(eq + 1), Encoding::QueryComponent);
    }
    if (bad) {
      if (!err) err = std::move(bad);
      continue;
    }
    // One search for both finding the key and placing a new one.
    auto it = into.lower_bound(key);
    if (it == into.end() || it->first != key) it = into.emplace_hint(it, std::move(key), std::vector<std::string>());
    it->second.push_back(std::move(value));
  }
  return err;
}

Result<Values> ParseQuery(std::string_view query) {
  Values v;
  if (Error err = ParseQueryInto(query, v)) return std::unexpected(std::move(err));
  return v;
}

}  // namespace vesk::net::url
