// Text for the text-search benchmarks: lines of ~100 bytes, each holding
// one "id=NNNN" token.
#pragma once

#include <cstddef>
#include <string>

inline std::string corpus(size_t size) {
  std::string s;
  s.reserve(size + 128);
  for (int i = 0; s.size() < size; i++) {
    s += "lorem ipsum dolor sit amet, consectetur adipiscing elit sed do eiusmod tempor id=";
    s += std::to_string(1000 + i % 9000);
    s += " incididunt\n";
  }
  s.resize(size);
  return s;
}
