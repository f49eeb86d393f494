#include "pkg/docrender/docrender.h"
#include "pkg/docrender/internal.h"
#include "vesk/text/numfmt.h"
#include "vesk/text/unicode.h"

namespace pkg::docrender {

namespace {

constexpr std::string_view kGrey = "#6b7280";
constexpr std::string_view kRuleGrey = "#9ca3af";
constexpr std::string_view kLightRule = "#d1d5db";
constexpr std::string_view kBoxGrey = "#f3f4f6";

// A number of the markup: one decimal.
std::string num(double x) { return vesk::text::FormatFixed(x, 1); }
// A column or block width: whole.
std::string whole(double x) { return vesk::text::FormatFixed(x, 0); }

// One lowering of a design over one document's data. Every piece the
// steps write ends its own line.
class lowerer {
 public:
  lowerer(const Document& doc, const Data& data, std::string_view lang)
      : doc_(doc), data_(data), lang_(lang), base_(baseSize(doc.Size)), ink_(contrastInk(doc.Accent)) {}

  std::string render() {
    out_.reserve(4096 + (data_.Lines.size() + data_.Detail.size()) * 200);
    const double b = base_;
    put("<document ");
    if (rightToLeft(lang_)) put("dir=\"rtl\" ");
    put("fontSize=\""), put(num(b)), put("\" color=\"#1f2937\">"), nl();
    put("<page padding=\"44 40 80 40\" gap=\""), put(num(2.4 * b)), put("\" lineHeight=\""), put(num(1.45 * b));
    put("\">"), nl();
    for (const Section& s : doc_.Sections) {
      if (s.Kind == "header") header(s);
      else if (s.Kind == "parties") parties(s);
      else if (s.Kind == "lines") lines(s);
      else if (s.Kind == "totals") totals(s);
      else if (s.Kind == "payments") payments(s);
      else if (s.Kind == "notes") notes();
      else if (s.Kind == "paragraph") paragraph(s);
      else if (s.Kind == "footer") footer(s);
    }
    detail();
    line("</page></document>");
    return std::move(out_);
  }

 private:
  void put(std::string_view s) { out_ += s; }
  void nl() { out_ += '\n'; }
  void line(std::string_view s) { out_ += s, nl(); }
  void escaped(std::string_view s) { esc(out_, s); }

  // <div attrs>text</div>; with no attributes the blank after div stays.
  void text(std::string_view attrs, std::string_view s) {
    put("<div "), put(attrs), put(">"), escaped(s), put("</div>"), nl();
  }

  void title(const Section& h, std::string_view colour, std::string_view extra) {
    if (h.Title == "none" || data_.Title.empty()) return;
    const double s = (h.Title == "xl" ? 3 : 2.2) * base_;
    put("<div fontSize=\""), put(num(s)), put("\" lineHeight=\""), put(num(1.15 * s)), put("\" bold=\"1\" color=\"");
    put(colour), put("\""), put(extra), put(">"), escaped(data_.Title), put("</div>"), nl();
  }

  void logoBlock(std::string_view attrs) {
    if (!data_.Logo.empty()) {
      put("<div "), put(attrs), put("><image data=\""), escaped(data_.Logo);
      put("\" imgMaxHeight=\"64\" imgMaxWidth=\"150\"/></div>"), nl();
    } else if (!attrs.empty()) {
      put("<div "), put(attrs), put("></div>"), nl();
    }
  }

  void header(const Section& h) {
    if (h.Layout == "logoTop") {
      line("<div align=\"center\" gap=\"8\">");
      logoBlock("align=\"center\"");
      title(h, doc_.Accent, " align=\"center\"");
      text("align=\"center\"", data_.IssuerInfo);
      line("</div>");
    } else if (h.Layout == "logoLeft") {
      line("<div direction=\"row\" gap=\"20\">");
      logoBlock("width=\"150\"");
      line("<div align=\"right\" gap=\"6\">");
      title(h, doc_.Accent, "");
      text("", data_.IssuerInfo);
      line("</div></div>");
    } else if (h.Layout == "bar") {
      line("<div gap=\"12\">");
      logoBlock("");
      put("<div direction=\"row\" backgroundColor=\""), put(doc_.Accent), put("\" padding=\"14 16\" color=\"");
      put(ink_), put("\">"), nl();
      title(h, ink_, "");
      text("align=\"right\"", data_.IssuerInfo);
      line("</div></div>");
    } else {
      line("<div direction=\"row\" gap=\"20\">");
      line("<div gap=\"6\">");
      title(h, doc_.Accent, "");
      text("", data_.IssuerInfo);
      line("</div>");
      logoBlock("width=\"150\" align=\"right\"");
      line("</div>");
    }
  }

  void detailRow(std::string_view label, std::string_view value) {
    line("<div direction=\"row\">");
    text("width=\"90\" bold=\"1\"", label);
    text("", value);
    line("</div>");
  }

  void detailsBlock() {
    line("<div gap=\"3\">");
    detailRow(data_.NumberLabel, data_.Number);
    detailRow(data_.DateLabel, data_.Date);
    if (!data_.DueDate.empty()) detailRow(data_.DueLabel, data_.DueDate);
    line("</div>");
  }

  void customerBlock(const Section& p) {
    if (data_.CustomerInfo.empty()) return;
    const bool accent = p.CustomerBox == "accent";
    if (accent) {
      put("<div backgroundColor=\""), put(doc_.Accent), put("\" color=\""), put(ink_);
      put("\" padding=\"10 12\" borderRadius=\"6\" gap=\"3\">"), nl();
    } else if (p.CustomerBox == "outline") {
      put("<div border=\"solid 1 "), put(kLightRule), put("\" padding=\"10 12\" borderRadius=\"6\" gap=\"3\">"), nl();
    } else if (p.CustomerBox == "muted") {
      put("<div backgroundColor=\""), put(kBoxGrey), put("\" padding=\"10 12\" borderRadius=\"6\" gap=\"3\">"), nl();
    } else {
      line("<div gap=\"3\">");
    }
    const std::string upper = vesk::text::ToUpper(data_.CustomerLabel);
    text("bold=\"1\" fontSize=\"" + num(0.85 * base_) + "\" color=\"" + std::string(accent ? ink_ : kGrey) + "\"",
         upper);
    text("", data_.CustomerInfo);
    line("</div>");
  }

  void parties(const Section& p) {
    if (p.Layout == "stacked") {
      line("<div gap=\"14\">");
      detailsBlock();
      customerBlock(p);
    } else if (p.Layout == "customerLeft") {
      line("<div direction=\"row\" gap=\"24\">");
      customerBlock(p);
      detailsBlock();
    } else {
      line("<div direction=\"row\" gap=\"24\">");
      detailsBlock();
      customerBlock(p);
    }
    line("</div>");
    if (!data_.RelationLine.empty()) text("align=\"center\"", data_.RelationLine);
    if (!data_.RectificationNotes.empty()) {
      text("align=\"center\" fontSize=\"" + num(0.9 * base_) + "\" color=\"" + std::string(kGrey) + "\"",
           data_.RectificationNotes);
    }
  }

  void descriptionCell(const Line& l) {
    if (l.Note.empty()) {
      put("<cell dir=\"auto\">"), escaped(l.Description), put("</cell>"), nl();
      return;
    }
    put("<cell><div direction=\"column\" gap=\"1\"><div dir=\"auto\">"), escaped(l.Description), put("</div>"), nl();
    put("<div dir=\"auto\" fontSize=\""), put(num(0.85 * base_)), put("\" color=\""), put(kGrey), put("\">");
    escaped(l.Note), put("</div></div></cell>"), nl();
  }

  void rightCell(std::string_view s) { put("<cell align=\"right\">"), escaped(s), put("</cell>"), nl(); }

  void lineTable(const std::vector<Line>& rows, const Section& s) {
    const std::string small = num(0.85 * base_);
    put("<table cellPadding=\""), put(num(0.5 * base_)), put("\"");
    if (s.Zebra) put(" alternateColor=\"#f8f8f9\"");
    put(">"), nl();
    put("<carryHeader fontSize=\""), put(small), put("\" marginBottom=\"8\" color=\""), put(kGrey), put("\">");
    escaped(data_.CarriedLabel), put(" {carry}</carryHeader>"), nl();
    put("<carryFooter fontSize=\""), put(small), put("\" marginTop=\"8\" color=\""), put(kGrey), put("\">");
    escaped(data_.ToCarryLabel), put(" {carry}</carryFooter>"), nl();
    if (s.Head == "accent") {
      put("<columns bold=\"1\" backgroundColor=\""), put(doc_.Accent), put("\" color=\""), put(ink_), put("\">");
    } else if (s.Head == "filled") {
      put("<columns bold=\"1\" backgroundColor=\""), put(kBoxGrey), put("\">");
    } else {
      put("<columns bold=\"1\" borderBottom=\"solid 1 "), put(kRuleGrey), put("\">");
    }
    nl();
    const double description = 425 - (s.Price ? 80 : 0) - (s.Units ? 60 : 0);
    put("<column width=\""), put(whole(description)), put("\">"), escaped(data_.ColDescription), put("</column>"), nl();
    if (s.Price) put("<column align=\"right\" width=\"80\">"), escaped(data_.ColPrice), put("</column>"), nl();
    if (s.Units) put("<column align=\"right\" width=\"60\">"), escaped(data_.ColUnits), put("</column>"), nl();
    put("<column align=\"right\" width=\"90\" carry=\"1\">"), escaped(data_.ColTotal), put("</column>"), nl();
    line("</columns>");
    for (const Line& l : rows) {
      line("<row>");
      descriptionCell(l);
      if (s.Price) rightCell(l.Price);
      if (s.Units) rightCell(l.Quantity);
      rightCell(l.Total);
      line("</row>");
    }
    line("</table>");
  }

  void lines(const Section& s) {
    lineTable(data_.Lines, s);
    if (data_.Advances.empty()) return;
    put("<table cellPadding=\""), put(num(0.5 * base_)), put("\">"), nl();
    put("<columns bold=\"1\" borderBottom=\"solid 1 "), put(kRuleGrey), put("\">"), nl();
    put("<column width=\""), put(whole(425)), put("\">"), escaped(data_.AdvancesLabel), put("</column>"), nl();
    line("<column width=\"90\"></column>");
    line("</columns>");
    for (const Line& a : data_.Advances) {
      put("<row><cell dir=\"auto\">"), escaped(a.Description), put("</cell><cell align=\"right\">"), escaped(a.Total);
      put("</cell></row>"), nl();
    }
    line("</table>");
  }

  void detail() {
    if (data_.Detail.empty() || !doc_.showsDetail()) return;
    text("fontSize=\"" + num(1.5 * base_) + "\" bold=\"1\" color=\"" + doc_.Accent + "\" marginTop=\"" +
             num(2 * base_) + "\"",
         data_.DetailLabel + " — " + data_.Number);
    for (const Section& s : doc_.Sections) {
      if (s.Kind == "lines") lineTable(data_.Detail, s);
    }
  }

  int blockTableWidth(const Section& s) const { return s.Style == "box" ? 220 : 240; }

  void openBlock(const Section& s) {
    if (s.Style != "box") return;
    put("<div backgroundColor=\""), put(kBoxGrey), put("\" padding=\"8 10\" borderRadius=\"6\" width=\"");
    put(whole(240)), put("\">"), nl();
  }

  void closeBlock(const Section& s) {
    if (s.Style == "box") line("</div>");
  }

  std::string emphasisAttrs(const Section& s) const {
    const std::string size = num(1.1 * base_);
    if (s.Style == "box") return "bold=\"1\" fontSize=\"" + size + "\"";
    if (s.Style == "accent") {
      return "bold=\"1\" backgroundColor=\"" + doc_.Accent + "\" color=\"" + std::string(ink_) + "\" fontSize=\"" +
             size + "\"";
    }
    return "bold=\"1\" borderTop=\"solid 1 " + std::string(kRuleGrey) + "\" fontSize=\"" + size + "\"";
  }

  void amountRow(std::string_view label, std::string_view value, std::string_view attrs = {}) {
    put("<row "), put(attrs), put("><cell>"), escaped(label), put("</cell><cell align=\"right\">"), escaped(value);
    put("</cell></row>"), nl();
  }

  void blockTable(const Section& s) {
    openBlock(s);
    put("<table width=\""), put(whole(blockTableWidth(s))), put("\" cellPadding=\""), put(num(0.5 * base_));
    put("\">"), nl();
  }

  void totals(const Section& s) {
    line("<div align=\"right\" keepWithPrevious=\"1\">");
    blockTable(s);
    if (!data_.TaxRows.empty()) amountRow(data_.BaseLabel, data_.Base);
    for (const TaxRow& t : data_.TaxRows) amountRow(t.Label, t.Amount);
    if (data_.HasRetention) amountRow(data_.RetentionLabel, "-" + data_.Retention);
    amountRow(data_.TotalLabel, data_.Total, emphasisAttrs(s));
    line("</table>");
    closeBlock(s);
    line("</div>");
  }

  void payments(const Section& s) {
    if (data_.Payments.empty()) return;
    line("<div align=\"right\">");
    blockTable(s);
    put("<row bold=\"1\" borderBottom=\"solid 1 "), put(kLightRule), put("\"><cell>"), escaped(data_.MethodLabel);
    put("</cell><cell></cell></row>"), nl();
    for (const PaymentRow& p : data_.Payments) amountRow(p.Method, p.Amount);
    if (data_.HasPending) amountRow(data_.PendingLabel, data_.Pending, emphasisAttrs(s));
    line("</table>");
    closeBlock(s);
    line("</div>");
  }

  void notes() {
    if (!data_.Notes.empty()) text("align=\"center\"", data_.Notes);
  }

  void paragraph(const Section& s) {
    const std::string_view words = s.Text.Get(lang_, doc_.Lang);
    if (words.empty()) return;
    std::string attrs = "align=\"" + s.Align + "\"";
    if (s.TextSize == "sm") attrs += " fontSize=\"" + num(0.85 * base_) + "\" lineHeight=\"" + num(1.25 * base_) + "\"";
    if (s.Tone == "muted") attrs += " color=\"" + std::string(kGrey) + "\"";
    text(attrs, words);
  }

  void footer(const Section& s) {
    put("<footer fontSize=\""), put(num(0.8 * base_)), put("\" lineHeight=\""), put(num(1.2 * base_));
    put("\" padding=\"12 0\" color=\""), put(kGrey), put("\"");
    if (s.Rule) put(" borderTop=\"solid 1 "), put(kLightRule), put("\"");
    put("><div align=\"center\" gap=\"3\">"), nl();
    if (!data_.FooterText.empty()) text("align=\"center\"", data_.FooterText);
    if (s.PageNumbers) text("align=\"center\"", data_.PageText);
    line("</div></footer>");
  }

  const Document& doc_;
  const Data& data_;
  std::string_view lang_;
  double base_;  // points
  std::string_view ink_;
  std::string out_;
};

}  // namespace

std::string Lower(const Document& doc, const Data& data, std::string_view lang) {
  return lowerer(doc, data, lang).render();
}

}  // namespace pkg::docrender
