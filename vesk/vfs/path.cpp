#include "vesk/vfs/path.h"

#include "vesk/text/unicode.h"

namespace vesk::vfs {

namespace {

inline bool isSep(char c) { return c == '/' || c == '\\'; }

// Index of the second separator at or after start (the end of "server/share"),
// or the length when there are fewer.
size_t uncLen(std::string_view p, size_t start) {
  int count = 0;
  for (size_t i = start; i < p.size(); i++) {
    if (isSep(p[i]) && ++count == 2) return i;
  }
  return p.size();
}


// Length of the Windows volume prefix of p.
size_t windowsVolumeLen(std::string_view p) {
  if (p.size() >= 2 && p[1] == ':') return 2;  // drive
  if (p.empty() || !isSep(p[0])) return 0;
  // Device paths: //./X, //?/X and /??/X; //./UNC/server/share.
  bool device = p.size() >= 3 && (p.size() == 3 || isSep(p[3])) &&
                ((isSep(p[1]) && (p[2] == '.' || p[2] == '?')) || (p[1] == '?' && p[2] == '?'));
  if (device) {
    if (p.size() <= 4) return p.size();
    size_t end = 4;
    while (end < p.size() && !isSep(p[end])) end++;
    if (text::EqualFoldASCII(p.substr(4, end - 4), "UNC")) {
      if (end == p.size()) return end;
      return uncLen(p, end + 1);
    }
    return end;
  }
  if (p.size() >= 2 && isSep(p[1])) return uncLen(p, 2);  // network share
  return 0;
}

size_t volumeLen(std::string_view p, PathRules rules) {
  return rules == PathRules::Windows ? windowsVolumeLen(p) : 0;
}

void appendSlashed(std::string& out, std::string_view s) {
  size_t at = out.size();
  out.append(s);
  for (size_t i = at; i < out.size(); i++) {
    if (out[i] == '\\') out[i] = '/';
  }
}

// Appends the lexical cleaning of p (no volume) to out. Backslashes count as
// separators, so the result holds slashes only.
void cleanRest(std::string& out, std::string_view p) {
  const size_t start = out.size();
  const size_t n = p.size();
  const bool rooted = n > 0 && isSep(p[0]);
  size_t r = 0;
  size_t dotdot = start;  // out may not backtrack before this
  if (rooted) {
    out.push_back('/');
    r = 1;
    dotdot = start + 1;
  }
  while (r < n) {
    if (isSep(p[r])) {
      r++;
    } else if (p[r] == '.' && (r + 1 == n || isSep(p[r + 1]))) {
      r++;
    } else if (p[r] == '.' && p[r + 1] == '.' && (r + 2 == n || isSep(p[r + 2]))) {
      r += 2;
      if (out.size() > dotdot) {
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') w--;
        out.resize(w);
      } else if (!rooted) {
        if (out.size() > start) out.push_back('/');
        out.append("..");
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != start + 1) || (!rooted && out.size() != start)) out.push_back('/');
      size_t e = r;
      while (e < n && !isSep(p[e])) e++;
      out.append(p.substr(r, e - r));
      r = e;
    }
  }
  if (out.size() == start) out.push_back('.');
}

}  // namespace

std::string ToSlash(std::string_view path) {
  std::string out;
  appendSlashed(out, path);
  return out;
}

std::string volume(std::string_view path, PathRules rules) {
  std::string out;
  appendSlashed(out, path.substr(0, volumeLen(path, rules)));
  return out;
}

bool IsAbs(std::string_view path, PathRules rules) {
  if (!path.empty() && isSep(path[0])) return true;
  return volumeLen(path, rules) > 0;
}

void CleanTo(std::string& out, std::string_view path, PathRules rules) {
  out.clear();
  size_t v = volumeLen(path, rules);
  appendSlashed(out, path.substr(0, v));
  if (v > 0 && v == path.size()) {
    if (out.back() != '/') out.push_back('/');  // one slash, not a second
    return;
  }
  cleanRest(out, path.substr(v));
}

std::string Clean(std::string_view path, PathRules rules) {
  std::string out;
  out.reserve(path.size() + 1);
  CleanTo(out, path, rules);
  return out;
}

std::string JoinList(std::initializer_list<std::string_view> elems, PathRules rules) {
  // Scratch buffer per thread: joining needs no allocation of its own once warm.
  thread_local std::string joined;
  joined.clear();
  bool first = true;
  for (std::string_view e : elems) {
    if (e.empty()) continue;
    if (first) {
      appendSlashed(joined, e);
      first = false;
      continue;
    }
    while (!joined.empty() && joined.back() == '/') joined.pop_back();
    size_t skip = 0;
    while (skip < e.size() && isSep(e[skip])) skip++;
    joined.push_back('/');
    appendSlashed(joined, e.substr(skip));
  }
  if (first) return std::string();
  return Clean(joined, rules);
}

std::string Dir(std::string_view path, PathRules rules) {
  size_t v = volumeLen(path, rules);
  size_t i = path.size();
  while (i > v && !isSep(path[i - 1])) i--;
  std::string out;
  out.reserve(i + 1);
  appendSlashed(out, path.substr(0, v));
  cleanRest(out, path.substr(v, i - v));
  // A share's directory is the share itself, as the host does it.
  if (v > 2 && out.size() == v + 1 && out.back() == '.') out.pop_back();
  return out;
}

std::vector<std::string_view> split(std::string_view path, char sep) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t e = path.find(sep, i);
    if (e == std::string_view::npos) e = path.size();
    if (e > i) parts.push_back(path.substr(i, e - i));
    i = e + 1;
  }
  return parts;
}

std::string_view base(std::string_view path) {
  if (!path.empty() && path[0] == '/') path.remove_prefix(1);
  if (path.empty()) return ".";
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return "/";
  size_t i = path.rfind('/');
  return i == std::string_view::npos ? path : path.substr(i + 1);
}

namespace {

bool isSeparator(char c, PathRules rules) { return c == '/' || (rules == PathRules::Windows && c == '\\'); }

}  // namespace

std::string Base(std::string_view path, PathRules rules) {
  if (path.empty()) return ".";
  while (!path.empty() && isSeparator(path.back(), rules)) path.remove_suffix(1);
  path.remove_prefix(std::min(path.size(), volume(path, rules).size()));
  size_t i = path.size();
  while (i > 0 && !isSeparator(path[i - 1], rules)) i--;
  path.remove_prefix(i);
  if (path.empty()) return rules == PathRules::Windows ? "\\" : "/";
  return std::string(path);
}

std::string_view Ext(std::string_view path, PathRules rules) {
  for (size_t i = path.size(); i > 0 && !isSeparator(path[i - 1], rules); i--) {
    if (path[i - 1] == '.') return path.substr(i - 1);
  }
  return {};
}

bool PathWithin(std::string_view path, std::string_view dir) {
  if (path == dir) return true;
  if (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) return path.starts_with(dir);
  if (path.size() <= dir.size() || !path.starts_with(dir)) return false;
  char c = path[dir.size()];
  return c == '/' || c == '\\';
}

bool containsParentSegment(std::string_view path) {
  size_t i = 0;
  while (true) {
    size_t e = i;
    while (e < path.size() && !isSep(path[e])) e++;
    if (e - i == 2 && path[i] == '.' && path[i + 1] == '.') return true;
    if (e >= path.size()) return false;
    i = e + 1;
  }
}

}  // namespace vesk::vfs
