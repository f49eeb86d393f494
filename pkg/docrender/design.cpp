#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <span>

#include "pkg/docrender/designs.h"
#include "pkg/docrender/docrender.h"
#include "pkg/docrender/internal.h"
#include "vesk/text/escape.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/unicode.h"
#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/readonly.h"
#include "vesk/vfs/virtual.h"
#include "vesk/xmlread/reader.h"

namespace pkg::docrender {

using vesk::Result;

namespace {

// The shipped designs as the read-only folder "designs". The in-memory tree
// serves one caller at a time, so a lock covers every use of it.
struct shippedDesigns {
  shippedDesigns() {
    auto tree = vesk::vfs::NewVirtualFS();
    (void)tree->MkdirAll("/designs");
    for (size_t i = 0; i < detail::kDesignFileCount; i++) {
      (void)tree->Write("/" + std::string(detail::kDesignFiles[i].path), detail::kDesignFiles[i].text);
    }
    fs = vesk::vfs::NewReadOnlyFS(tree);
  }

  std::mutex mu;
  vesk::vfs::FSPtr fs;
};

shippedDesigns& shipped() {
  static shippedDesigns s;
  return s;
}

constexpr std::array<std::string_view, 5> kDesignOrder = {"classic", "minimal", "compact", "modern", "impact"};
constexpr std::array<std::string_view, 8> kKinds = {"header",   "parties", "lines",     "totals",
                                                    "payments", "notes",   "paragraph", "footer"};

// The element tree a design is read into before it is checked. Only the
// depth a design can use is kept: deeper elements count as children, which
// is all the checks ask of them.
struct node {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attrs;
  std::vector<node> children;
  std::string text;
};

constexpr int kKeptDepth = 4;  // document > paragraph > text > language

node readNode(vesk::xmlread::Element e, int depth) {
  node n;
  n.name = e.Local();
  for (vesk::xmlread::Attr a : e.Attrs()) n.attrs.emplace_back(a.Local(), a.Value());
  n.text = e.Text();
  for (vesk::xmlread::Element c : e.Children()) {
    if (depth + 1 < kKeptDepth) {
      n.children.push_back(readNode(c, depth + 1));
    } else {
      n.children.emplace_back().name = c.Local();
    }
  }
  return n;
}

template <class... A>
vesk::Error fail(std::string_view format, const A&... args) {
  return vesk::errorx::New("design: " + vesk::text::Sprintf(format, args...));
}

std::string describe(std::span<const std::string_view> values) {
  std::string s;
  for (std::string_view v : values) {
    if (!s.empty()) s += ", ";
    s += v;
  }
  return s;
}

bool oneOf(std::string_view v, std::span<const std::string_view> values) {
  return std::find(values.begin(), values.end(), v) != values.end();
}

using setter = void (*)(Section&, std::string_view);

// One attribute a section kind takes.
struct attrRule {
  std::string_view kind;
  std::string_view name;
  std::span<const std::string_view> values;
  setter set;
};

constexpr std::string_view kHeaderLayouts[] = {"logoRight", "logoLeft", "logoTop", "bar"};
constexpr std::string_view kTitles[] = {"none", "lg", "xl"};
constexpr std::string_view kPartiesLayouts[] = {"customerRight", "customerLeft", "stacked"};
constexpr std::string_view kBoxes[] = {"none", "muted", "outline", "accent"};
constexpr std::string_view kHeads[] = {"line", "filled", "accent"};
constexpr std::string_view kBools[] = {"true", "false"};
constexpr std::string_view kStyles[] = {"plain", "box", "accent"};
constexpr std::string_view kAligns[] = {"left", "center", "right"};
constexpr std::string_view kTextSizes[] = {"sm", "md"};
constexpr std::string_view kTones[] = {"normal", "muted"};
constexpr std::string_view kSizes[] = {"compact", "normal", "large"};

const attrRule kRules[] = {
    {"header", "layout", kHeaderLayouts, [](Section& s, std::string_view v) { s.Layout = v; }},
    {"header", "title", kTitles, [](Section& s, std::string_view v) { s.Title = v; }},
    {"parties", "layout", kPartiesLayouts, [](Section& s, std::string_view v) { s.Layout = v; }},
    {"parties", "customerBox", kBoxes, [](Section& s, std::string_view v) { s.CustomerBox = v; }},
    {"lines", "head", kHeads, [](Section& s, std::string_view v) { s.Head = v; }},
    {"lines", "zebra", kBools, [](Section& s, std::string_view v) { s.Zebra = v == "true"; }},
    {"lines", "price", kBools, [](Section& s, std::string_view v) { s.Price = v == "true"; }},
    {"lines", "units", kBools, [](Section& s, std::string_view v) { s.Units = v == "true"; }},
    {"lines", "detail", kBools, [](Section& s, std::string_view v) { s.Detail = v == "true"; }},
    {"totals", "style", kStyles, [](Section& s, std::string_view v) { s.Style = v; }},
    {"payments", "style", kStyles, [](Section& s, std::string_view v) { s.Style = v; }},
    {"paragraph", "align", kAligns, [](Section& s, std::string_view v) { s.Align = v; }},
    {"paragraph", "size", kTextSizes, [](Section& s, std::string_view v) { s.TextSize = v; }},
    {"paragraph", "tone", kTones, [](Section& s, std::string_view v) { s.Tone = v; }},
    {"footer", "pageNumbers", kBools, [](Section& s, std::string_view v) { s.PageNumbers = v == "true"; }},
    {"footer", "rule", kBools, [](Section& s, std::string_view v) { s.Rule = v == "true"; }},
};

Section defaults(std::string_view kind) {
  Section s;
  s.Kind = kind;
  if (kind == "header") {
    s.Layout = "logoRight";
    s.Title = "lg";
  } else if (kind == "parties") {
    s.Layout = "customerRight";
    s.CustomerBox = "muted";
  } else if (kind == "lines") {
    s.Head = "line";
    s.Zebra = s.Price = s.Units = s.Detail = true;
  } else if (kind == "totals" || kind == "payments") {
    s.Style = "plain";
  } else if (kind == "paragraph") {
    s.Align = "left";
    s.TextSize = "md";
    s.Tone = "normal";
  } else if (kind == "footer") {
    s.PageNumbers = true;
  }
  return s;
}

Result<Text> parseText(const node& p) {
  if (p.children.size() != 1 || p.children[0].name != "text") return std::unexpected(fail("<paragraph> holds one <text>"));
  Text t;
  for (const node& c : p.children[0].children) {
    if (!isLangCode(c.name)) {
      return std::unexpected(fail("<text> holds one element per LANGUAGE (<es>, <en>); <%s> is not one", c.name));
    }
    if (t.values.contains(c.name)) return std::unexpected(fail("<text> says %q twice", c.name));
    if (!c.children.empty()) return std::unexpected(fail("a paragraph's <%s> is plain text", c.name));
    t.values[c.name] = vesk::text::TrimSpace(c.text);
  }
  if (t.values.empty()) return std::unexpected(fail("<paragraph> says nothing"));
  return t;
}

Result<Section> parseSection(const node& n) {
  if (!oneOf(n.name, kKinds)) {
    return std::unexpected(
        fail("<%s> is not a section (header, parties, lines, totals, payments, notes, paragraph, footer)", n.name));
  }
  Section s = defaults(n.name);
  for (const auto& [name, value] : n.attrs) {
    const attrRule* rule = nullptr;
    for (const attrRule& r : kRules) {
      if (r.kind == n.name && r.name == name) rule = &r;
    }
    if (!rule) return std::unexpected(fail("<%s> does not take %q", n.name, name));
    if (!oneOf(value, rule->values)) {
      return std::unexpected(fail("<%s %s> is one of %s, not %q", n.name, name, describe(rule->values), value));
    }
    rule->set(s, value);
  }
  if (n.name == "paragraph") {
    s.Text = VOK_TRY(parseText(n));
  } else if (!n.children.empty()) {
    return std::unexpected(fail("<%s> holds nothing", n.name));
  }
  return s;
}

void appendQuotedAttr(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  out += value;
  out += '"';
}

std::string_view boolText(bool b) { return b ? "true" : "false"; }

}  // namespace

bool isLangCode(std::string_view s) {
  return s.size() == 2 && s[0] >= 'a' && s[0] <= 'z' && s[1] >= 'a' && s[1] <= 'z';
}

bool isAccent(std::string_view s) {
  if (s.size() != 7 || s[0] != '#') return false;
  return std::all_of(s.begin() + 1, s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view Text::Get(std::string_view lang, std::string_view fallback) const {
  if (auto it = values.find(std::string(lang)); it != values.end() && !it->second.empty()) return it->second;
  if (auto it = values.find(std::string(fallback)); it != values.end() && !it->second.empty()) return it->second;
  for (const auto& [code, words] : values) {
    if (!words.empty()) return words;
  }
  return {};
}

bool Document::showsDetail() const {
  for (const Section& s : Sections) {
    if (s.Kind == "lines") return s.Detail;
  }
  return true;
}

Result<std::vector<std::string>> DesignNames() {
  shippedDesigns& d = shipped();
  std::lock_guard lock(d.mu);
  auto entries = vesk::vfs::ReadDir(*d.fs, "designs");
  if (!entries) return std::unexpected(vesk::errorx::Errorf("docrender: embedded designs: %w", entries.error()));
  std::vector<std::string> names;
  for (const vesk::vfs::FileInfo& e : *entries) {
    std::string_view n = e.name;
    if (n.ends_with(".xml")) n.remove_suffix(4);
    names.emplace_back(n);
  }
  auto rank = [](std::string_view n) {
    return std::find(kDesignOrder.begin(), kDesignOrder.end(), n) - kDesignOrder.begin();
  };
  std::stable_sort(names.begin(), names.end(), [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
  return names;
}

Result<std::string> Design(std::string_view name) {
  // Only a plain file name names a design: nothing else of the tree is
  // reachable through it.
  if (!name.empty() && name.find_first_of("/\\") == std::string_view::npos && name != "." && name != "..") {
    shippedDesigns& d = shipped();
    std::lock_guard lock(d.mu);
    if (auto text = vesk::vfs::ReadAll(*d.fs, "designs/" + std::string(name) + ".xml")) return *text;
  }
  return std::unexpected(vesk::errorx::New(vesk::text::Sprintf("docrender: no design named %q", name)));
}

Result<Document> Parse(std::string_view src) {
  std::unique_ptr<vesk::xmlread::Document> x = vesk::xmlread::Read(src, {.rootOnly = true});
  if (x->Err()) return std::unexpected(vesk::errorx::Errorf("design: %w", x->Err()));
  vesk::xmlread::Element rootEl = x->Root();
  if (!rootEl) return std::unexpected(vesk::errorx::New("design: unexpected EOF"));
  const node root = readNode(rootEl, 0);
  if (root.name != "document") return std::unexpected(fail("the root is <document>, not <%s>", root.name));
  Document d;
  for (const auto& [name, value] : root.attrs) {
    if (name == "accent") {
      if (!isAccent(value)) return std::unexpected(fail("accent is a #rrggbb colour, not %q", value));
      d.Accent = lower(value);
    } else if (name == "lang") {
      if (!isLangCode(value)) return std::unexpected(fail("lang is a two-letter code, not %q", value));
      d.Lang = value;
    } else if (name == "size") {
      if (!oneOf(value, kSizes)) return std::unexpected(fail("size is one of %s, not %q", describe(kSizes), value));
      d.Size = value;
    } else {
      return std::unexpected(fail("<document> does not take %q", name));
    }
  }
  std::map<std::string, int, std::less<>> seen;
  for (const node& c : root.children) {
    Section s = VOK_TRY(parseSection(c));
    if (++seen[s.Kind] > 1 && s.Kind != "paragraph") return std::unexpected(fail("<%s> appears twice", s.Kind));
    d.Sections.push_back(std::move(s));
  }
  for (std::string_view kind : {"parties", "lines", "totals"}) {
    if (!seen.contains(kind)) return std::unexpected(fail("<%s> is required — a document always prints it", kind));
  }
  return d;
}

std::string Write(const Document& doc) {
  std::string out;
  out.reserve(256 + doc.Sections.size() * 64);
  out += "<document";
  appendQuotedAttr(out, "accent", doc.Accent);
  appendQuotedAttr(out, "size", doc.Size);
  appendQuotedAttr(out, "lang", doc.Lang);
  out += ">\n";
  for (const Section& s : doc.Sections) {
    out += '\t';
    if (s.Kind == "header") {
      out += "<header";
      appendQuotedAttr(out, "layout", s.Layout);
      appendQuotedAttr(out, "title", s.Title);
      out += "/>";
    } else if (s.Kind == "parties") {
      out += "<parties";
      appendQuotedAttr(out, "layout", s.Layout);
      appendQuotedAttr(out, "customerBox", s.CustomerBox);
      out += "/>";
    } else if (s.Kind == "lines") {
      out += "<lines";
      appendQuotedAttr(out, "head", s.Head);
      appendQuotedAttr(out, "zebra", boolText(s.Zebra));
      appendQuotedAttr(out, "price", boolText(s.Price));
      appendQuotedAttr(out, "units", boolText(s.Units));
      if (!s.Detail) appendQuotedAttr(out, "detail", "false");
      out += "/>";
    } else if (s.Kind == "totals" || s.Kind == "payments") {
      out += '<';
      out += s.Kind;
      appendQuotedAttr(out, "style", s.Style);
      out += "/>";
    } else if (s.Kind == "notes") {
      out += "<notes/>";
    } else if (s.Kind == "paragraph") {
      out += "<paragraph";
      appendQuotedAttr(out, "align", s.Align);
      appendQuotedAttr(out, "size", s.TextSize);
      appendQuotedAttr(out, "tone", s.Tone);
      out += ">\n\t\t<text>\n";
      for (const auto& [code, words] : s.Text.values) {
        out += "\t\t\t<";
        out += code;
        out += '>';
        vesk::text::AppendEscapeXMLText(out, words);
        out += "</";
        out += code;
        out += ">\n";
      }
      out += "\t\t</text>\n\t</paragraph>";
    } else if (s.Kind == "footer") {
      out += "<footer";
      appendQuotedAttr(out, "pageNumbers", boolText(s.PageNumbers));
      appendQuotedAttr(out, "rule", boolText(s.Rule));
      out += "/>";
    }
    out += '\n';
  }
  out += "</document>\n";
  return out;
}

}  // namespace pkg::docrender
