#include "pkg/docrender/docrender.h"
#include "pkg/docrender/internal.h"
#include "vesk/text/numfmt.h"

namespace pkg::docrender {

namespace {


// One HTML rendering of a design over one document's data.
class htmlRenderer {
 public:
  htmlRenderer(const Document& doc, const Data& data, std::string_view lang)
      : doc_(doc), data_(data), lang_(lang), base_(baseSize(doc.Size) * 794 / 595), ink_(contrastInk(doc.Accent)) {}

  std::string render() {
    out_.reserve(6144 + (data_.Lines.size() + data_.Detail.size()) * 160);
    styles();
    put(rightToLeft(lang_) ? "<div class=\"sheet\" dir=\"rtl\">" : "<div class=\"sheet\">");
    bool detailDone = false;
    for (const Section& s : doc_.Sections) {
      if (s.Kind == "footer" && !detailDone) {
        detail();
        detailDone = true;
      }
      band(s);
    }
    if (!detailDone) detail();
    put("</div>");
    return std::move(out_);
  }

 private:
  void put(std::string_view s) { out_ += s; }
  void text(std::string_view s) { esc(out_, s); }
  // A font size in pixels: two decimals.
  void font(double px) {
    out_ += vesk::text::FormatFixed(px, 2);
    out_ += "px";
  }
  // Another length in pixels: one decimal.
  void len(double px) {
    out_ += vesk::text::FormatFixed(px, 1);
    out_ += "px";
  }
  void pt(double points) { len(points * 794 / 595); }
  // "sel { decl; }" with the body already written by fill.
  template <class F>
  void rulef(std::string_view selector, F fill) {
    put(selector);
    put(" { ");
    fill();
    put(" }\n");
  }
  void rule(std::string_view selector, std::string_view body) {
    rulef(selector, [&] { put(body); });
  }

  void styles() {
    const double b = base_;
    put("<style>\n");
    rule(":host", "all: initial;");
    rule("*", "box-sizing: border-box;");
    put(".sheet {\n\twidth: 794px;\n\tmin-height: 1123px;\n\tmargin: 0 auto;\n\tbackground: #fff;\n\tcolor: #1f2937;\n"
        "\tfont-family: Roboto, \"Helvetica Neue\", Helvetica, Arial, sans-serif;\n\tfont-size: ");
    font(b);
    put(";\n\tline-height: 1.45;\n\tpadding: ");
    pt(44), put(" "), pt(40), put(" "), pt(40), put(" "), pt(40);
    put(";\n\tdisplay: flex;\n\tflex-direction: column;\n\tgap: ");
    len(2.4 * b);
    put(";\n}\n");
    rulef(".band--foot", [&] { put("margin-top: auto; padding-top: "), len(1.4 * b), put(";"); });
    rulef(".row", [&] { put("display: flex; flex-direction: row; gap: "), len(2.2 * b), put(";"); });
    rule(".grow", "flex: 1 1 0; min-width: 0;");
    rule(".right", "text-align: end;");
    rule(".center", "text-align: center;");
    rule(".muted", "color: #6b7280;");
    rulef(".small", [&] { put("font-size: "), font(0.85 * b), put(";"); });
    rulef(".title", [&] { put("color: "), put(doc_.Accent), put("; font-weight: 700; line-height: 1.15;"); });
    rulef(".title--lg", [&] { put("font-size: "), font(2.2 * b), put(";"); });
    rulef(".title--xl", [&] { put("font-size: "), font(3 * b), put(";"); });
    rulef(".logo", [&] { put("max-height: "), pt(64), put("; max-width: "), pt(150), put(";"); });
    rule(".logoBox", "display: flex; align-items: flex-start;");
    rulef(".details", [&] { put("display: flex; flex-direction: column; gap: "), len(0.33 * b), put(";"); });
    rule(".details .row", "gap: 0;");
    rulef(".details .label", [&] { put("width: "), pt(90), put("; font-weight: 700;"); });
    rulef(".party", [&] { put("display: flex; flex-direction: column; gap: "), len(0.33 * b), put(";"); });
    auto boxPadding = [&] { put("padding: "), pt(10), put(" "), pt(12), put("; border-radius: 6px;"); };
    rulef(".party--muted", [&] { put("background: #f3f4f6; "), boxPadding(); });
    rulef(".party--outline", [&] { put("border: 1px solid #d1d5db; "), boxPadding(); });
    rulef(".party--accent", [&] {
      put("background: "), put(doc_.Accent), put("; color: "), put(ink_), put("; ");
      boxPadding();
    });
    rulef(".partyLabel", [&] {
      put("font-weight: 700; font-size: "), font(0.85 * b);
      put("; letter-spacing: .04em; text-transform: uppercase; color: #6b7280;");
    });
    rulef(".party--accent .partyLabel", [&] { put("color: "), put(ink_), put(";"); });
    rulef(".bar", [&] {
      put("background: "), put(doc_.Accent), put("; color: "), put(ink_), put("; padding: ");
      pt(14), put(" "), pt(16), put(";");
    });
    rulef(".bar .title", [&] { put("color: "), put(ink_), put(";"); });
    rule("table", "width: 100%; border-collapse: collapse;");
    rulef("td, th", [&] {
      put("padding: "), len(0.5 * b), put("; text-align: start; font-weight: inherit; vertical-align: top;");
    });
    rule("thead th", "font-weight: 700;");
    rule("thead.head--line th", "border-bottom: 1px solid #9ca3af;");
    rule("thead.head--filled th", "background: #f3f4f6;");
    rulef("thead.head--accent th", [&] { put("background: "), put(doc_.Accent), put("; color: "), put(ink_), put(";"); });
    rule("tbody.zebra tr:nth-child(even) td", "background: #f8f8f9;");
    rulef(".amounts", [&] { put("width: "), pt(240), put("; margin-inline-start: auto;"); });
    rulef(".amounts--box", [&] { put("background: #f3f4f6; padding: "), pt(8), put(" "), pt(10), put("; border-radius: 6px;"); });
    rulef(".amounts .decisive td", [&] { put("font-weight: 700; font-size: "), font(1.1 * b), put(";"); });
    rule(".amounts--plain .decisive td", "border-top: 1px solid #9ca3af;");
    rulef(".amounts--accent .decisive td", [&] { put("background: "), put(doc_.Accent), put("; color: "), put(ink_), put(";"); });
    rule(".amounts .head td", "font-weight: 700; border-bottom: 1px solid #d1d5db;");
    rulef(".foot", [&] { put("font-size: "), font(0.8 * b), put("; line-height: 1.25; color: #6b7280; text-align: center;"); });
    rulef(".foot--rule", [&] { put("border-top: 1px solid #d1d5db; padding-top: "), pt(12), put(";"); });
    put("</style>");
    put("<style>\n");
    rulef(".detailHead", [&] {
      put("color: "), put(doc_.Accent), put("; font-weight: 700; font-size: "), font(1.5 * b);
      put("; margin-top: "), len(2 * b), put(";");
    });
    rulef(".note", [&] { put("color: #6b7280; font-size: "), font(0.85 * b), put(";"); });
    put("</style>");
  }

  void band(const Section& s) {
    put(s.Kind == "footer" ? "<div class=\"band band--foot\">" : "<div class=\"band\">");
    if (s.Kind == "header") header(s);
    else if (s.Kind == "parties") parties(s);
    else if (s.Kind == "lines") lines(s);
    else if (s.Kind == "totals") totals(s);
    else if (s.Kind == "payments") payments(s);
    else if (s.Kind == "notes") notes();
    else if (s.Kind == "paragraph") paragraph(s);
    else if (s.Kind == "footer") footer(s);
    put("</div>");
  }

  void multiline(std::string_view cls, std::string_view s) {
    put("<div class=\""), put(cls), put("\">");
    for (;;) {
      const size_t nl = s.find('\n');
      put("<div>"), text(s.substr(0, nl)), put("</div>");
      if (nl == std::string_view::npos) break;
      s.remove_prefix(nl + 1);
    }
    put("</div>");
  }

  void title(const Section& h, std::string_view extra) {
    if (h.Title == "none") return;
    put("<div class=\""), put(extra), put(h.Title == "xl" ? "title title--xl" : "title title--lg"), put("\">");
    text(data_.Title);
    put("</div>");
  }

  void logo(std::string_view cls) {
    if (data_.Logo.empty()) return;
    put("<div class=\""), put(cls), put("\"");
    if (cls.find("--center") != std::string_view::npos) put(" style=\"justify-content:center\"");
    else if (cls.find("--right") != std::string_view::npos) put(" style=\"justify-content:flex-end\"");
    put("><img class=\"logo\" src=\"data:image;base64,"), text(data_.Logo), put("\"/></div>");
  }

  void header(const Section& h) {
    if (h.Layout == "logoTop") {
      put("<div class=\"center\">"), logo("logoBox logoBox--center"), title(h, "");
      multiline("issuer", data_.IssuerInfo), put("</div>");
    } else if (h.Layout == "logoLeft") {
      put("<div class=\"row\">"), logo("logoBox"), put("<div class=\"grow right\">"), title(h, "");
      multiline("issuer", data_.IssuerInfo), put("</div></div>");
    } else if (h.Layout == "bar") {
      logo("logoBox"), put("<div class=\"bar row\">"), title(h, "grow ");
      multiline("issuer right", data_.IssuerInfo), put("</div>");
    } else {
      put("<div class=\"row\">"), put("<div class=\"grow\">"), title(h, ""), multiline("issuer", data_.IssuerInfo);
      put("</div>"), logo("logoBox logoBox--right"), put("</div>");
    }
  }

  void detailRow(std::string_view label, std::string_view value) {
    put("<div class=\"row\"><div class=\"label\">"), text(label), put("</div><div>"), text(value), put("</div></div>");
  }

  void details() {
    put("<div class=\"details\">");
    detailRow(data_.NumberLabel, data_.Number);
    detailRow(data_.DateLabel, data_.Date);
    if (!data_.DueDate.empty()) detailRow(data_.DueLabel, data_.DueDate);
    put("</div>");
  }

  void customer(const Section& p) {
    if (data_.CustomerInfo.empty()) return;
    if (p.CustomerBox == "none") put("<div class=\"party\">");
    else put("<div class=\"party party--"), put(p.CustomerBox), put("\">");
    put("<div class=\"partyLabel\">"), text(data_.CustomerLabel), put("</div>");
    multiline("", data_.CustomerInfo);
    put("</div>");
  }

  void parties(const Section& p) {
    if (p.Layout == "stacked") {
      details(), customer(p);
    } else if (p.Layout == "customerLeft") {
      put("<div class=\"row\"><div class=\"grow\">"), customer(p), put("</div><div class=\"grow\">"), details();
      put("</div></div>");
    } else {
      put("<div class=\"row\"><div class=\"grow\">"), details(), put("</div><div class=\"grow\">"), customer(p);
      put("</div></div>");
    }
    if (!data_.RelationLine.empty()) put("<div class=\"center\">"), text(data_.RelationLine), put("</div>");
    if (!data_.RectificationNotes.empty()) {
      put("<div class=\"center small muted\">"), text(data_.RectificationNotes), put("</div>");
    }
  }

  void lineTable(const std::vector<Line>& rows, const Section& s) {
    put("<table><thead class=\"head--"), put(s.Head), put("\"><tr><th>"), text(data_.ColDescription), put("</th>");
    if (s.Price) put("<th class=\"right\">"), text(data_.ColPrice), put("</th>");
    if (s.Units) put("<th class=\"right\">"), text(data_.ColUnits), put("</th>");
    put("<th class=\"right\">"), text(data_.ColTotal), put("</th>");
    put(s.Zebra ? "</tr></thead><tbody class=\"zebra\">" : "</tr></thead><tbody>");
    for (const Line& l : rows) {
      put("<tr><td><bdi>"), text(l.Description), put("</bdi>");
      if (!l.Note.empty()) put("<div class=\"note\"><bdi>"), text(l.Note), put("</bdi></div>");
      put("</td>");
      if (s.Price) put("<td class=\"right\">"), text(l.Price), put("</td>");
      if (s.Units) put("<td class=\"right\">"), text(l.Quantity), put("</td>");
      put("<td class=\"right\">"), text(l.Total), put("</td></tr>");
    }
    put("</tbody></table>");
  }

  void lines(const Section& s) {
    lineTable(data_.Lines, s);
    if (data_.Advances.empty()) return;
    put("<table><thead class=\"head--line\"><tr><th>"), text(data_.AdvancesLabel);
    put("</th><th class=\"right\"></th></tr></thead><tbody>");
    for (const Line& a : data_.Advances) {
      put("<tr><td><bdi>"), text(a.Description), put("</bdi></td><td class=\"right\">"), text(a.Total);
      put("</td></tr>");
    }
    put("</tbody></table>");
  }

  void detail() {
    if (data_.Detail.empty() || !doc_.showsDetail()) return;
    put("<div class=\"band\"><div class=\"detailHead\">"), text(data_.DetailLabel), put(" — "), text(data_.Number);
    put("</div></div>");
    for (const Section& s : doc_.Sections) {
      if (s.Kind != "lines") continue;
      put("<div class=\"band\">"), lineTable(data_.Detail, s), put("</div>");
    }
  }

  void amountRow(std::string_view cls, std::string_view label, std::string_view value) {
    put("<tr class=\""), put(cls), put("\"><td>"), text(label), put("</td><td class=\"right\">"), text(value);
    put("</td></tr>");
  }

  void totals(const Section& s) {
    put("<div class=\"amounts amounts--"), put(s.Style), put("\"><table><tbody>");
    if (!data_.TaxRows.empty()) amountRow("", data_.BaseLabel, data_.Base);
    for (const TaxRow& t : data_.TaxRows) amountRow("", t.Label, t.Amount);
    if (data_.HasRetention) amountRow("", data_.RetentionLabel, "-" + data_.Retention);
    amountRow("decisive", data_.TotalLabel, data_.Total);
    put("</tbody></table></div>");
  }

  void payments(const Section& s) {
    if (data_.Payments.empty()) return;
    put("<div class=\"amounts amounts--"), put(s.Style), put("\"><table><tbody>");
    amountRow("head", data_.MethodLabel, "");
    for (const PaymentRow& p : data_.Payments) amountRow("", p.Method, p.Amount);
    if (data_.HasPending) amountRow("decisive", data_.PendingLabel, data_.Pending);
    put("</tbody></table></div>");
  }

  void notes() {
    if (!data_.Notes.empty()) put("<div class=\"center\">"), text(data_.Notes), put("</div>");
  }

  void paragraph(const Section& s) {
    put("<div class=\""), put(s.Align);
    if (s.TextSize == "sm") put(" small");
    if (s.Tone == "muted") put(" muted");
    put("\">"), text(s.Text.Get(lang_, doc_.Lang)), put("</div>");
  }

  void footer(const Section& s) {
    put(s.Rule ? "<div class=\"foot foot--rule\">" : "<div class=\"foot\">");
    if (!data_.FooterText.empty()) put("<div>"), text(data_.FooterText), put("</div>");
    if (s.PageNumbers) put("<div>"), text(data_.PageText), put("</div>");
    put("</div>");
  }

  const Document& doc_;
  const Data& data_;
  std::string_view lang_;
  double base_;  // pixels
  std::string_view ink_;
  std::string out_;
};

}  // namespace

std::string HTML(const Document& doc, const Data& data, std::string_view lang) {
  return htmlRenderer(doc, data, lang).render();
}

}  // namespace pkg::docrender
