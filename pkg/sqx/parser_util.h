// Helpers shared by the grammar files of the parser (not part of the API).
#pragma once

#include <string>
#include <string_view>

#include "pkg/sqx/parser.h"

namespace pkg::sqx {

// Counts one level of nesting for as long as it lives.
struct nestGuard {
  explicit nestGuard(Parser& p) : p_(p) {}
  ~nestGuard() { p_.leave(); }
  nestGuard(const nestGuard&) = delete;
  nestGuard& operator=(const nestGuard&) = delete;

 private:
  Parser& p_;
};


inline std::string upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

inline std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

}  // namespace pkg::sqx
