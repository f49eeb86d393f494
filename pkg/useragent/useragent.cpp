#include "pkg/useragent/useragent.h"

#include <array>
#include <initializer_list>

namespace pkg::useragent {
namespace {

struct Row {
  std::initializer_list<std::string_view> marks;
  std::string_view name;
};

// The order carries the meaning: Edge and Opera also announce Chrome and
// Safari, Chrome on iOS announces Safari, an iPhone announces Mac OS X and
// Android announces Linux; the earlier row wins.
const std::array<Row, 6> kBrowsers{{
    {{"Edg"}, "Edge"},
    {{"OPR/", "Opera"}, "Opera"},
    {{"SamsungBrowser"}, "Samsung Internet"},
    {{"Firefox/", "FxiOS"}, "Firefox"},
    {{"CriOS", "Chrome/"}, "Chrome"},
    {{"Safari/"}, "Safari"},
}};

const std::array<Row, 7> kSystems{{
    {{"iPhone"}, "iPhone"},
    {{"iPad"}, "iPad"},
    {{"Android"}, "Android"},
    {{"Windows"}, "Windows"},
    {{"Mac OS X", "Macintosh"}, "macOS"},
    {{"CrOS"}, "ChromeOS"},
    {{"Linux"}, "Linux"},
}};

template <size_t N>
std::string_view firstMatch(const std::array<Row, N>& rows, std::string_view ua) {
  for (const Row& row : rows) {
    for (std::string_view mark : row.marks) {
      if (ua.find(mark) != std::string_view::npos) return row.name;
    }
  }
  return {};
}

}  // namespace

std::string_view BrowserName(std::string_view ua) { return firstMatch(kBrowsers, ua); }

std::string_view OSName(std::string_view ua) { return firstMatch(kSystems, ua); }

std::string Describe(std::string_view ua) {
  std::string_view browser = BrowserName(ua);
  std::string_view os = OSName(ua);
  if (browser.empty()) return std::string(os);
  if (os.empty()) return std::string(browser);
  std::string out;
  out.reserve(browser.size() + os.size() + 4);
  out.append(browser).append(" \u00b7 ").append(os);
  return out;
}

}  // namespace pkg::useragent
