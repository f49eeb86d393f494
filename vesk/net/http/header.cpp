#include "vesk/net/http/header.h"

#include <algorithm>
#include <array>

namespace vesk::net::http {
namespace {

constexpr std::array<bool, 256> tokenTable() {
  std::array<bool, 256> t{};
  for (int c = '0'; c <= '9'; ++c) t[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = true;
  for (char c : std::string_view("!#$%&'*+-.^_`|~")) t[static_cast<unsigned char>(c)] = true;
  return t;
}
constexpr auto kToken = tokenTable();

constexpr std::array<bool, 256> hostTable() {
  std::array<bool, 256> t{};
  for (int c = '0'; c <= '9'; ++c) t[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = true;
  for (char c : std::string_view("!$%&'()*+,-.:;=[]_~")) t[static_cast<unsigned char>(c)] = true;
  return t;
}
constexpr auto kHost = hostTable();

bool isCanonical(std::string_view k) {
  bool upper = true;
  for (char ch : k) {
    if (upper && ch >= 'a' && ch <= 'z') return false;
    if (!upper && ch >= 'A' && ch <= 'Z') return false;
    upper = ch == '-';
  }
  return true;
}

std::string_view trimLWS(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool IsTokenByte(unsigned char c) { return kToken[c]; }

std::string CanonicalHeaderKey(std::string_view key) {
  for (char ch : key) {
    if (!kToken[static_cast<unsigned char>(ch)]) return std::string(key);
  }
  std::string out(key);
  if (isCanonical(key)) return out;
  bool upper = true;
  for (char& ch : out) {
    if (upper && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    else if (!upper && ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    upper = ch == '-';
  }
  return out;
}

bool ValidHeaderFieldName(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return kToken[static_cast<unsigned char>(c)]; });
}

bool ValidHeaderFieldValue(std::string_view value) {
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

bool ValidHostHeader(std::string_view host) {
  return std::all_of(host.begin(), host.end(), [](char c) { return kHost[static_cast<unsigned char>(c)]; });
}

bool HasToken(std::string_view v, std::string_view token) {
  while (!v.empty()) {
    size_t comma = v.find(',');
    std::string_view t = trimLWS(v.substr(0, comma));
    if (t.size() == token.size() &&
        std::equal(t.begin(), t.end(), token.begin(), [](char a, char b) {
          auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
          return lower(a) == lower(b);
        })) {
      return true;
    }
    if (comma == std::string_view::npos) break;
    v.remove_prefix(comma + 1);
  }
  return false;
}

Header::Header(std::initializer_list<Field> fields) {
  for (const auto& [k, v] : fields) Add(k, v);
}

const std::string* Header::FindCanonical(std::string_view key) const {
  for (const auto& f : fields_) {
    if (f.first == key) return &f.second;
  }
  return nullptr;
}

std::string Header::Get(std::string_view key) const {
  const std::string* v = isCanonical(key) ? FindCanonical(key) : FindCanonical(CanonicalHeaderKey(key));
  return v ? *v : std::string();
}

std::vector<std::string> Header::Values(std::string_view key) const {
  std::string k = CanonicalHeaderKey(key);
  std::vector<std::string> out;
  for (const auto& f : fields_) {
    if (f.first == k) out.push_back(f.second);
  }
  return out;
}

bool Header::Has(std::string_view key) const { return FindCanonical(CanonicalHeaderKey(key)) != nullptr; }

void Header::Set(std::string_view key, std::string_view value) {
  std::string k = CanonicalHeaderKey(key);
  auto it = std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return f.first == k; });
  if (it == fields_.end()) {
    fields_.emplace_back(std::move(k), std::string(value));
    return;
  }
  it->second.assign(value);
  std::erase_if(fields_, [&, first = &*it](const Field& f) { return &f != first && f.first == k; });
}

void Header::Add(std::string_view key, std::string_view value) {
  fields_.emplace_back(CanonicalHeaderKey(key), std::string(value));
}

void Header::Del(std::string_view key) {
  std::string k = CanonicalHeaderKey(key);
  std::erase_if(fields_, [&](const Field& f) { return f.first == k; });
}

void Header::Write(std::string& out, std::initializer_list<std::string_view> skip) const {
  std::vector<const Field*> order;
  order.reserve(fields_.size());
  for (const auto& f : fields_) order.push_back(&f);
  std::stable_sort(order.begin(), order.end(), [](const Field* a, const Field* b) { return a->first < b->first; });
  for (const Field* f : order) {
    if (!ValidHeaderFieldName(f->first)) continue;
    if (std::find(skip.begin(), skip.end(), f->first) != skip.end()) continue;
    std::string v = f->second;
    std::replace(v.begin(), v.end(), '\r', ' ');
    std::replace(v.begin(), v.end(), '\n', ' ');
    out += f->first;
    out += ": ";
    out += trimLWS(v);
    out += "\r\n";
  }
}

}  // namespace vesk::net::http
