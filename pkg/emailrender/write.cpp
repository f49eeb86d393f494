#include "pkg/emailrender/document.h"

namespace pkg::emailrender {

namespace {

class Writer {
 public:
  std::string out;

  void document(const Document& d) {
    out += "<document";
    attr("lang", d.Lang);
    out += ">\n";
    wrapped("subject", d.Subject, 1);
    wrapped("preview", d.Preview, 1);
    for (const Section& s : d.Sections) section(s);
    out += "</document>";
  }

 private:
  void indent(int depth) { out.append(static_cast<size_t>(depth), '\t'); }

  void attr(std::string_view name, std::string_view value) {
    if (value.empty()) return;
    out += ' ';
    out += name;
    out += "=\"";
    for (char c : value) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
      }
    }
    out += '"';
  }
  void flag(std::string_view name, bool on) {
    if (on) attr(name, "true");
  }

  void boxAttrs(const BoxStyle& s) {
    attr("background", s.Background);
    flag("border", s.Border);
    attr("radius", s.Radius);
    attr("padding", s.Padding);
    attr("align", s.Align);
  }

  void section(const Section& s) {
    indent(1);
    out += "<section";
    attr("id", s.ID);
    boxAttrs(s.Style);
    flag("bleed", s.Bleed);
    attr("spaceBelow", s.SpaceBelow);
    out += ">\n";
    if (s.Columns.size() == 1 && s.Columns[0].Width == 0 && s.Columns[0].Style.Empty()) {
      for (const Block& b : s.Columns[0].Blocks) block(b, 2);
    } else {
      for (const Column& c : s.Columns) {
        indent(2);
        out += "<column";
        if (c.Width > 0) attr("width", std::to_string(c.Width));
        boxAttrs(c.Style);
        out += ">\n";
        for (const Block& b : c.Blocks) block(b, 3);
        indent(2);
        out += "</column>\n";
      }
    }
    indent(1);
    out += "</section>\n";
  }

  void block(const Block& b, int d) {
    indent(d);
    out += '<';
    out += b.Type;
    attr("id", b.ID);
    attr("src", b.Image);
    attr("url", b.URL);
    attr("source", b.Source);
    attr("value", b.Value);
    attr("size", b.Size);
    attr("align", b.Align);
    attr("tone", b.Tone);
    flag("fullWidth", b.FullWidth);
    attr("spaceBelow", b.SpaceBelow);
    if (b.Text.Empty() && b.Alt.Empty() && b.Items.empty()) {
      out += "/>\n";
      return;
    }
    out += ">\n";
    text(b.Text, d + 1);
    wrapped("alt", b.Alt, d + 1);
    for (const Item& it : b.Items) item(it, d + 1);
    indent(d);
    out += "</";
    out += b.Type;
    out += ">\n";
  }

  void item(const Item& it, int e) {
    indent(e);
    out += "<item";
    attr("value", it.Value);
    attr("align", it.Align);
    if (it.Label.Empty()) {
      out += "/>\n";
      return;
    }
    out += ">\n";
    text(it.Label, e + 1);
    indent(e);
    out += "</item>\n";
  }

  void wrapped(std::string_view name, const Text& t, int d) {
    if (t.Empty()) return;
    indent(d);
    out += '<';
    out += name;
    out += ">\n";
    text(t, d + 1);
    indent(d);
    out += "</";
    out += name;
    out += ">\n";
  }

  void text(const Text& t, int d) {
    if (t.Empty()) return;
    indent(d);
    out += "<text>\n";
    for (const auto& [lang, value] : t.values) {
      if (value.empty()) continue;
      indent(d + 1);
      out += '<' + lang + '>';
      out += value;
      out += "</" + lang + ">\n";
    }
    indent(d);
    out += "</text>\n";
  }
};

}  // namespace

std::string WriteDocument(const Document& doc) {
  Writer w;
  w.document(doc);
  return std::move(w.out);
}

}  // namespace pkg::emailrender
