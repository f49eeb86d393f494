#include "pkg/uicatalog/embedded.h"

#include <algorithm>

#include "pkg/uicatalog/embedded_data.h"
#include "vesk/errorx/error.h"

namespace pkg::uicatalog {

std::string_view EmbeddedCurrent() { return {detail::kCurrent.data, detail::kCurrent.size}; }

std::map<std::string, std::string_view> EmbeddedShipped() {
  std::map<std::string, std::string_view> out;
  for (size_t i = 0; i < detail::kShippedCount; i++) {
    const auto& f = detail::kShipped[i];
    out.emplace(f.name, std::string_view(f.data, f.size));
  }
  return out;
}

namespace {

// The version a shipped file's name gives: digits, no sign, no leading zero.
std::optional<int64_t> versionOfName(std::string_view name) {
  if (!name.ends_with(".xml")) return std::nullopt;
  name.remove_suffix(4);
  if (name.empty() || name.size() > 18 || (name[0] == '0' && name.size() > 1)) return std::nullopt;
  int64_t v = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

Result<Carried> CheckCarried(std::string_view current, const std::map<std::string, std::string_view>& shipped) {
  Carried out;
  auto cur = Parse(current);
  if (!cur) return std::unexpected(vesk::errorx::Wrap(cur.error(), "current catalog"));
  out.Current = std::move(*cur);
  for (const auto& [name, data] : shipped) {
    auto c = Parse(data);
    if (!c) return std::unexpected(vesk::errorx::Wrap(c.error(), "shipped catalog " + name));
    auto v = versionOfName(name);
    if (!v) return std::unexpected(vesk::errorx::Errorf("shipped catalog %s is not named by a version", name));
    if (*v != c->Version) {
      return std::unexpected(vesk::errorx::Errorf("shipped catalog %s says version %d", name, c->Version));
    }
    if (c->Version > out.Current.Version) {
      return std::unexpected(vesk::errorx::Errorf("shipped catalog %s is newer than the current catalog (version %d)",
                                                  name, out.Current.Version));
    }
    out.Shipped.push_back(std::move(*c));
  }
  std::sort(out.Shipped.begin(), out.Shipped.end(),
            [](const Catalog& a, const Catalog& b) { return a.Version < b.Version; });
  return out;
}

Result<Carried> CheckCarried() { return CheckCarried(EmbeddedCurrent(), EmbeddedShipped()); }

}  // namespace pkg::uicatalog
