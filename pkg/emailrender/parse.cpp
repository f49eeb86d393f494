#include <algorithm>

#include "pkg/emailrender/document.h"
#include "pkg/emailrender/parser.h"
#include "vesk/text/numfmt.h"
#include "vesk/text/unicode.h"

namespace pkg::emailrender {

using vesk::Result;
using vesk::xmlread::Element;
using vesk::xmlread::TextTokens;

namespace {

bool isBlankXML(std::string_view s) { return vesk::text::TrimSpace(s).empty(); }

bool isLanguageCode(std::string_view s) {
  return s.size() == 2 && s[0] >= 'a' && s[0] <= 'z' && s[1] >= 'a' && s[1] <= 'z';
}

// Attribute values of prose marks are escaped as the writer escapes them.
void appendAttrEscaped(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

}  // namespace

bool IsBlockKind(std::string_view kind) {
  return std::find(std::begin(kBlockKinds), std::end(kBlockKinds), kind) != std::end(kBlockKinds);
}
bool IsTextBlock(std::string_view k) {
  return k == "heading" || k == "paragraph" || k == "notice" || k == "pill" || k == "code" || k == "button" ||
         k == "link";
}
bool IsItemBlock(std::string_view k) { return k == "fields" || k == "list"; }
bool IsProseMark(std::string_view n) {
  return n == "b" || n == "strong" || n == "i" || n == "em" || n == "u" || n == "s" || n == "a" || n == "br" ||
         n == "p";
}

std::string_view Text::Get(std::string_view lang, std::string_view fallback) const {
  if (auto it = values.find(std::string(lang)); it != values.end() && !it->second.empty()) return it->second;
  if (auto it = values.find(std::string(fallback)); it != values.end()) return it->second;
  return {};
}

bool Text::Empty() const {
  return std::all_of(values.begin(), values.end(), [](const auto& kv) { return kv.second.empty(); });
}

bool BoxStyle::Empty() const { return Background.empty() && Radius.empty() && Padding.empty() && Align.empty() && !Border; }

// --- parser -----------------------------------------------------------------

std::string parser::mintID(std::string_view prefix) {
  auto it = minted_.find(prefix);
  if (it == minted_.end()) it = minted_.emplace(std::string(prefix), 0).first;
  return std::string(prefix) + std::to_string(++it->second);
}

Result<std::optional<Element>> parser::nextChild(std::string_view parent) {
  for (;;) {
    TextTokens::Token t = toks_.Next();
    switch (t.kind) {
      case TextTokens::Kind::Start: return t.element;
      case TextTokens::Kind::End: return std::nullopt;
      case TextTokens::Kind::Text:
        if (!isBlankXML(t.text)) return std::unexpected(errorf("<%s> holds loose text", parent));
        break;
      case TextTokens::Kind::Error:
      case TextTokens::Kind::Eof: {
        std::string msg = doc_->Err() ? doc_->Err().Text() : std::string("unexpected EOF");
        return std::unexpected(errorf("<%s>: %s", parent, msg));
      }
    }
  }
}

Result<void> parser::skip(std::string_view parent) {
  for (int depth = 0;;) {
    TextTokens::Token t = toks_.Next();
    if (t.kind == TextTokens::Kind::Start) depth++;
    if (t.kind == TextTokens::Kind::End && depth-- == 0) return {};
    if (t.kind == TextTokens::Kind::Error || t.kind == TextTokens::Kind::Eof) {
      std::string msg = doc_->Err() ? doc_->Err().Text() : std::string("unexpected EOF");
      return std::unexpected(errorf("<%s>: %s", parent, msg));
    }
  }
}

bool parser::boxAttr(BoxStyle& s, std::string_view name, std::string_view value) {
  if (name == "background") s.Background = value;
  else if (name == "border") s.Border = value == "true";
  else if (name == "radius") s.Radius = value;
  else if (name == "padding") s.Padding = value;
  else if (name == "align") s.Align = value;
  else return false;
  return true;
}

bool parser::blockAttr(Block& b, std::string_view name, std::string_view value) {
  if (name == "id") b.ID = value;
  else if (name == "src") b.Image = value;
  else if (name == "url") b.URL = value;
  else if (name == "source") b.Source = value;
  else if (name == "value") b.Value = value;
  else if (name == "size") b.Size = value;
  else if (name == "align") b.Align = value;
  else if (name == "tone") b.Tone = value;
  else if (name == "fullWidth") b.FullWidth = value == "true";
  else if (name == "spaceBelow") b.SpaceBelow = value;
  else return false;
  return true;
}

Result<Document> parser::document(Element e) {
  Document d;
  for (vesk::xmlread::Attr a : e.Attrs()) {
    if (a.Local() != "lang") return std::unexpected(errorf("unknown document attribute %q", a.Local()));
    d.Lang = a.Value();
  }
  for (;;) {
    std::optional<Element> c = VOK_TRY(nextChild("document"));
    if (!c) return d;
    const std::string_view n = c->Local();
    if (n == "subject") {
      d.Subject = VOK_TRY(wrappedText(*c));
    } else if (n == "preview") {
      d.Preview = VOK_TRY(wrappedText(*c));
    } else if (n == "section") {
      d.Sections.push_back(VOK_TRY(section(*c)));
    } else {
      return std::unexpected(errorf("a document holds <subject>, <preview> and <section> bands, not <%s>", n));
    }
  }
}

Result<Text> parser::wrappedText(Element e) {
  const std::string name(e.Local());
  std::optional<Element> c = VOK_TRY(nextChild(name));
  if (!c || c->Local() != "text") return std::unexpected(errorf("<%s> holds one <text>", name));
  Text t = VOK_TRY(textNode(*c));
  std::optional<Element> more = VOK_TRY(nextChild(name));
  if (more) return std::unexpected(errorf("<%s> holds one <text>, and then <%s>", name, more->Local()));
  return t;
}

Result<Section> parser::section(Element e) {
  Section s;
  for (vesk::xmlread::Attr a : e.Attrs()) {
    const std::string_view n = a.Local();
    if (n == "id") s.ID = a.Value();
    else if (n == "spaceBelow") s.SpaceBelow = a.Value();
    else if (n == "bleed") s.Bleed = a.Value() == "true";
    else if (!boxAttr(s.Style, n, a.Value())) return std::unexpected(errorf("unknown attribute %q", n));
  }
  if (s.ID.empty()) s.ID = mintID("section");
  bool loose = false, columns = false;
  Column implicit;
  for (;;) {
    std::optional<Element> c = VOK_TRY(nextChild("section"));
    if (!c) break;
    if (c->Local() == "column") {
      if (loose) return std::unexpected(errorf("section %q mixes loose blocks with <column>", s.ID));
      columns = true;
      s.Columns.push_back(VOK_TRY(column(*c)));
    } else {
      if (columns) return std::unexpected(errorf("section %q mixes loose blocks with <column>", s.ID));
      loose = true;
      implicit.Blocks.push_back(VOK_TRY(block(*c)));
    }
  }
  if (!columns) s.Columns.push_back(std::move(implicit));
  return s;
}

Result<Column> parser::column(Element e) {
  Column col;
  for (vesk::xmlread::Attr a : e.Attrs()) {
    const std::string_view n = a.Local();
    if (n == "width") {
      Result<int64_t> w = vesk::text::Atoi(a.Value());
      if (!w) return std::unexpected(errorf("a column's width is a percentage, got %q", a.Value()));
      col.Width = *w;
    } else if (!boxAttr(col.Style, n, a.Value())) {
      return std::unexpected(errorf("unknown attribute %q", n));
    }
  }
  for (;;) {
    std::optional<Element> c = VOK_TRY(nextChild("column"));
    if (!c) return col;
    col.Blocks.push_back(VOK_TRY(block(*c)));
  }
}

Result<Block> parser::block(Element e) {
  Block b;
  b.Type = e.Local();
  if (!IsBlockKind(b.Type)) {
    std::string kinds;
    for (std::string_view k : kBlockKinds) {
      if (!kinds.empty()) kinds += ", ";
      kinds += k;
    }
    return std::unexpected(errorf("unknown block <%s> — the blocks are: %s", b.Type, kinds));
  }
  for (vesk::xmlread::Attr a : e.Attrs()) {
    if (!blockAttr(b, a.Local(), a.Value())) {
      return std::unexpected(errorf("block <%s>: unknown attribute %q", b.Type, a.Local()));
    }
  }
  if (b.ID.empty()) b.ID = mintID(b.Type);
  for (;;) {
    std::optional<Element> c = VOK_TRY(nextChild(b.Type));
    if (!c) return b;
    const std::string_view n = c->Local();
    if (n == "alt") {
      if (b.Type != "image") return std::unexpected(errorf("block <%s> holds <alt>, which only a picture has", b.Type));
      b.Alt = VOK_TRY(wrappedText(*c));
    } else if (n == "item") {
      if (!IsItemBlock(b.Type)) {
        return std::unexpected(errorf("block <%s> holds <item>, which it does not render", b.Type));
      }
      b.Items.push_back(VOK_TRY(item(*c)));
    } else if (n == "text") {
      if (!IsTextBlock(b.Type)) {
        return std::unexpected(errorf("block <%s> holds text, which it does not render", b.Type));
      }
      b.Text = VOK_TRY(textNode(*c));
    } else {
      return std::unexpected(errorf("block <%s> holds <%s>, which is none of its parts", b.Type, n));
    }
  }
}

Result<Item> parser::item(Element e) {
  Item it;
  for (vesk::xmlread::Attr a : e.Attrs()) {
    const std::string_view n = a.Local();
    if (n == "value") it.Value = a.Value();
    else if (n == "align") it.Align = a.Value();
    else return std::unexpected(errorf("unknown item attribute %q", n));
  }
  for (;;) {
    std::optional<Element> c = VOK_TRY(nextChild("item"));
    if (!c) return it;
    if (c->Local() != "text") return std::unexpected(errorf("an item holds one <text>, not <%s>", c->Local()));
    it.Label = VOK_TRY(textNode(*c));
  }
}

Result<Text> parser::textNode(Element) {
  Text t;
  for (;;) {
    std::optional<Element> c = VOK_TRY(nextChild("text"));
    if (!c) return t;
    const std::string lang(c->Local());
    if (!isLanguageCode(lang)) {
      return std::unexpected(errorf("<text> holds one element per LANGUAGE (<es>, <en>); <%s> is not one", lang));
    }
    if (t.values.contains(lang)) return std::unexpected(errorf("<text> says %q twice", lang));
    t.values[lang] = VOK_TRY(prose(*c));
  }
}

Result<std::string> parser::prose(Element e) {
  const std::string lang(e.Local());
  std::string out;
  int depth = 0;
  for (;;) {
    TextTokens::Token t = toks_.Next();
    switch (t.kind) {
      case TextTokens::Kind::Text: {
        // Each run of white space becomes one blank; runs of plain bytes
        // are copied whole.
        const std::string_view x = t.text;
        for (size_t i = 0; i < x.size();) {
          const char c = x[i];
          if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            while (i < x.size() && (x[i] == ' ' || x[i] == '\t' || x[i] == '\r' || x[i] == '\n')) i++;
            out += ' ';
            continue;
          }
          if (c == '&' || c == '<' || c == '>') {
            out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : "&gt;";
            i++;
            continue;
          }
          size_t j = i + 1;
          while (j < x.size() && x[j] != ' ' && x[j] != '\t' && x[j] != '\r' && x[j] != '\n' && x[j] != '&' &&
                 x[j] != '<' && x[j] != '>') {
            j++;
          }
          out.append(x.data() + i, j - i);
          i = j;
        }
        break;
      }
      case TextTokens::Kind::Start: {
        const std::string_view name = t.element.Local();
        if (!IsProseMark(name)) {
          return std::unexpected(errorf("<%s> holds <%s>, which is not one of the marks prose may carry", lang, name));
        }
        depth++;
        if (name == "br") {
          out += "<br/>";
          break;
        }
        out += '<';
        out += name;
        for (vesk::xmlread::Attr a : t.element.Attrs()) {
          out += ' ';
          out += a.Local();
          out += "=\"";
          appendAttrEscaped(out, a.Value());
          out += '"';
        }
        out += '>';
        break;
      }
      case TextTokens::Kind::End:
        if (depth == 0) return std::string(vesk::text::TrimSpace(out));
        depth--;
        if (t.element.Local() != "br") {
          out += "</";
          out += t.element.Local();
          out += '>';
        }
        break;
      case TextTokens::Kind::Error:
      case TextTokens::Kind::Eof: {
        std::string msg = doc_->Err() ? doc_->Err().Text() : std::string("unexpected EOF");
        return std::unexpected(errorf("<%s>: %s", lang, msg));
      }
    }
  }
}

Result<Document> ParseDocument(std::string_view data) {
  auto doc = vesk::xmlread::Read(data, {.keepWhitespace = true, .rootOnly = true});
  parser p(*doc, "document");
  TextTokens::Token t = p.tokens().Next();
  if (t.kind == TextTokens::Kind::Error) {
    return std::unexpected(vesk::errorx::Errorf("email document: %w", doc->Err()));
  }
  if (t.kind != TextTokens::Kind::Start) {
    return std::unexpected(vesk::errorx::New("email document: no XML element here — a document is <document>…</document>"));
  }
  if (t.element.Local() != "document") {
    return std::unexpected(p.errorf("the root element is <%s>, expected <document>", t.element.Local()));
  }
  return p.document(t.element);
}

}  // namespace pkg::emailrender
