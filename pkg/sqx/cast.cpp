#include "pkg/sqx/cast.h"

namespace pkg::sqx {

namespace {
constexpr CastTarget kTargets[] = {
    {"INTEGER", "SIGNED", "INTEGER"},
    {"TEXT", "CHAR", "TEXT"},
};
}  // namespace

std::span<const CastTarget> castTargets() { return kTargets; }

const CastTarget* LookupCastTarget(std::string_view upper) {
  for (const auto& t : kTargets) {
    if (t.Target == upper) return &t;
  }
  return nullptr;
}

std::string castTypeNames() {
  std::string out;
  for (const auto& t : kTargets) {
    if (!out.empty()) out += ", ";
    out += t.Target;
  }
  return out;
}

}  // namespace pkg::sqx
