// Decoding catalog.xml into the records, as Go's XML decoder fills tagged
// structs: children and attributes by local name, unknown ones ignored, an
// enum's character data concatenated, ints and bools converted after
// trimming white space.
#include <charconv>
#include <limits>

#include "pkg/uicatalog/catalog.h"
#include "pkg/uicatalog/validate.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/unicode.h"
#include "vesk/text/utf8.h"
#include "vesk/xmlread/reader.h"

namespace pkg::uicatalog {

namespace {

using vesk::xmlread::Element;

std::string_view trimSpace(std::string_view s) {
  while (!s.empty()) {
    auto d = vesk::text::utf8::DecodeRune(s);
    if (!vesk::text::IsSpace(d.rune)) break;
    s.remove_prefix(static_cast<size_t>(d.size));
  }
  while (!s.empty()) {
    auto d = vesk::text::utf8::DecodeLastRune(s);
    if (!vesk::text::IsSpace(d.rune)) break;
    s.remove_suffix(static_cast<size_t>(d.size));
  }
  return s;
}

// A conversion failure, carrying strconv's text.
struct Bad {
  std::string msg;
};

std::optional<Bad> readInt(std::string_view src, int64_t& out) {
  if (src.empty()) {
    out = 0;
    return std::nullopt;
  }
  std::string_view s = trimSpace(src);
  std::string_view digits = s;
  bool neg = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    neg = digits[0] == '-';
    digits.remove_prefix(1);
  }
  auto bad = [&](std::string_view why) {
    return Bad{vesk::text::Sprintf("strconv.ParseInt: parsing %q: %s", s, why)};
  };
  if (digits.empty()) return bad("invalid syntax");
  uint64_t v = 0;
  bool over = false;
  for (char c : digits) {
    if (c < '0' || c > '9') return bad("invalid syntax");
    if (v > (std::numeric_limits<uint64_t>::max() - 9) / 10) over = true;
    if (!over) v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  const uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (over || v > limit) return bad("value out of range");
  out = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return std::nullopt;
}

std::optional<Bad> readBool(std::string_view src, bool& out) {
  if (src.empty()) {
    out = false;
    return std::nullopt;
  }
  std::string_view s = trimSpace(src);
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (s == t) {
      out = true;
      return std::nullopt;
    }
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (s == f) {
      out = false;
      return std::nullopt;
    }
  }
  return Bad{vesk::text::Sprintf("strconv.ParseBool: parsing %q: invalid syntax", s)};
}

class Decoder {
 public:
  std::optional<Bad> bad;

  void text(Element e, std::string_view name, std::string& out) {
    if (auto v = e.Attr(name)) out = std::string(*v);
  }
  void flag(Element e, std::string_view name, bool& out) {
    auto v = e.Attr(name);
    if (!v || bad) return;
    bad = readBool(*v, out);
  }

  void arg(Element e, Arg& a) {
    text(e, "name", a.Name);
    text(e, "type", a.Type);
    text(e, "doc", a.Doc);
    flag(e, "status", a.Status);
    for (Element c : e.Children()) {
      if (c.Local() == "arg") arg(c, a.Args.emplace_back());
    }
  }

  // Fills m from e; attributes that e lacks keep their value, so a second
  // <new> adds to the first as the decoder would.
  void method(Element e, Method& m) {
    text(e, "name", m.Name);
    text(e, "doc", m.Doc);
    text(e, "returns", m.Returns);
    text(e, "item", m.Item);
    text(e, "loads", m.Loads);
    text(e, "keeps", m.Keeps);
    for (Element c : e.Children()) {
      if (c.Local() == "arg") arg(c, m.Args.emplace_back());
    }
  }

  void field(Element e, Field& f) {
    text(e, "name", f.Name);
    text(e, "type", f.Type);
    text(e, "doc", f.Doc);
    text(e, "default", f.Default);
  }

  void prop(Element e, Prop& p) {
    text(e, "name", p.Name);
    text(e, "type", p.Type);
    text(e, "default", p.Default);
    text(e, "doc", p.Doc);
    flag(e, "words", p.Words);
  }

  void catalog(Element root, Catalog& c) {
    if (auto v = root.Attr("version")) {
      if (auto b = readInt(*v, c.Version)) bad = std::move(b);
    }
    for (Element e : root.Children()) {
      if (bad) return;
      std::string_view kind = e.Local();
      if (kind == "enum") {
        auto& x = c.Enums.emplace_back();
        text(e, "name", x.Name);
        text(e, "doc", x.Doc);
        flag(e, "alpha", x.Alpha);
        x.Text = e.Text();
      } else if (kind == "alias") {
        auto& x = c.Aliases.emplace_back();
        text(e, "name", x.Name);
        text(e, "type", x.Type);
        text(e, "doc", x.Doc);
      } else if (kind == "struct") {
        auto& x = c.Structs.emplace_back();
        text(e, "name", x.Name);
        text(e, "doc", x.Doc);
        for (Element f : e.Children()) {
          if (f.Local() == "field") field(f, x.Fields.emplace_back());
        }
      } else if (kind == "type") {
        auto& x = c.Types.emplace_back();
        text(e, "name", x.Name);
        text(e, "doc", x.Doc);
        for (Element m : e.Children()) {
          std::string_view k = m.Local();
          if (k == "field") {
            field(m, x.Fields.emplace_back());
          } else if (k == "method") {
            method(m, x.Methods.emplace_back());
          } else if (k == "new") {
            if (!x.New) x.New.emplace();
            method(m, *x.New);
          }
        }
      } else if (kind == "widget") {
        auto& x = c.Widgets.emplace_back();
        text(e, "name", x.Name);
        text(e, "doc", x.Doc);
        flag(e, "abstract", x.Abstract);
        text(e, "children", x.Children);
        for (Element m : e.Children()) {
          std::string_view k = m.Local();
          if (k == "prop") {
            prop(m, x.Props.emplace_back());
          } else if (k == "event") {
            method(m, x.Events.emplace_back());
          } else if (k == "method") {
            method(m, x.Methods.emplace_back());
          }
        }
      } else if (kind == "object") {
        auto& x = c.Objects.emplace_back();
        text(e, "name", x.Name);
        text(e, "doc", x.Doc);
        flag(e, "engine", x.Engine);
        for (Element m : e.Children()) {
          std::string_view k = m.Local();
          if (k == "prop") {
            prop(m, x.Props.emplace_back());
          } else if (k == "method") {
            method(m, x.Methods.emplace_back());
          } else if (k == "event") {
            method(m, x.Events.emplace_back());
          }
        }
      } else if (kind == "entry") {
        method(e, c.Entries.emplace_back());
      }
    }
  }
};

vesk::Error notXML(std::string_view msg) {
  return vesk::errorx::New("the catalog is not valid XML: " + std::string(msg));
}

// Splits at runs of the White_Space code points.
std::vector<std::string> splitFields(std::string_view s) {
  std::vector<std::string> out;
  size_t start = std::string_view::npos;
  size_t i = 0;
  while (i < s.size()) {
    auto d = vesk::text::utf8::DecodeRune(s.substr(i));
    size_t n = static_cast<size_t>(d.size);
    if (vesk::text::IsSpace(d.rune)) {
      if (start != std::string_view::npos) out.emplace_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += n;
  }
  if (start != std::string_view::npos) out.emplace_back(s.substr(start));
  return out;
}

}  // namespace

TypeExpr ParseType(std::string_view t) {
  TypeExpr x;
  if (t.ends_with('?')) {
    t.remove_suffix(1);
    x.Optional = true;
  }
  if (t.ends_with("[]")) {
    t.remove_suffix(2);
    x.List = true;
  }
  x.Base = t;
  return x;
}

Result<Catalog> Parse(std::string_view data) {
  auto doc = vesk::xmlread::Read(data, {.keepWhitespace = true});
  if (doc->Err()) return std::unexpected(notXML(doc->Err().Text()));
  Element root = doc->Root();
  if (!root) return std::unexpected(notXML("EOF"));

  Catalog c;
  Decoder d;
  d.catalog(root, c);
  if (d.bad) return std::unexpected(notXML(d.bad->msg));

  for (auto& e : c.Enums) e.Values = splitFields(e.Text);
  if (auto err = validate(c)) return std::unexpected(std::move(err));
  return c;
}

}  // namespace pkg::uicatalog
