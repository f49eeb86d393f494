#include "vesk/lib/filepath.h"

namespace vesk::lib {

Result<std::string> FilepathClean(std::string_view path, vfs::PathRules rules) {
  if (path.empty()) return std::string();
  if (path[0] != '/') return std::unexpected(errorx::New("relative paths are not allowed"));
  return vfs::Clean(path, rules);
}

std::string FilepathJoin(const std::vector<std::optional<std::string>>& parts, bool abs, vfs::PathRules rules) {
  std::vector<std::string_view> kept;
  for (const auto& p : parts) {
    if (!p || p->empty()) continue;
    if (abs && (*p)[0] == '/') kept.clear();
    kept.push_back(*p);
  }
  if (kept.empty()) return std::string();
  std::string joined;
  for (std::string_view k : kept) {
    if (!joined.empty()) joined.push_back('/');
    joined.append(k);
  }
  return vfs::Clean(joined, rules);
}

std::string_view FilepathExt(std::string_view path) {
  for (size_t i = path.size(); i > 0; i--) {
    char c = path[i - 1];
    if (c == '/' || c == '\\') break;
    if (c == '.') return path.substr(i - 1);
  }
  return {};
}

std::string FilepathBaseWithoutExt(std::string_view path, vfs::PathRules rules) {
  std::string base = vfs::Base(path, rules);
  size_t dot = base.rfind('.');
  if (dot != std::string::npos) base.resize(dot);
  return base;
}

std::string FilepathReplaceExt(std::string_view path, std::string_view ext) {
  std::string out(path.substr(0, path.size() - FilepathExt(path).size()));
  out.append(ext);
  return out;
}

}  // namespace vesk::lib
