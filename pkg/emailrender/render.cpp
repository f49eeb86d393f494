#include "pkg/emailrender/render.h"

#include "pkg/emailrender/context.h"
#include "vesk/locale/languages.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/htmltok/htmltok.h"
#include "vesk/text/numfmt.h"
#include "vesk/text/unicode.h"

namespace pkg::emailrender {

using vesk::prose::Map;
using vesk::prose::Value;
using VResult = vesk::Result<std::string>;

namespace {

// A look field that could leave its style attribute or declaration falls
// back to its default: settings must not write markup or CSS of their own.
bool safeLook(std::string_view v) {
  for (unsigned char c : v) {
    if (c < 0x20 || c == 0x7f || c == '"' || c == '<' || c == '>' || c == '&' || c == ';' || c == '{' || c == '}' ||
        c == '\\') {
      return false;
    }
  }
  return true;
}

void fillLook(std::string& field, std::string_view def) {
  if (field.empty() || !safeLook(field)) field = def;
}

Brand withDefaults(Brand b) {
  fillLook(b.FontFamily, "'DM Sans', Arial, Helvetica, sans-serif");
  fillLook(b.Accent, "#2563eb");
  fillLook(b.Text, "#1f2937");
  fillLook(b.Muted, "#6b7280");
  fillLook(b.Background, "#f3f4f6");
  fillLook(b.Surface, "#ffffff");
  fillLook(b.Border, "#e5e7eb");
  return b;
}

// A copy of data with multi-line texts as escaped lines joined by <br/>
// (safe values); null when no value has a line feed.
std::shared_ptr<const Map> withLineBreaks(const Map* data) {
  if (!data) return nullptr;
  std::shared_ptr<Map> copy;
  for (const auto& [key, v] : data->entries()) {
    if (v.kind() != Value::Kind::Text || v.AsText().find('\n') == std::string::npos) continue;
    if (!copy) copy = std::make_shared<Map>(*data);
    std::string joined;
    std::string_view s = v.AsText();
    bool first = true;
    for (;;) {
      size_t nl = s.find('\n');
      std::string_view line = s.substr(0, nl);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (!first) joined += "<br/>";
      first = false;
      joined += escapeHTML(line);
      if (nl == std::string_view::npos) break;
      s.remove_prefix(nl + 1);
    }
    copy->Set(key, Value(vesk::prose::Safe{std::move(joined)}));
  }
  return copy;
}

std::string_view trimURL(std::string_view s) { return vesk::text::TrimSpace(s); }

}  // namespace

renderContext::renderContext(const Document& doc, const Options& o)
    : brand_(withDefaults(o.Brand)), data_(o.Data), track_(o.TrackLink) {
  lang_ = !o.Lang.empty() ? o.Lang : !doc.Lang.empty() ? doc.Lang : "en";
  defLang_ = !doc.Lang.empty() ? doc.Lang : "en";
  ink_ = brand_.Text;
  baseURL_ = o.BaseURL;
  if (baseURL_.ends_with('/')) baseURL_.pop_back();
}

const Map* renderContext::htmlData() {
  if (!htmlData_) htmlData_ = withLineBreaks(data_.get());
  return *htmlData_ ? htmlData_->get() : data_.get();
}

VResult renderContext::expand(std::string_view text, const Map* row, bool html) {
  if (text.empty()) return std::string();
  auto it = parsed_.find(text);
  if (it == parsed_.end()) {
    vesk::prose::Template t = VOK_TRY(vesk::prose::Parse(text));
    it = parsed_.emplace(std::string(text), std::move(t)).first;
  }
  vesk::prose::RenderOptions ro;
  ro.Language = lang_;
  ro.DefaultLanguage = defLang_;
  const Map* data = data_.get();
  std::shared_ptr<const Map> brokenRow;
  if (html) {
    ro.Escape = "html";
    data = htmlData();
    if (row) {
      brokenRow = withLineBreaks(row);
      if (brokenRow) row = brokenRow.get();
    }
  }
  return it->second.Render(data, row, &ro);
}

// Stored words are prose markup ("Tom &amp; Jerry"); a plain text wants
// their words: references decoded, marks dropped, a break as a blank.
std::string plainWords(std::string_view markup) {
  std::string out;
  vesk::text::htmltok::Tokenizer z(markup);
  for (;;) {
    const vesk::text::htmltok::Token& t = z.Next();
    if (t.Type == vesk::text::htmltok::TokenType::Error) return out;
    if (t.Type == vesk::text::htmltok::TokenType::Text) {
      out += t.Data;
    } else if (t.Data == "br" && t.Type != vesk::text::htmltok::TokenType::EndTag) {
      out += ' ';
    }
  }
}

VResult renderContext::plain(const Text& t) {
  const std::string_view v = t.Get(lang_, defLang_);
  if (v.find_first_of("&<") == std::string_view::npos) return expand(v, nullptr, false);
  return expand(plainWords(v), nullptr, false);
}

VResult renderContext::rich(const Text& t) {
  std::string s = VOK_TRY(expand(t.Get(lang_, defLang_), nullptr, true));
  return sanitizeRichText(s, true, track_);
}

VResult renderContext::richValue(std::string_view text, const Map* row) {
  std::string s = VOK_TRY(expand(text, row, true));
  if (s.find_first_of("<&>") == std::string::npos) return s;
  return sanitizeRichText(s, true, track_);
}

VResult renderContext::assetURL(std::string_view text) {
  if (text.empty()) return std::string();
  std::string s = VOK_TRY(expand(text, nullptr, false));
  std::string_view a = trimURL(s);
  if (a.empty()) return std::string();
  std::string checked = VOK_TRY(checkAssetURL(a, true));
  if (!baseURL_.empty() && checked.starts_with('/')) return baseURL_ + checked;
  return checked;
}

VResult renderContext::url(std::string_view text) {
  if (text.empty()) return std::string();
  std::string s = VOK_TRY(expand(text, nullptr, false));
  std::string_view a = trimURL(s);
  if (a.empty()) return std::string();
  std::string checked = VOK_TRY(checkURL(a, true));
  return track(checked);
}

std::string renderContext::track(std::string_view address) const {
  return track_ ? track_(address) : std::string(address);
}

vesk::Result<std::vector<const Value*>> renderContext::rowsOf(std::string_view name) const {
  std::vector<const Value*> rows;
  const Value* v = data_ ? data_->Find(name) : nullptr;
  if (!v) return rows;
  if (v->kind() != Value::Kind::List) return std::unexpected(vesk::errorx::Errorf("%q is not a list", std::string(name)));
  for (const Value& e : v->AsList()) {
    const Value* r = &e;
    while (r->kind() == Value::Kind::Ref && r->AsRef()) r = r->AsRef().get();
    if (r->kind() != Value::Kind::Map && r->kind() != Value::Kind::Record) {
      return std::unexpected(
          vesk::errorx::Errorf("%q holds a list of values, not of records", std::string(name)));
    }
    rows.push_back(r);
  }
  return rows;
}

std::string renderContext::rowString(const Value& record, std::string_view key) {
  const Value* v = record.kind() == Value::Kind::Map ? record.AsMap().Find(key) : record.AsRecord().Field(key);
  if (!v || v->IsNull()) return {};
  if (v->kind() == Value::Kind::Text) return v->AsText();
  return v->String();
}

VResult renderContext::checkRowURL(std::string_view text) {
  std::string_view a = trimURL(text);
  if (a.empty()) return std::string();
  return checkURL(a, true);
}

VResult renderContext::rowURL(const Value& record) const {
  std::string a = VOK_TRY(checkRowURL(rowString(record, "url")));
  if (a.empty()) return a;
  return track(a);
}

Map renderContext::rowMap(const Value& record) {
  if (record.kind() == Value::Kind::Map) return record.AsMap();
  Map m;
  for (const auto& [k, v] : record.AsRecord().fields) m.Set(k, v);
  return m;
}

namespace {

constexpr std::string_view kTable = R"(<table role="presentation" width="100%" cellpadding="0" cellspacing="0" border="0">)";

// The opening of a cell; its content and "</td>" follow.
void openCell(const renderContext& c, std::string& out, std::string_view width, const BoxStyle& s) {
  out += "<td class=\"stack\"";
  if (!width.empty()) {
    out += " width=\"";
    out += width;
    out += '"';
  }
  out += " style=\"vertical-align:top;";
  if (!width.empty()) {
    out += "width:";
    out += width;
    out += ';';
  }
  if (std::string bg = c.boxBackground(s.Background); !bg.empty()) out += "background:" + bg + ";";
  if (s.Border) out += "border:1px solid " + c.brand().Border + ";";
  if (int r = radiusOf(s.Radius); r > 0) out += "border-radius:" + std::to_string(r) + "px;";
  int pad = !s.Padding.empty() ? paddingOf(s.Padding) : (!s.Background.empty() || s.Border) ? 20 : 0;
  if (pad > 0) out += "padding:" + std::to_string(pad) + "px;";
  if (!s.Align.empty()) out += "text-align:" + std::string(alignOf(s.Align)) + ";";
  out += "\">";
}

std::vector<std::string> columnWidths(const std::vector<Column>& cols) {
  const size_t n = cols.size();
  double sum = 0;
  int unsized = 0;
  for (const Column& c : cols) {
    if (c.Width > 0) sum += static_cast<double>(c.Width);
    else unsized++;
  }
  const double share = unsized > 0 && sum < 100 ? (100 - sum) / unsized : 0;
  const double room = 100 - (static_cast<double>(kGap * (static_cast<int>(n) - 1)) / kCardWidth) * 100;
  std::vector<std::string> out;
  for (const Column& c : cols) {
    const double w = room * (c.Width > 0 ? static_cast<double>(c.Width) : share) / 100;
    out.push_back(vesk::text::FormatFixed(w, 2) + "%");
  }
  return out;
}

// Sets the ink for the content of a solid box and restores it on the way out.
class InkGuard {
 public:
  InkGuard(renderContext& c, std::string_view tone) : c_(c), saved_(c.ink()) {
    if (isSolid(tone)) c_.setInk(contrastText(c_.boxBackground(tone)));
  }
  ~InkGuard() { c_.setInk(std::move(saved_)); }

 private:
  renderContext& c_;
  std::string saved_;
};

// Everything is appended to one output: a part that turns out empty is cut
// off again, so no part is built apart and copied.
vesk::Result<void> blocks(renderContext& c, const Column& col, std::string& out) {
  InkGuard ink(c, col.Style.Background);
  const size_t start = out.size();
  out += kTable;
  bool any = false;
  size_t lastPad = 0;     // where the last kept block's padding figure stands
  bool lastDefault = false;  // that block has no SpaceBelow of its own
  for (const Block& b : col.Blocks) {
    const size_t row = out.size();
    out += "<tr><td style=\"padding-bottom:";
    const size_t pad = out.size();
    out += std::to_string(space(b.SpaceBelow));
    out += "px;\">";
    const size_t content = out.size();
    vesk::Result<void> r = c.block(b, out);
    if (!r) return std::unexpected(vesk::errorx::Errorf("block %s (%s): %w", b.ID, b.Type, r.error()));
    if (out.size() == content) {
      out.resize(row);
      continue;
    }
    out += "</td></tr>";
    any = true;
    lastPad = pad;
    lastDefault = b.SpaceBelow.empty();
  }
  if (!any) {
    out.resize(start);
    return {};
  }
  // The last kept block without a space of its own sits flush: "16" → "0".
  if (lastDefault) out.replace(lastPad, 2, "0");
  out += "</table>";
  return {};
}

vesk::Result<void> columns(renderContext& c, const Section& s, std::string& out) {
  InkGuard ink(c, s.Style.Background);
  if (s.Columns.size() == 1 && s.Columns[0].Style.Empty()) return blocks(c, s.Columns[0], out);
  const std::vector<std::string> widths = columnWidths(s.Columns);
  out += kTable;
  out += "<tr>";
  for (size_t i = 0; i < s.Columns.size(); i++) {
    if (i > 0) {
      out += "<td class=\"gap\" width=\"" + std::to_string(kGap) + "\" style=\"width:" + std::to_string(kGap) +
             "px;font-size:0;line-height:0;\">&nbsp;</td>";
    }
    openCell(c, out, widths[i], s.Columns[i].Style);
    VOK_CHECK(blocks(c, s.Columns[i], out));
    out += "</td>";
  }
  out += "</tr></table>";
  return {};
}

vesk::Result<void> section(renderContext& c, const Section& s, bool last, std::string& out) {
  const size_t start = out.size();
  const int bottom = last && s.SpaceBelow.empty() ? 0 : space(s.SpaceBelow);
  const int side = s.Bleed ? 0 : 32;
  out += vesk::text::Sprintf("<tr><td class=\"pad\" style=\"padding:0 %dpx %dpx %dpx;\">", side, bottom, side);
  const bool boxed = !s.Style.Empty();
  if (boxed) {
    out += "<table role=\"presentation\" width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\" "
           "style=\"width:100%;\"><tr>";
    openCell(c, out, "", s.Style);
  }
  const size_t content = out.size();
  VOK_CHECK(columns(c, s, out));
  if (vesk::text::TrimSpace(std::string_view(out).substr(content)).empty()) {
    out.resize(start);
    return {};
  }
  if (boxed) out += "</td></tr></table>";
  out += "</td></tr>";
  return {};
}

// The page around the rows: shellHead before them, shellTail after the
// footer row.
void shellHead(const renderContext& c, std::string_view subject, std::string_view preview, std::string& out) {
  const Brand& b = c.brand();
  out += "<!DOCTYPE html>\n<html lang=\"" + escapeHTML(c.lang()) + "\" dir=\"" + vesk::locale::Dir(c.lang()) +
         "\">\n<head>\n";
  out += "<meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n";
  out += "<title>" + escapeHTML(subject) + "</title>\n";
  out +=
      "<style>\n"
      "@media only screen and (max-width:600px){\n"
      ".card{width:100%!important;}\n"
      ".pad{padding-left:20px!important;padding-right:20px!important;}\n"
      ".stack{display:block!important;width:100%!important;box-sizing:border-box!important;}\n"
      ".gap{display:none!important;}\n"
      "}\n"
      "</style>\n"
      "</head>\n";
  out += "<body style=\"margin:0;padding:0;background:" + b.Background + ";\">\n";
  if (!preview.empty()) {
    out += "<div style=\"display:none;font-size:1px;color:" + b.Background +
           ";line-height:1px;max-height:0;max-width:0;opacity:0;overflow:hidden;\">" + escapeHTML(preview) +
           "</div>\n";
  }
  out += "<table role=\"presentation\" width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\" "
         "style=\"background:" + b.Background + ";\">\n";
  out += "<tr><td align=\"center\" style=\"padding:24px 12px;\">\n";
  out += "<table role=\"presentation\" class=\"card\" width=\"" + std::to_string(kCardWidth) +
         "\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\" style=\"width:" + std::to_string(kCardWidth) +
         "px;max-width:100%;background:" + b.Surface + ";border:1px solid " + b.Border + ";border-radius:10px;\">\n";
  out += "<tr><td style=\"padding:32px 0;\">\n";
  out += kTable;
  out += "\n";
}

void shellTail(std::string& out) {
  out += "\n</table>\n</td></tr>\n</table>\n";
  out += "</td></tr>\n</table>\n</body>\n</html>";
}

}  // namespace

vesk::Result<Result> Render(const Document* doc, const Options& opts) {
  if (!doc) return std::unexpected(vesk::errorx::New("emailrender: no document"));
  renderContext c(*doc, opts);
  Result r;
  vesk::Result<std::string> subject = c.plain(doc->Subject);
  if (!subject) return std::unexpected(vesk::errorx::Errorf("subject: %w", subject.error()));
  vesk::Result<std::string> preview = c.plain(doc->Preview);
  if (!preview) return std::unexpected(vesk::errorx::Errorf("preview text: %w", preview.error()));
  std::string html;
  shellHead(c, *subject, *preview, html);
  for (size_t i = 0; i < doc->Sections.size(); i++) {
    const Section& s = doc->Sections[i];
    vesk::Result<void> row = section(c, s, i + 1 == doc->Sections.size(), html);
    if (!row) return std::unexpected(vesk::errorx::Errorf("section %s: %w", s.ID, row.error()));
  }
  vesk::Result<std::string> foot = c.footer(opts.UnsubscribeURL);
  if (!foot) return std::unexpected(vesk::errorx::Errorf("footer: %w", foot.error()));
  html += *foot;
  shellTail(html);
  vesk::Result<std::string> text = c.plainBody(*doc, opts.UnsubscribeURL);
  if (!text) return std::unexpected(text.error());
  r.HTML = std::move(html);
  r.Subject = std::move(*subject);
  r.Preview = std::move(*preview);
  r.Text = std::move(*text);
  return r;
}

}  // namespace pkg::emailrender
