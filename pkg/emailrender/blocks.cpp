#include "pkg/emailrender/context.h"
#include "vesk/locale/program.h"
#include "vesk/text/gofmt.h"

namespace pkg::emailrender {

using vesk::prose::Map;
using vesk::prose::Value;
using VResult = vesk::Result<std::string>;

namespace {

int headingSize(std::string_view s) { return s == "lg" ? 28 : s == "sm" ? 14 : 20; }
int textSize(std::string_view s) { return s == "lg" ? 18 : s == "sm" ? 12 : 14; }

std::string_view marginFor(std::string_view align) {
  if (align == "right") return "0 0 0 auto";
  if (align == "center") return "0 auto";
  return "0";
}

std::string alignWrap(std::string_view align, std::string_view content) {
  return "<div style=\"text-align:" + std::string(align) + ";\">" + std::string(content) + "</div>";
}

std::string link(std::string_view href, std::string_view style, std::string_view label) {
  return "<a href=\"" + escapeHTML(href) + "\" style=\"" + std::string(style) + "\">" + std::string(label) + "</a>";
}

}  // namespace

namespace {

class BlockWriter {
 public:
  BlockWriter(renderContext& c, const Block& b) : c_(c), b_(b), align_(alignOf(b.Align)) {}

  VResult heading() {
    std::string words = VOK_TRY(c_.rich(b_.Text));
    if (words.empty()) return words;
    return "<h1 style=\"margin:0;" + c_.typeCSS(headingSize(b_.Size), 700) + "color:" + c_.toneColor(b_.Tone) +
           ";text-align:" + std::string(align_) + ";\">" + words + "</h1>";
  }

  VResult paragraph() {
    std::string words = VOK_TRY(c_.rich(b_.Text));
    if (words.empty()) return words;
    return "<div style=\"margin:0;" + c_.typeCSS(textSize(b_.Size), 400) + "color:" + c_.toneColor(b_.Tone) +
           ";text-align:" + std::string(align_) + ";\">" + words + "</div>";
  }

  VResult button() {
    std::string label = VOK_TRY(c_.plain(b_.Text));
    std::string href = VOK_TRY(c_.url(b_.URL));
    if (label.empty() || href.empty()) return std::string();
    std::string_view pad = b_.Size == "sm" ? "8px 18px" : b_.Size == "lg" ? "16px 34px" : "12px 26px";
    const std::string outline = c_.outlineColor();
    std::string style = "display:inline-block;text-decoration:none;border-radius:8px;" + c_.typeCSS(14, 700) +
                        "background:transparent;border:2px solid " + outline + ";color:" + outline +
                        ";padding:" + std::string(pad) + ";";
    if (b_.FullWidth) style += "display:block;text-align:center;";
    return alignWrap(align_, link(href, style, escapeHTML(label)));
  }

  VResult linkBlock() {
    std::string label = VOK_TRY(c_.plain(b_.Text));
    if (label.empty()) return label;
    std::string href = VOK_TRY(c_.url(b_.URL));
    if (href.empty()) return href;
    std::string style = c_.typeCSS(textSize(b_.Size), 400) + "color:" + c_.brand().Accent + ";text-decoration:underline;";
    return alignWrap(align_, link(href, style, escapeHTML(label)));
  }

  VResult pill() {
    std::string words = VOK_TRY(c_.plain(b_.Text));
    if (words.empty()) return words;
    PillColors pc = c_.pillColors(b_.Tone);
    return "<div style=\"text-align:" + std::string(align_) +
           ";\"><span style=\"display:inline-block;padding:10px 18px;border-radius:999px;letter-spacing:.06em;" +
           c_.typeCSS(14, 700) + "background:" + pc.background + ";color:" + pc.text + ";\">" + escapeHTML(words) +
           "</span></div>";
  }

  VResult code() {
    std::string value = VOK_TRY(c_.richValue(b_.Value, nullptr));
    if (value.empty()) return value;
    std::string label = VOK_TRY(c_.plain(b_.Text));
    std::string out;
    if (!label.empty()) {
      out += "<div style=\"margin:0 0 8px 0;" + c_.typeCSS(14, 400) + "color:" + c_.mutedInk() + ";text-align:" +
             std::string(align_) + ";\">" + escapeHTML(label) + "</div>";
    }
    out += "<div style=\"margin:0;" + c_.typeCSS(32, 700) +
           "letter-spacing:.2em;font-variant-numeric:tabular-nums;color:" + c_.ink() + ";text-align:" +
           std::string(align_) + ";\">" + value + "</div>";
    return out;
  }

  VResult image() {
    std::string src = VOK_TRY(c_.assetURL(b_.Image));
    if (src.empty()) return src;
    std::string alt = VOK_TRY(c_.plain(b_.Alt));
    std::string img = "<img src=\"" + escapeHTML(src) + "\" alt=\"" + escapeHTML(alt) +
                      "\" style=\"display:block;border:0;max-width:100%;height:auto;margin:" +
                      std::string(marginFor(align_)) + ";" + (b_.FullWidth ? "width:100%;" : "") + "\">";
    std::string href = VOK_TRY(c_.url(b_.URL));
    if (href.empty()) return img;
    return "<a href=\"" + escapeHTML(href) + "\">" + img + "</a>";
  }

  VResult logo() {
    const Brand& br = c_.brand();
    if (br.LogoURL.empty()) {
      return "<div style=\"margin:0;" + c_.typeCSS(20, 700) + "color:" + c_.ink() + ";text-align:" +
             std::string(align_) + ";\">" + escapeHTML(br.Name) + "</div>";
    }
    const int height = b_.Size == "sm" ? 32 : b_.Size == "lg" ? 72 : 48;
    std::string src = VOK_TRY(c_.assetURL(br.LogoURL));
    std::string img = vesk::text::Sprintf(
        "<img src=\"%s\" alt=\"%s\" style=\"display:block;border:0;height:%dpx;width:auto;margin:%s;\">",
        escapeHTML(src), escapeHTML(br.Name), height, marginFor(align_));
    // The site address is the brand's own; a refused one keeps the picture
    // without a link.
    if (br.SiteURL.empty() || !checkURL(br.SiteURL, true)) return img;
    return "<a href=\"" + escapeHTML(br.SiteURL) + "\">" + img + "</a>";
  }

  VResult notice() {
    std::string words = VOK_TRY(c_.rich(b_.Text));
    if (words.empty()) return words;
    NoticeColors nc = c_.noticeColors(b_.Tone);
    return "<div style=\"border-left:4px solid " + nc.stripe + ";border-radius:8px;padding:16px 20px;" +
           c_.typeCSS(14, 400) + "background:" + nc.background + ";color:" + nc.text + ";\">" + words + "</div>";
  }

  std::string fieldLine(std::string_view label, std::string_view value) {
    return "<div style=\"margin:0;padding:3px 0;" + c_.typeCSS(14, 400) + "color:" + c_.mutedInk() +
           ";text-align:" + std::string(align_) + ";\">" + std::string(label) + ": <span style=\"" +
           c_.typeCSS(14, 700) + "color:" + c_.ink() + ";\">" + std::string(value) + "</span></div>";
  }

  vesk::Result<void> fields(std::string& out) {
    if (!b_.Source.empty()) {
      std::vector<const Value*> rows = VOK_TRY(c_.rowsOf(b_.Source));
      for (const Value* r : rows) {
        std::string value = escapeHTML(renderContext::rowString(*r, "value"));
        std::string href = VOK_TRY(c_.rowURL(*r));
        if (!href.empty()) {
          value = "<a href=\"" + escapeHTML(href) + "\" style=\"color:" + c_.brand().Accent + ";\">" + value + "</a>";
        }
        out += fieldLine(escapeHTML(renderContext::rowString(*r, "label")), value);
      }
      return {};
    }
    for (const Item& it : b_.Items) {
      std::string label = VOK_TRY(c_.plain(it.Label));
      std::string value = VOK_TRY(c_.richValue(it.Value, nullptr));
      if (value.empty()) continue;
      out += fieldLine(escapeHTML(label), value);
    }
    return {};
  }

  vesk::Result<void> list(std::string& out) {
    if (b_.Source.empty() || b_.Items.empty()) return {};
    std::vector<const Value*> rows = VOK_TRY(c_.rowsOf(b_.Source));
    if (rows.empty()) return {};
    const Brand& br = c_.brand();
    out += "<table role=\"presentation\" width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\"><tr>";
    for (const Item& it : b_.Items) {
      std::string label = VOK_TRY(c_.plain(it.Label));
      out += "<th style=\"padding:0 12px 8px 0;letter-spacing:.06em;text-transform:uppercase;" + c_.typeCSS(12, 700) +
             "color:" + c_.mutedInk() + ";text-align:" + std::string(alignOf(it.Align)) + ";border-bottom:1px solid " +
             br.Border + ";\">" + escapeHTML(label) + "</th>";
    }
    out += "</tr>";
    // The cell styles differ only by alignment: made once per item.
    std::vector<std::string> open;
    for (const Item& it : b_.Items) {
      open.push_back("<td style=\"padding:10px 12px 10px 0;" + c_.typeCSS(14, 400) + "color:" + c_.ink() +
                     ";text-align:" + std::string(alignOf(it.Align)) + ";border-bottom:1px solid " + br.Border + ";\">");
    }
    for (const Value* r : rows) {
      const Map row = renderContext::rowMap(*r);
      out += "<tr>";
      for (size_t i = 0; i < b_.Items.size(); i++) {
        out += open[i];
        out += VOK_TRY(c_.richValue(b_.Items[i].Value, &row));
        out += "</td>";
      }
      out += "</tr>";
    }
    out += "</table>";
    return {};
  }

 private:
  renderContext& c_;
  const Block& b_;
  std::string_view align_;
};

}  // namespace

vesk::Result<void> renderContext::block(const Block& b, std::string& out) {
  BlockWriter w(*this, b);
  const std::string_view t = b.Type;
  if (t == "fields") return w.fields(out);
  if (t == "list") return w.list(out);
  VResult html;
  if (t == "heading") html = w.heading();
  else if (t == "paragraph") html = w.paragraph();
  else if (t == "button") html = w.button();
  else if (t == "link") html = w.linkBlock();
  else if (t == "pill") html = w.pill();
  else if (t == "code") html = w.code();
  else if (t == "image") html = w.image();
  else if (t == "logo") html = w.logo();
  else if (t == "spacer") {
    html = "<div style=\"height:" + std::to_string(space(b.Size)) + "px;font-size:0;line-height:0;\">&nbsp;</div>";
  } else if (t == "divider") {
    html = "<div style=\"border-top:1px solid " + brand_.Border + ";font-size:0;line-height:0;\">&nbsp;</div>";
  } else if (t == "notice") html = w.notice();
  else return std::unexpected(vesk::errorx::Errorf("unknown block type %q", b.Type));
  if (!html) return std::unexpected(html.error());
  out += *html;
  return {};
}

VResult renderContext::footer(std::string_view unsubscribe) {
  std::string note = VOK_TRY(expand(brand_.Footer, nullptr, false));
  std::vector<std::string> lines;
  if (!brand_.Name.empty()) lines.push_back("<strong>" + escapeHTML(brand_.Name) + "</strong>");
  if (!brand_.Address.empty()) lines.push_back(escapeHTML(brand_.Address));
  if (!note.empty()) lines.push_back(escapeHTML(note));
  if (!unsubscribe.empty()) {
    lines.push_back("<a href=\"" + escapeHTML(unsubscribe) + "\" style=\"color:" + brand_.Muted + ";\">" +
                    escapeHTML(vesk::locale::T(lang_, "::Unsubscribe")) + "</a>");
  }
  if (!brand_.PoweredBy.empty()) {
    std::string name = escapeHTML(brand_.PoweredBy);
    // A refused address drops the link and keeps the name.
    if (!brand_.PoweredByURL.empty() && checkURL(brand_.PoweredByURL, true)) {
      name = "<a href=\"" + escapeHTML(brand_.PoweredByURL) + "\" style=\"color:" + brand_.Muted + ";\">" + name + "</a>";
    }
    lines.push_back(vesk::locale::Tf(lang_, "::Powered by %s", name));
  }
  std::string joined;
  for (size_t i = 0; i < lines.size(); i++) {
    if (i) joined += "<br>";
    joined += lines[i];
  }
  return "<tr><td class=\"pad\" style=\"padding:24px 32px 0 32px;border-top:1px solid " + brand_.Border +
         ";\"><div style=\"" + typeCSS(12, 400) + "color:" + brand_.Muted + ";text-align:center;\">" + joined +
         "</div></td></tr>";
}

}  // namespace pkg::emailrender
