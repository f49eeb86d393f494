// Slash-path helpers: pure text, no file-system access. Backslashes are
// accepted and turned into slashes. A path may begin with a volume (a Windows
// drive or network share); the host's rules decide which paths have one, and
// the POSIX build gives every path an empty volume. The Windows rules stay
// selectable through PathRules so they can be tested on any host.
//
// Thread-safe: pure functions.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::vfs {

enum class PathRules : uint8_t { Posix, Windows };

#ifdef _WIN32
inline constexpr PathRules kHostPathRules = PathRules::Windows;
#else
inline constexpr PathRules kHostPathRules = PathRules::Posix;
#endif

// The volume prefix of path (slashes in place of backslashes); empty when
// there is none, and always empty under the POSIX rules.
std::string volume(std::string_view path, PathRules rules = kHostPathRules);

// True when path begins with a separator or has a volume.
bool IsAbs(std::string_view path, PathRules rules = kHostPathRules);

// The shortest lexically equal path: one slash between elements, no "." and
// no resolvable ".."; "." for an empty result.
std::string Clean(std::string_view path, PathRules rules = kHostPathRules);
// As Clean, into out (its capacity is reused: no allocation once warm).
void CleanTo(std::string& out, std::string_view path, PathRules rules = kHostPathRules);

// Joins the non-empty elements with one slash and cleans the result; empty
// when every element is empty.
std::string JoinList(std::initializer_list<std::string_view> elems, PathRules rules = kHostPathRules);
template <class... A>
std::string Join(const A&... elems) {
  return JoinList({std::string_view(elems)...}, kHostPathRules);
}

// Everything but the last element, cleaned; "." when there is no slash.
std::string Dir(std::string_view path, PathRules rules = kHostPathRules);

// The texts between separators, empty texts dropped ("/a//b/" gives a, b).
// The views point into path.
std::vector<std::string_view> split(std::string_view path, char sep = '/');

// The last element: "." for "" and "/", "/" for "//", trailing slashes dropped.
std::string_view base(std::string_view path);

// Go's filepath.Base under rules: "." for "", trailing separators dropped,
// the volume dropped, the last element; one separator ("/", or "\\" under
// the Windows rules) for a path of separators only. Both slash and
// backslash separate under the Windows rules.
std::string Base(std::string_view path, PathRules rules = kHostPathRules);

// Go's filepath.Ext: the text from the last "." of the last element; empty
// when that element has none.
std::string_view Ext(std::string_view path, PathRules rules = kHostPathRules);

// Case-sensitive text test, no cleaning: path equals dir or lies below it.
bool PathWithin(std::string_view path, std::string_view dir);

// True when some slash- or backslash-separated part is exactly "..".
bool containsParentSegment(std::string_view path);

// Replaces every backslash by a slash.
std::string ToSlash(std::string_view path);

}  // namespace vesk::vfs
