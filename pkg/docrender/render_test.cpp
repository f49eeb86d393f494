#include <gtest/gtest.h>

#include "pkg/docrender/docrender.h"
#include "pkg/docrender/fixture_test_util.h"
#include "pkg/docrender/markup_check_test_util.h"

namespace pkg::docrender {
namespace {

using testutil::Invoice;

Document design(std::string_view body, std::string_view attrs = "") {
  auto d = Parse("<document" + std::string(attrs) + ">" + std::string(body) + "</document>");
  EXPECT_TRUE(d) << d.error().Text();
  return d ? *d : Document{};
}

bool has(const std::string& out, std::string_view piece) { return out.find(piece) != std::string::npos; }

size_t count(const std::string& out, std::string_view piece) {
  size_t n = 0;
  for (size_t p = out.find(piece); p != std::string::npos; p = out.find(piece, p + 1)) n++;
  return n;
}

TEST(HTML, SizesInPixels) {
  struct Row {
    std::string_view size, b, rowGap, sheetGap, lg, xl, small, decisive, foot, detailHead;
  };
  const Row rows[] = {
      {"large", "13.34", "29.4", "32.0", "29.36", "40.03", "11.34", "14.68", "10.68", "20.02"},
      {"normal", "12.01", "26.4", "28.8", "26.42", "36.03", "10.21", "13.21", "9.61", "18.02"},
      {"compact", "10.68", "23.5", "25.6", "23.49", "32.03", "9.07", "11.74", "8.54", "16.01"},
  };
  for (const Row& r : rows) {
    const std::string h = HTML(design("<parties/><lines/><totals/>", " size=\"" + std::string(r.size) + "\""), {}, "en");
    auto px = [](std::string_view v) { return std::string(v) + "px"; };
    EXPECT_TRUE(has(h, "\tfont-size: " + px(r.b) + ";\n")) << r.size;
    EXPECT_TRUE(has(h, ".row { display: flex; flex-direction: row; gap: " + px(r.rowGap) + "; }")) << r.size;
    EXPECT_TRUE(has(h, "\tgap: " + px(r.sheetGap) + ";\n")) << r.size;
    EXPECT_TRUE(has(h, ".title--lg { font-size: " + px(r.lg) + "; }")) << r.size;
    EXPECT_TRUE(has(h, ".title--xl { font-size: " + px(r.xl) + "; }")) << r.size;
    EXPECT_TRUE(has(h, ".small { font-size: " + px(r.small) + "; }")) << r.size;
    EXPECT_TRUE(has(h, ".amounts .decisive td { font-weight: 700; font-size: " + px(r.decisive) + "; }")) << r.size;
    EXPECT_TRUE(has(h, ".foot { font-size: " + px(r.foot) + ";")) << r.size;
    EXPECT_TRUE(has(h, "font-size: " + px(r.detailHead) + "; margin-top: ")) << r.size;
  }
}

TEST(HTML, WholeFragmentOfASmallInvoice) {
  Data d = Invoice(1, 1, 1);
  d.Logo = "AAAA";
  d.Notes = "a < b";
  const std::string h = HTML(*Parse(*Design("impact")), d, "en");
  const std::string body = h.substr(h.find("</style><div"));
  EXPECT_EQ(body,
            "</style><div class=\"sheet\">"
            "<div class=\"band\"><div class=\"center\"><div class=\"logoBox logoBox--center\" "
            "style=\"justify-content:center\"><img class=\"logo\" src=\"data:image;base64,AAAA\"/></div>"
            "<div class=\"title title--xl\">Invoice</div><div class=\"issuer\"><div>Tallers Serra SL</div>"
            "<div>Carrer Major 12</div><div>08001 Barcelona</div></div></div></div>"
            "<div class=\"band\"><div class=\"row\"><div class=\"grow\"><div class=\"details\">"
            "<div class=\"row\"><div class=\"label\">Number</div><div>F-2026-0042</div></div>"
            "<div class=\"row\"><div class=\"label\">Date</div><div>2026-10-30</div></div>"
            "<div class=\"row\"><div class=\"label\">Due</div><div>2026-11-30</div></div></div></div>"
            "<div class=\"grow\"><div class=\"party party--accent\"><div class=\"partyLabel\">Customer</div>"
            "<div class=\"\"><div>Ann Smith &amp; Co</div><div>5 High Street</div><div>Leeds</div></div></div></div></div>"
            "<div class=\"center\">Order &lt;A-17&gt;</div><div class=\"center small muted\">Replaces F-2026-0040</div></div>"
            "<div class=\"band\"><table><thead class=\"head--filled\"><tr><th>Description</th><th class=\"right\">Price</th>"
            "<th class=\"right\">Qty</th><th class=\"right\">Total</th></tr></thead><tbody class=\"zebra\">"
            "<tr><td><bdi>Item 1 — hours of work</bdi></td><td class=\"right\">12.50</td><td class=\"right\">2</td>"
            "<td class=\"right\">24.50</td></tr></tbody></table>"
            "<table><thead class=\"head--line\"><tr><th>Advances</th><th class=\"right\"></th></tr></thead><tbody>"
            "<tr><td><bdi>Deposit</bdi></td><td class=\"right\">100.00</td></tr></tbody></table></div>"
            "<div class=\"band\"><div class=\"amounts amounts--box\"><table><tbody>"
            "<tr class=\"\"><td>Base</td><td class=\"right\">1000.00</td></tr>"
            "<tr class=\"\"><td>VAT 21%</td><td class=\"right\">210.00</td></tr>"
            "<tr class=\"\"><td>Retention 15%</td><td class=\"right\">-150.00</td></tr>"
            "<tr class=\"decisive\"><td>Total</td><td class=\"right\">1060.00</td></tr></tbody></table></div></div>"
            "<div class=\"band\"><div class=\"amounts amounts--box\"><table><tbody>"
            "<tr class=\"head\"><td>Payments</td><td class=\"right\"></td></tr>"
            "<tr class=\"\"><td>Card</td><td class=\"right\">500.00</td></tr>"
            "<tr class=\"decisive\"><td>Pending</td><td class=\"right\">60.00</td></tr></tbody></table></div></div>"
            "<div class=\"band\"><div class=\"center\">a &lt; b</div></div>"
            "<div class=\"band\"><div class=\"detailHead\">Detail — F-2026-0042</div></div>"
            "<div class=\"band\"><table><thead class=\"head--filled\"><tr><th>Description</th><th class=\"right\">Price</th>"
            "<th class=\"right\">Qty</th><th class=\"right\">Total</th></tr></thead><tbody class=\"zebra\">"
            "<tr><td><bdi>Visit</bdi></td><td class=\"right\">1.00</td><td class=\"right\">1</td>"
            "<td class=\"right\">1.00</td></tr></tbody></table></div>"
            "<div class=\"band band--foot\"><div class=\"foot foot--rule\"><div>Tallers Serra SL · VAT ES-B12345678</div>"
            "<div>Page {page} of {pages}</div></div></div></div>");
  EXPECT_TRUE(h.starts_with("<style>\n:host { all: initial; }\n"));
  EXPECT_TRUE(has(h, ".party--accent { background: #be123c; color: #ffffff;"));
}

TEST(HTML, Variants) {
  const Data d = Invoice(2);
  EXPECT_TRUE(has(HTML(design("<parties/><lines/><totals/>"), d, "he"), "<div class=\"sheet\" dir=\"rtl\">"));
  for (std::string_view lang : {"fr", "de", ""}) {
    const std::string h = HTML(design(R"(<parties/><lines/><totals/><paragraph><text><de>Hallo</de><en>Hi</en></text></paragraph>)"),
                               d, lang);
    EXPECT_TRUE(has(h, "<div class=\"sheet\">")) << lang;
    EXPECT_TRUE(has(h, lang == "de" ? "<div class=\"left\">Hallo</div>" : "<div class=\"left\">Hi</div>")) << lang;
  }
  EXPECT_FALSE(has(HTML(design(R"(<header title="none"/><parties/><lines/><totals/>)"), d, "en"), "class=\"title"));
  Data noTitle = d;
  noTitle.Title.clear();
  EXPECT_TRUE(has(HTML(design("<header/><parties/><lines/><totals/>"), noTitle, "en"),
                  "<div class=\"title title--lg\"></div>"));
  EXPECT_TRUE(has(HTML(design(R"(<header/><parties/><lines/><totals/>)"), d, "en"),
                  "<div class=\"logoBox logoBox--right\" style=\"justify-content:flex-end\"><img"));
  EXPECT_TRUE(has(HTML(design(R"(<header layout="logoLeft"/><parties/><lines/><totals/>)"), d, "en"),
                  "<div class=\"logoBox\"><img"));
  EXPECT_TRUE(has(HTML(design(R"(<header layout="bar"/><parties/><lines/><totals/>)"), d, "en"),
                  "<div class=\"logoBox\"><img class=\"logo\" src=\"data:image;base64,iVBOR"));
  Data plain = d;
  plain.TaxRows.clear();
  plain.HasRetention = false;
  plain.Payments.clear();
  plain.CustomerInfo.clear();
  const std::string h = HTML(design("<parties/><lines/><totals/><payments/>"), plain, "en");
  EXPECT_TRUE(has(h, "<div class=\"amounts amounts--plain\"><table><tbody><tr class=\"decisive\"><td>Total"));
  EXPECT_TRUE(has(h, "<div class=\"band\"></div>"));  // the payments band, empty
  EXPECT_FALSE(has(h, "class=\"party"));
  // No footer: the detail follows the last band; detail false: none at all.
  EXPECT_TRUE(h.ends_with("<td class=\"right\">1.00</td></tr></tbody></table></div></div>"));
  EXPECT_FALSE(has(HTML(design(R"(<parties/><lines detail="false"/><totals/>)"), d, "en"), "detailHead\">"));
  Data script = d;
  script.Logo = "\"><script>alert(1)</script>";
  EXPECT_FALSE(has(HTML(design("<header/><parties/><lines/><totals/>"), script, "en"), "<script>"));
}

TEST(Lower, SizesInPoints) {
  struct Row {
    std::string_view size, b, gap, lineHeight, lg, lgLine, xl, xlLine, small, pad, decisive, foot, footLine, head,
        margin;
  };
  const Row rows[] = {
      {"large", "10.0", "24.0", "14.5", "22.0", "25.3", "30.0", "34.5", "8.5", "5.0", "11.0", "8.0", "12.0", "15.0", "20.0"},
      {"normal", "9.0", "21.6", "13.0", "19.8", "22.8", "27.0", "31.0", "7.6", "4.5", "9.9", "7.2", "10.8", "13.5", "18.0"},
      {"compact", "8.0", "19.2", "11.6", "17.6", "20.2", "24.0", "27.6", "6.8", "4.0", "8.8", "6.4", "9.6", "12.0", "16.0"},
  };
  const Data d = Invoice(3);
  for (const Row& r : rows) {
    for (std::string_view title : {"lg", "xl"}) {
      const std::string m = Lower(
          design("<header title=\"" + std::string(title) + "\"/><parties/><lines/><totals/><footer/>",
                 " size=\"" + std::string(r.size) + "\""),
          d, "en");
      const std::string s(r.size);
      EXPECT_TRUE(m.starts_with("<document fontSize=\"" + std::string(r.b) + "\" color=\"#1f2937\">\n")) << s;
      EXPECT_TRUE(has(m, "<page padding=\"44 40 80 40\" gap=\"" + std::string(r.gap) + "\" lineHeight=\"" +
                             std::string(r.lineHeight) + "\">\n"))
          << s;
      const bool xl = title == "xl";
      EXPECT_TRUE(has(m, "<div fontSize=\"" + std::string(xl ? r.xl : r.lg) + "\" lineHeight=\"" +
                             std::string(xl ? r.xlLine : r.lgLine) + "\" bold=\"1\" color=\"#1f2937\">Invoice</div>\n"))
          << s << " " << title;
      EXPECT_TRUE(has(m, "<carryHeader fontSize=\"" + std::string(r.small) + "\"")) << s;
      EXPECT_TRUE(has(m, "<table cellPadding=\"" + std::string(r.pad) + "\"")) << s;
      EXPECT_TRUE(has(m, "borderTop=\"solid 1 #9ca3af\" fontSize=\"" + std::string(r.decisive) + "\"><cell>Total")) << s;
      EXPECT_TRUE(has(m, "<footer fontSize=\"" + std::string(r.foot) + "\" lineHeight=\"" + std::string(r.footLine) +
                             "\" padding=\"12 0\" color=\"#6b7280\">"))
          << s;
      EXPECT_TRUE(has(m, "<div fontSize=\"" + std::string(r.head) + "\" bold=\"1\" color=\"#1f2937\" marginTop=\"" +
                             std::string(r.margin) + "\">Detail — F-2026-0042</div>\n"))
          << s;
    }
  }
}

TEST(Lower, Variants) {
  const Data d = Invoice(2);
  EXPECT_TRUE(Lower(design("<parties/><lines/><totals/>"), d, "he").starts_with("<document dir=\"rtl\" fontSize="));
  Data noTitle = d;
  noTitle.Title.clear();
  noTitle.Logo.clear();
  noTitle.IssuerInfo = "A\nB\nC";
  const std::string none = Lower(design(R"(<header title="none"/><parties/><lines/><totals/>)"), d, "en");
  EXPECT_FALSE(has(none, "bold=\"1\" color=\"#1f2937\">Invoice"));
  const std::string left = Lower(design(R"(<header layout="logoLeft"/><parties/><lines/><totals/>)"), noTitle, "en");
  EXPECT_TRUE(has(left, "<div direction=\"row\" gap=\"20\">\n<div width=\"150\"></div>\n<div align=\"right\" gap=\"6\">\n"
                        "<div >A&#xA;B&#xA;C</div>\n</div></div>\n"));
  const std::string bar = Lower(design(R"(<header layout="bar"/><parties/><lines/><totals/>)"), noTitle, "en");
  EXPECT_TRUE(has(bar, "<div gap=\"12\">\n<div direction=\"row\" backgroundColor=\"#1f2937\" padding=\"14 16\" color=\"#ffffff\">\n"));
  struct Widths {
    std::string_view attrs, width;
  };
  for (const Widths& w : {Widths{R"(price="false")", "365"}, Widths{R"(price="false" units="false")", "425"},
                          Widths{R"(units="false")", "345"}, Widths{"", "285"}}) {
    const std::string m = Lower(design("<parties/><lines " + std::string(w.attrs) + "/><totals/>"), d, "en");
    EXPECT_TRUE(has(m, "<column width=\"" + std::string(w.width) + "\">Description</column>\n")) << w.attrs;
    EXPECT_EQ(count(m, "carry=\"1\">Total</column>"), 2u) << w.attrs;  // lines and detail
  }
  Data noted = d;
  noted.Lines[0].Note = "Oct";
  const std::string n = Lower(design("<parties/><lines/><totals/>"), noted, "en");
  EXPECT_TRUE(has(n, "<cell><div direction=\"column\" gap=\"1\"><div dir=\"auto\">Item 1 — hours of work</div>\n"
                     "<div dir=\"auto\" fontSize=\"7.6\" color=\"#6b7280\">Oct</div></div></cell>\n"));
  EXPECT_TRUE(has(n, "<cell dir=\"auto\">Item 2 — hours of work</cell>\n"));
  const std::string box = Lower(design(R"(<parties/><lines/><totals style="box"/>)"), d, "en");
  EXPECT_TRUE(has(box, "<div align=\"right\" keepWithPrevious=\"1\">\n<div backgroundColor=\"#f3f4f6\" padding=\"8 10\" "
                       "borderRadius=\"6\" width=\"240\">\n<table width=\"220\" cellPadding=\"4.5\">\n"));
  EXPECT_TRUE(has(box, "</table>\n</div>\n</div>\n"));
  const std::string accent = Lower(design(R"(<parties/><lines/><totals style="accent"/>)"), d, "en");
  EXPECT_TRUE(has(accent, "<div align=\"right\" keepWithPrevious=\"1\">\n<table width=\"240\" cellPadding=\"4.5\">\n"));
  EXPECT_TRUE(has(accent, "<row bold=\"1\" backgroundColor=\"#1f2937\" color=\"#ffffff\" fontSize=\"9.9\"><cell>Total"));
  Data quiet = d;
  quiet.HasPending = false;
  const std::string pays = Lower(design("<parties/><lines/><totals/><payments/>"), quiet, "en");
  EXPECT_TRUE(has(pays, "<row ><cell>Card</cell><cell align=\"right\">500.00</cell></row>\n</table>\n</div>\n"));
  quiet.Payments.clear();
  EXPECT_FALSE(has(Lower(design("<parties/><lines/><totals/><payments/>"), quiet, "en"), "Payments"));
  Data empty = d;
  empty.Notes.clear();
  const std::string p = Lower(design(R"(<parties/><lines/><totals/><notes/><paragraph size="sm" tone="muted"><text><en></en></text></paragraph>)"),
                              empty, "en");
  EXPECT_FALSE(has(p, "align=\"center\">Thank"));
  EXPECT_FALSE(has(p, "align=\"left\""));
  EXPECT_FALSE(has(p, "<footer"));
  EXPECT_FALSE(has(p, "{page}"));
  const std::string para = Lower(design(R"(<parties/><lines/><totals/><paragraph align="right" size="sm" tone="muted"><text><en>Hi</en></text></paragraph>)"),
                                 d, "en");
  EXPECT_TRUE(has(para, "<div align=\"right\" fontSize=\"7.6\" lineHeight=\"11.2\" color=\"#6b7280\">Hi</div>\n"));
  Data script = d;
  script.Logo = "\"/><image data=\"x";
  EXPECT_FALSE(has(Lower(design("<header/><parties/><lines/><totals/>"), script, "en"), "<image data=\"x"));
}

// Every shipped design, and every choice of every section, over a long
// invoice gives markup in the engine's vocabulary.
TEST(Lower, MarkupKeepsToTheVocabulary) {
  const Data d = Invoice(60);
  testutil::MarkupChecker check;
  const std::vector<std::string> names = *DesignNames();
  for (const std::string& n : names) {
    const std::string m = Lower(*Parse(*Design(n)), d, "en");
    EXPECT_EQ(check.Check(m), "") << n;
    EXPECT_EQ(count(m, "<row>\n"), 61u) << n;  // 60 lines and the detail
  }
  for (std::string_view header : {"logoRight", "logoLeft", "logoTop", "bar"}) {
    for (std::string_view parties : {"customerRight", "customerLeft", "stacked"}) {
      for (std::string_view box : {"none", "muted", "outline", "accent"}) {
        for (std::string_view style : {"plain", "box", "accent"}) {
          const std::string src = "<header layout=\"" + std::string(header) + "\"/><parties layout=\"" +
                                  std::string(parties) + "\" customerBox=\"" + std::string(box) +
                                  "\"/><lines head=\"" + std::string(style == "box" ? "filled" : style == "plain" ? "line" : "accent") +
                                  "\"/><totals style=\"" + std::string(style) + "\"/><payments style=\"" +
                                  std::string(style) + "\"/><notes/><footer rule=\"true\"/>"
                                  "<paragraph size=\"sm\" tone=\"muted\"><text><en>P</en></text></paragraph>";
          Data v = d;
          v.Logo = header == "bar" ? "" : v.Logo;
          EXPECT_EQ(check.Check(Lower(design(src), v, "he")), "") << src;
        }
      }
    }
  }
  EXPECT_NE(check.Check("<document><div/></document>"), "");
  EXPECT_NE(check.Check("<document><page><table><columns><column/></columns><row/></table></page></document>"), "");
  EXPECT_NE(check.Check("<document><page><div color=\"red\"/></page></document>"), "");
}

}  // namespace
}  // namespace pkg::docrender
