#include <cctype>
#include <memory>
#include <set>

#include "pkg/emailrender/words.h"
#include "vesk/regexp/regexp.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/htmlent/htmlent.h"
#include "vesk/text/unicode.h"

namespace pkg::emailrender {

using vesk::Result;

namespace {

// The kind of words of each block kind that has any.
std::string_view editableKind(std::string_view blockKind) {
  if (blockKind == "paragraph" || blockKind == "notice") return "prose";
  if (blockKind == "heading" || blockKind == "button" || blockKind == "link" || blockKind == "pill" ||
      blockKind == "code") {
    return "text";
  }
  return {};
}

const vesk::regexp::Regexp& tagPattern() {
  static const std::shared_ptr<const vesk::regexp::Regexp> re =
      *vesk::regexp::Regexp::Compile(R"(</?([a-zA-Z]+)(\s[^<>]*)?/?>)");
  return *re;
}

bool isLanguageCode(std::string_view s) {
  return s.size() == 2 && s[0] >= 'a' && s[0] <= 'z' && s[1] >= 'a' && s[1] <= 'z';
}

void decode(std::string& out, std::string_view piece) {
  if (piece.find('&') == std::string_view::npos) out.append(piece);
  else vesk::text::htmlent::AppendUnescape(out, piece);
}

// decoded is scratch space, kept by the caller across pieces.
void decodeEscape(std::string& out, std::string_view piece, std::string& decoded) {
  std::string_view plain = piece;
  if (piece.find('&') != std::string_view::npos) {
    decoded.clear();
    vesk::text::htmlent::AppendUnescape(decoded, piece);
    plain = decoded;
  }
  size_t run = 0;
  for (size_t i = 0; i < plain.size(); i++) {
    const char c = plain[i];
    if (c != '&' && c != '<' && c != '>') continue;
    out.append(plain.substr(run, i - run));
    out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : "&gt;";
    run = i + 1;
  }
  out.append(plain.substr(run));
}

template <class... A>
vesk::Error fail(std::string_view format, const A&... args) {
  return vesk::errorx::New("email document: " + vesk::text::Sprintf(format, args...));
}

// A copy of t with words under lang, or without lang when words is empty.
Text withWords(const Text& t, std::string_view lang, const std::string& words) {
  Text c = t;
  if (words.empty()) c.values.erase(std::string(lang));
  else c.values[std::string(lang)] = words;
  return c;
}

std::string wordsIn(const Text& t, std::string_view lang) {
  auto it = t.values.find(std::string(lang));
  return it == t.values.end() ? std::string() : mapWords(it->second, decode);
}

}  // namespace

void mapWords(std::string& out, std::string_view markup, const wordOp& op) {
  // Go's FindAll loop: the pattern never matches empty, so each search
  // starts where the last match ended. Only the whole match is asked of the
  // engine (its fast path); the name is read off the match by hand.
  // Every match begins with '<', so the leftmost match is the first '<'
  // where the pattern matches anchored.
  const RE2& re = tagPattern().re();
  const re2::StringPiece text(markup.data(), markup.size());
  re2::StringPiece whole;
  size_t pos = 0, search = 0;
  while ((search = markup.find('<', search)) != std::string_view::npos) {
    if (!re.Match(text, search, text.size(), RE2::ANCHOR_START, &whole, 1)) {
      search++;
      continue;
    }
    const size_t start = search, end = search + whole.size();
    size_t i = start + 1;
    if (markup[i] == '/') i++;
    char name[8];  // the longest mark is "strong"
    size_t n = 0;
    for (; i < end && std::isalpha(static_cast<unsigned char>(markup[i])); i++, n++) {
      if (n < sizeof name) name[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(markup[i])));
    }
    if (n <= sizeof name && IsProseMark(std::string_view(name, n))) {
      op(out, markup.substr(pos, start - pos));
      out.append(markup.substr(start, end - start));
      pos = end;
    }
    search = end;
  }
  op(out, markup.substr(pos));
}

std::string mapWords(std::string_view markup, const wordOp& op) {
  std::string out;
  out.reserve(markup.size() + markup.size() / 8);
  mapWords(out, markup, op);
  return out;
}

std::string ProseFromTyped(std::string_view typed) {
  std::string scratch;
  return mapWords(typed, [&scratch](std::string& out, std::string_view piece) { decodeEscape(out, piece, scratch); });
}

std::vector<TemplateField> Fields(const Document& doc, std::string_view lang) {
  std::vector<TemplateField> out;
  out.push_back({.Name = "subject", .Kind = "text", .Block = "", .Value = wordsIn(doc.Subject, lang)});
  out.push_back({.Name = "preview", .Kind = "text", .Block = "", .Value = wordsIn(doc.Preview, lang)});
  for (const Section& s : doc.Sections) {
    for (const Column& c : s.Columns) {
      for (const Block& b : c.Blocks) {
        const std::string_view kind = editableKind(b.Type);
        if (kind.empty()) continue;
        out.push_back({.Name = "block:" + b.ID,
                       .Kind = std::string(kind),
                       .Block = b.Type,
                       .Value = wordsIn(b.Text, lang)});
      }
    }
  }
  return out;
}

std::vector<std::string> Languages(const Document& doc) {
  std::set<std::string> others;
  auto add = [&](const Text& t) {
    for (const auto& [code, words] : t.values) {
      if (!words.empty() && code != doc.Lang) others.insert(code);
    }
  };
  add(doc.Subject);
  add(doc.Preview);
  for (const Section& s : doc.Sections) {
    for (const Column& c : s.Columns) {
      for (const Block& b : c.Blocks) add(b.Text);
    }
  }
  std::vector<std::string> out{doc.Lang};
  out.insert(out.end(), others.begin(), others.end());
  return out;
}

Result<void> SetField(Document& doc, std::string_view lang, std::string_view name, std::string_view typed) {
  if (!isLanguageCode(lang)) return std::unexpected(fail("a language is a two-letter code, not %q", lang));
  const std::string words = ProseFromTyped(vesk::text::TrimSpace(typed));
  if (name == "subject") {
    doc.Subject = withWords(doc.Subject, lang, words);
    return {};
  }
  if (name == "preview") {
    doc.Preview = withWords(doc.Preview, lang, words);
    return {};
  }
  if (name.starts_with("block:")) {
    const std::string_view id = name.substr(6);
    for (Section& s : doc.Sections) {
      for (Column& c : s.Columns) {
        for (Block& b : c.Blocks) {
          if (b.ID != id) continue;
          if (editableKind(b.Type).empty()) {
            return std::unexpected(fail("%s is a %s, which has no words to write", id, b.Type));
          }
          b.Text = withWords(b.Text, lang, words);
          return {};
        }
      }
    }
    return std::unexpected(fail("there is no block %q", id));
  }
  return std::unexpected(fail("no field %q (subject, preview, block:<id>)", name));
}

void WriteJSON(vesk::jsonx::Writer& w, const TemplateField& f) {
  w.BeginObject().Key("name").String(f.Name).Key("kind").String(f.Kind);
  if (!f.Block.empty()) w.Key("block").String(f.Block);
  w.Key("value").String(f.Value).EndObject();
}

std::string ToJSON(const std::vector<TemplateField>& fields) {
  vesk::jsonx::Writer w({.indent = {}, .escape_html = true});  // as Go's Marshal
  w.BeginArray();
  for (const TemplateField& f : fields) WriteJSON(w, f);
  w.EndArray();
  return w.Finish().value_or("[]");  // only texts: nothing can fail
}

}  // namespace pkg::emailrender
