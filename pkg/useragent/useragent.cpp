#include "pkg/useragent/useragent.h"

#include <array>
#include <cstdint>
#include <vector>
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

// Every mark by its first byte, so Describe reads the text once: at each
// position only the marks that begin with that byte are compared.
struct Mark {
  std::string_view text;
  uint8_t row;
  bool os;
};
struct MarkIndex {
  std::array<std::vector<Mark>, 256> byFirst;
  MarkIndex() {
    for (size_t i = 0; i < kBrowsers.size(); i++) {
      for (std::string_view m : kBrowsers[i].marks) byFirst[uint8_t(m[0])].push_back({m, uint8_t(i), false});
    }
    for (size_t i = 0; i < kSystems.size(); i++) {
      for (std::string_view m : kSystems[i].marks) byFirst[uint8_t(m[0])].push_back({m, uint8_t(i), true});
    }
  }
};
const MarkIndex kIndex;

}  // namespace

std::string_view BrowserName(std::string_view ua) { return firstMatch(kBrowsers, ua); }

std::string_view OSName(std::string_view ua) { return firstMatch(kSystems, ua); }

std::string Describe(std::string_view ua) {
  constexpr uint8_t kNone = 255;
  uint8_t browserRow = kNone, osRow = kNone;
  for (size_t i = 0; i < ua.size(); i++) {
    const auto& marks = kIndex.byFirst[uint8_t(ua[i])];
    if (marks.empty()) continue;
    std::string_view rest = ua.substr(i);
    for (const Mark& m : marks) {
      uint8_t& best = m.os ? osRow : browserRow;
      if (m.row < best && rest.starts_with(m.text)) best = m.row;
    }
    if (browserRow == 0 && osRow == 0) break;
  }
  std::string_view browser = browserRow == kNone ? std::string_view() : kBrowsers[browserRow].name;
  std::string_view os = osRow == kNone ? std::string_view() : kSystems[osRow].name;
  if (browser.empty()) return std::string(os);
  if (os.empty()) return std::string(browser);
  std::string out;
  out.reserve(browser.size() + os.size() + 4);
  out.append(browser).append(" \u00b7 ").append(os);
  return out;
}

}  // namespace pkg::useragent
