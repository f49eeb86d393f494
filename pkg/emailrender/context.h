// The state of one Render call and the theme rules it applies. Internal to
// the package: render.cpp builds the page, blocks.cpp the blocks and the
// footer, plain.cpp the plain-text body.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/emailrender/render.h"
#include "vesk/prose/template.h"

namespace pkg::emailrender {

inline constexpr int kCardWidth = 600;
inline constexpr int kGap = 16;

// Theme rules (pure).
int space(std::string_view step);
int paddingOf(std::string_view step);
int radiusOf(std::string_view step);
std::string_view alignOf(std::string_view align);
std::string tintOf(std::string_view colour);
std::string contrastText(std::string_view colour);
bool isSolid(std::string_view tone);
std::string escapeHTML(std::string_view s);  // the five characters and CR

struct PillColors {
  std::string background, text;
};
struct NoticeColors {
  std::string background, stripe, text;
};

class renderContext {
 public:
  renderContext(const Document& doc, const Options& o);

  const Brand& brand() const { return brand_; }
  const std::string& lang() const { return lang_; }
  const std::string& ink() const { return ink_; }
  void setInk(std::string ink) { ink_ = std::move(ink); }

  // A template text filled with the data (and a row over it); html escapes
  // data values and inserts multi-line values as lines joined by <br/>.
  vesk::Result<std::string> expand(std::string_view text, const vesk::prose::Map* row, bool html);
  vesk::Result<std::string> plain(const Text& t);
  vesk::Result<std::string> rich(const Text& t);
  // A filled-in value made safe rich text (code values, field values, cells).
  vesk::Result<std::string> richValue(std::string_view text, const vesk::prose::Map* row);
  vesk::Result<std::string> assetURL(std::string_view text);
  vesk::Result<std::string> url(std::string_view text);

  std::string typeCSS(int size, int weight) const;
  std::string toneColor(std::string_view tone) const;
  std::string mutedInk() const;
  std::string outlineColor() const;
  std::string boxBackground(std::string_view tone) const;
  PillColors pillColors(std::string_view tone) const;
  NoticeColors noticeColors(std::string_view tone) const;
  std::string track(std::string_view address) const;

  // List fields: the records under name, in order; none when it is missing.
  vesk::Result<std::vector<const vesk::prose::Value*>> rowsOf(std::string_view name) const;
  static std::string rowString(const vesk::prose::Value& record, std::string_view key);
  static vesk::Result<std::string> checkRowURL(std::string_view text);
  vesk::Result<std::string> rowURL(const vesk::prose::Value& record) const;
  // A record as a map that a template can read.
  static vesk::prose::Map rowMap(const vesk::prose::Value& record);

  // Part builders.
  // Appends the block's HTML to out (nothing when the block is left out).
  vesk::Result<void> block(const Block& b, std::string& out);
  vesk::Result<std::string> footer(std::string_view unsubscribe);
  vesk::Result<std::string> plainBody(const Document& doc, std::string_view unsubscribe);

 private:
  const vesk::prose::Map* htmlData();

  Brand brand_;
  std::shared_ptr<const vesk::prose::Map> data_;
  std::string lang_, defLang_, ink_, baseURL_;
  LinkRewriter track_;
  std::map<std::string, vesk::prose::Template, std::less<>> parsed_;  // each text parsed once per call
  std::optional<std::shared_ptr<const vesk::prose::Map>> htmlData_;
};

}  // namespace pkg::emailrender
