#include "vesk/xmlread/reader.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "vesk/text/gofmt.h"
#include "vesk/text/utf8.h"

namespace vesk::xmlread {

namespace {

// pugixml keeps no entities or DOCTYPE, and whitespace-only text only when
// asked: values stay verbatim apart from line ends, and references are ours
// to decode.
constexpr unsigned kParseFlags = pugi::parse_cdata | pugi::parse_eol;

struct Fault {
  int64_t at = -1;  // byte offset in the input; -1 for none
  std::string msg;
  explicit operator bool() const { return at >= 0; }
};

// The first bad byte: invalid UTF-8, or a NUL or C0 control other than tab,
// LF and CR. Records the offsets of '\n' before it.
Fault checkBytes(std::string_view s, std::vector<uint32_t>& newlines) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  for (size_t i = 0; i < n;) {
    // Eight plain ASCII bytes at a time: none has its high bit set and none
    // is below 0x20 (the borrow test of hasless(x, 0x20)).
    while (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      if ((w | ((w - 0x2020202020202020ull) & ~w)) & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    const unsigned c = p[i];
    if (c >= 0x20 && c < 0x80) {
      i++;
      continue;
    }
    if (c < 0x20) {
      if (c == '\n') {
        newlines.push_back(static_cast<uint32_t>(i));
      } else if (c != '\t' && c != '\r') {
        return {static_cast<int64_t>(i), text::Sprintf("illegal character code %U", text::Arg::Rune(c))};
      }
      i++;
      continue;
    }
    text::utf8::Decoded d = text::utf8::DecodeRune(s.substr(i));
    if (d.size <= 1) return {static_cast<int64_t>(i), "invalid UTF-8"};
    i += static_cast<size_t>(d.size);
  }
  return {};
}

constexpr bool isXMLChar(uint32_t r) {
  return r == 0x9 || r == 0xA || r == 0xD || (r >= 0x20 && r <= 0xD7FF) || (r >= 0xE000 && r <= 0xFFFD) ||
         (r >= 0x10000 && r <= 0x10FFFF);
}

constexpr bool isNameByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || c == ':' || c >= 0x80;
}

int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes the references of the NUL-terminated s in place. A decoded
// reference is never longer than its text, so the write position never
// passes the read position. On a bad reference (or, in an attribute, a '<')
// returns false with its byte index in *at and the message in *msg.
bool decodeInPlace(char* s, bool attr, size_t* at, std::string* msg) {
  char* w = s;
  const char* r = s;
  while (*r) {
    const char c = *r;
    if (c == '<' && attr) {
      *at = static_cast<size_t>(r - s);
      *msg = "unescaped < inside quoted string";
      return false;
    }
    if (c != '&') {
      *w++ = *r++;
      continue;
    }
    const char* p = r + 1;
    char32_t rune = 0;
    bool ok = false;
    if (*p == '#') {
      ++p;
      const bool hex = *p == 'x';
      if (hex) ++p;
      const char* digits = p;
      uint32_t v = 0;
      for (;; ++p) {
        int d = hex ? hexValue(static_cast<unsigned char>(*p)) : (*p >= '0' && *p <= '9' ? *p - '0' : -1);
        if (d < 0) break;
        // Saturate above the last code point so no digit string overflows.
        v = std::min<uint32_t>(v * (hex ? 16 : 10) + static_cast<uint32_t>(d), 0x110000);
      }
      ok = p > digits && isXMLChar(v);
      rune = v;
    } else {
      const char* name = p;
      while (isNameByte(static_cast<unsigned char>(*p))) ++p;
      std::string_view n(name, static_cast<size_t>(p - name));
      if (n == "lt") rune = '<', ok = true;
      else if (n == "gt") rune = '>', ok = true;
      else if (n == "amp") rune = '&', ok = true;
      else if (n == "apos") rune = '\'', ok = true;
      else if (n == "quot") rune = '"', ok = true;
    }
    if (*p != ';') {
      *at = static_cast<size_t>(r - s);
      *msg = "invalid character entity " + std::string(r, p) + " (no semicolon)";
      return false;
    }
    if (!ok) {
      *at = static_cast<size_t>(r - s);
      *msg = "invalid character entity " + std::string(r, p + 1);
      return false;
    }
    char tmp[text::utf8::UTFMax];
    const int len = text::utf8::EncodeRune(tmp, rune);
    std::memcpy(w, tmp, static_cast<size_t>(len));
    w += len;
    r = p + 1;
  }
  *w = '\0';
  return true;
}

// The end of the start tag whose name begins at off: the offset just past
// its '>' (quotes respected), or -1 if it does not end before limit.
int64_t startTagEnd(std::string_view s, int64_t off, int64_t limit, bool* self_closing) {
  char quote = 0;
  for (int64_t i = off; i < limit; i++) {
    const char c = s[static_cast<size_t>(i)];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      *self_closing = i > off && s[static_cast<size_t>(i - 1)] == '/';
      return i + 1;
    }
  }
  return -1;
}

// End tags completed in s[from, to), passing over comments, CDATA,
// processing instructions and declarations.
int countEndTags(std::string_view s, size_t from, size_t to) {
  if (to > s.size()) to = s.size();
  if (from >= to) return 0;
  std::string_view r = s.substr(from, to - from);
  int count = 0;
  size_t i = 0;
  auto skipTo = [&](std::string_view close, size_t start) {
    size_t e = r.find(close, start);
    return e == std::string_view::npos ? r.size() : e + close.size();
  };
  while ((i = r.find('<', i)) != std::string_view::npos) {
    std::string_view rest = r.substr(i);
    if (rest.starts_with("<!--")) {
      i = skipTo("-->", i + 4);
    } else if (rest.starts_with("<![CDATA[")) {
      i = skipTo("]]>", i + 9);
    } else if (rest.starts_with("<?")) {
      i = skipTo("?>", i + 2);
    } else if (rest.starts_with("</")) {
      size_t e = r.find('>', i + 2);
      if (e == std::string_view::npos) break;
      count++;
      i = e + 1;
    } else if (rest.starts_with("<!")) {
      i = skipTo(">", i + 2);
    } else {
      i++;
    }
  }
  return count;
}

std::string parseMessage(pugi::xml_parse_status status) {
  switch (status) {
    case pugi::status_out_of_memory: return "out of memory";
    case pugi::status_unrecognized_tag: return "expected element name after <";
    case pugi::status_bad_pi: return "invalid processing instruction";
    case pugi::status_bad_doctype: return "invalid DOCTYPE";
    case pugi::status_bad_pcdata: return "invalid character data";
    case pugi::status_bad_start_element: return "invalid start tag";
    case pugi::status_bad_attribute: return "invalid attribute";
    case pugi::status_bad_end_element: return "invalid end tag";
    default: return "invalid XML";
  }
}

// The last element of each level, from the document element down: its last
// member is the last element in document order. Only visible nodes count.
std::vector<pugi::xml_node> rightmostPath(pugi::xml_node doc, const std::function<bool(pugi::xml_node)>& visible) {
  std::vector<pugi::xml_node> path;
  for (pugi::xml_node n = doc; n;) {
    pugi::xml_node next;
    for (pugi::xml_node c = n.last_child(); c; c = c.previous_sibling()) {
      if (c.type() == pugi::node_element && visible(c)) {
        next = c;
        break;
      }
    }
    if (next) path.push_back(next);
    n = next;
  }
  return path;
}

pugi::xml_node lastElement(pugi::xml_node doc, const std::function<bool(pugi::xml_node)>& visible) {
  std::vector<pugi::xml_node> path = rightmostPath(doc, visible);
  return path.empty() ? pugi::xml_node() : path.back();
}

// The offset of the first start tag, passing over comments, processing
// instructions, declarations (a DOCTYPE's internal subset included) and
// stray text; npos when there is none.
size_t firstStartTag(std::string_view s) {
  for (size_t i = s.find('<'); i != std::string_view::npos; i = s.find('<', i)) {
    const std::string_view rest = s.substr(i);
    size_t next = std::string_view::npos;
    if (rest.starts_with("<!--")) {
      next = s.find("-->", i + 4);
      if (next != std::string_view::npos) next += 3;
    } else if (rest.starts_with("<?")) {
      next = s.find("?>", i + 2);
      if (next != std::string_view::npos) next += 2;
    } else if (rest.starts_with("<!")) {
      int depth = 0;
      for (size_t j = i + 2; j < s.size(); j++) {
        if (s[j] == '[') depth++;
        else if (s[j] == ']' && depth > 0) depth--;
        else if (s[j] == '>' && depth == 0) {
          next = j + 1;
          break;
        }
      }
    } else if (rest.size() > 1) {
      const unsigned char c = static_cast<unsigned char>(rest[1]);
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80) return i;
      next = i + 1;
    }
    if (next == std::string_view::npos) return std::string_view::npos;
    i = next;
  }
  return std::string_view::npos;
}

std::string_view endTagName(std::string_view s, int64_t at) {
  size_t b = static_cast<size_t>(at), e = b;
  while (e < s.size() && s[e] != '>' && s[e] != ' ' && s[e] != '\t' && s[e] != '\n' && s[e] != '\r') e++;
  return s.substr(b, e - b);
}

}  // namespace

std::string SyntaxError::Text() const { return text::Sprintf("XML syntax error on line %d: %s", Line, Msg); }

Name SplitName(std::string_view q) {
  size_t c = q.find(':');
  if (c == std::string_view::npos || c == 0 || c + 1 == q.size()) return {{}, q};
  return {q.substr(0, c), q.substr(c + 1)};
}

// --- Document ---------------------------------------------------------------

int64_t Document::offsetOf(pugi::xml_node n) const {
  const char* p = n.type() == pugi::node_element ? n.name() : n.value();
  if (p < buf_.get() || p > buf_.get() + size_) return -1;
  return p - buf_.get();
}

bool Document::visible(pugi::xml_node n) const { return offsetOf(n) < limit_; }

int64_t Document::LineOf(int64_t offset) const {
  auto it = std::lower_bound(newlines_.begin(), newlines_.end(), static_cast<uint64_t>(std::max<int64_t>(offset, 0)),
                             [](uint32_t nl, uint64_t off) { return nl < off; });
  return 1 + (it - newlines_.begin());
}

Element Document::Root() const {
  auto it = Elements().begin();
  return it == Elements().end() ? Element() : *it;
}

Result<Element> Document::DocumentElement(std::string_view local) const {
  if (err_) return std::unexpected(err_);
  Element root = Root();
  if (!root) return std::unexpected(errorx::New("EOF", errorx::Kind::EndOfFile));
  if (root.Local() != local) {
    return std::unexpected(errorx::Errorf("expected element type <%s> but have <%s>", local, root.Local()));
  }
  return root;
}

void Document::keepRootOnly() {
  pugi::xml_node root;
  for (pugi::xml_node n = doc_.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element && visible(n)) {
      root = n;
      break;
    }
  }
  if (!root) return;
  while (pugi::xml_node extra = root.next_sibling()) doc_.remove_child(extra);
  if (!err_) return;
  // The fault lies past the root when no element of the root is left open.
  for (pugi::xml_node n = open_; n; n = n.parent()) {
    if (n == root) return;
  }
  err_ = Error();
  open_ = pugi::xml_node();
}

std::unique_ptr<Document> Read(std::string_view data, const ReadOptions& opts) {
  if (opts.rootOnly) {
    // Blank what comes before the root (keeping line feeds for the line
    // numbers), so neither the byte check nor the parser sees it.
    std::string blanked(data);
    const size_t at = firstStartTag(data);
    const size_t stop = at == std::string_view::npos ? data.size() : at;
    for (size_t i = 0; i < stop; i++) {
      if (blanked[i] != '\n') blanked[i] = ' ';
    }
    ReadOptions whole = opts;
    whole.rootOnly = false;
    std::unique_ptr<Document> d = Read(blanked, whole);
    d->keepRootOnly();
    return d;
  }
  std::unique_ptr<Document> d(new Document());
  if (data.size() >= UINT32_MAX) {
    d->err_ = Error(std::make_shared<SyntaxError>("document too large", 1));
    d->limit_ = 0;
    return d;
  }

  // 1. Bytes first; a bad byte ends what pugixml sees.
  Fault byte = checkBytes(data, d->newlines_);
  const size_t parsed = byte ? static_cast<size_t>(byte.at) : data.size();
  d->size_ = parsed;
  d->buf_.reset(new char[parsed + 1]);
  std::memcpy(d->buf_.get(), data.data(), parsed);
  d->buf_[parsed] = '\0';

  // 2. The tree, in place over the private copy.
  pugi::xml_parse_result res = d->doc_.load_buffer_inplace(
      d->buf_.get(), parsed, kParseFlags | (opts.keepWhitespace ? pugi::parse_ws_pcdata : 0u), pugi::encoding_utf8);
  Fault parse;
  const bool mismatch = res.status == pugi::status_end_element_mismatch;
  auto visible = [&](pugi::xml_node n) { return d->visible(n); };
  if (res.status != pugi::status_ok && res.status != pugi::status_no_document_element) {
    // pugixml places a fault from running out of input near the end, not at
    // it; tell those apart so a truncated file reads "unexpected EOF".
    const int64_t at = std::clamp<int64_t>(res.offset, 0, static_cast<int64_t>(parsed));
    bool eof = at + 1 >= static_cast<int64_t>(parsed);
    if (res.status == pugi::status_bad_comment || res.status == pugi::status_bad_cdata) eof = true;
    if (res.status == pugi::status_bad_start_element || res.status == pugi::status_bad_attribute) {
      pugi::xml_node last = lastElement(d->doc_, visible);
      bool self_closing = false;
      if (last && startTagEnd(data, d->offsetOf(last), static_cast<int64_t>(parsed), &self_closing) < 0) eof = true;
    }
    parse.at = eof ? static_cast<int64_t>(parsed) : at;
    parse.msg = eof ? "unexpected EOF" : parseMessage(res.status);
  }

  // Where the structure breaks; the element whose start tag it cuts is dropped.
  int64_t cut_at = INT64_MAX;
  if (byte) cut_at = byte.at;
  if (parse && parse.at < cut_at) cut_at = parse.at;
  bool cut_element = false;
  if (cut_at != INT64_MAX) {
    d->limit_ = cut_at;
    pugi::xml_node last = lastElement(d->doc_, visible);
    bool self_closing = false;
    if (last && startTagEnd(data, d->offsetOf(last), cut_at, &self_closing) < 0) {
      d->limit_ = d->offsetOf(last);
      cut_element = true;
    }
  }

  // 3. References, '<' in attribute values and depth, in document order over
  // what was read whole.
  Fault walk;
  {
    pugi::xml_node n = d->doc_.first_child();
    int depth = 1;
    while (n) {
      const pugi::xml_node_type type = n.type();
      const int64_t off = d->offsetOf(n);
      if (off >= d->limit_) break;
      size_t at = 0;
      std::string msg;
      if (type == pugi::node_element) {
        if (depth > kMaxDepth) {
          walk = {off, text::Sprintf("element nested deeper than %d levels", kMaxDepth)};
          d->limit_ = off;
          cut_element = true;
          break;
        }
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
          char* v = const_cast<char*>(a.value());
          if (!std::strpbrk(v, "&<")) continue;
          if (!decodeInPlace(v, true, &at, &msg)) {
            int64_t voff = (v >= d->buf_.get() && v <= d->buf_.get() + parsed) ? v - d->buf_.get() : off;
            walk = {voff + static_cast<int64_t>(at), std::move(msg)};
            d->limit_ = off;
            cut_element = true;
            break;
          }
        }
        if (walk) break;
        if (pugi::xml_node child = n.first_child()) {
          n = child;
          depth++;
          continue;
        }
      } else if (type == pugi::node_pcdata) {
        char* v = const_cast<char*>(n.value());
        if (std::strchr(v, '&') && !decodeInPlace(v, false, &at, &msg)) {
          walk = {off + static_cast<int64_t>(at), std::move(msg)};
          d->limit_ = off;
          cut_element = false;
          break;
        }
      }
      // Next in document order: a sibling, else the sibling of an ancestor.
      while (true) {
        if (pugi::xml_node sib = n.next_sibling()) {
          n = sib;
          break;
        }
        n = n.parent();
        depth--;
        if (!n || n.type() == pugi::node_document) {
          n = pugi::xml_node();
          break;
        }
      }
    }
  }

  // 4. The reported fault: a bad byte first, else the earliest.
  Fault fault = byte;
  bool fault_is_parse = false;
  if (!fault) {
    if (walk && (!parse || walk.at <= parse.at)) {
      fault = walk;
    } else if (parse) {
      fault = parse;
      fault_is_parse = true;
    }
  }
  if (!fault) return d;

  // 5. Which read elements the fault left open: the tail of the last path
  // that no end tag closed before it.
  std::vector<pugi::xml_node> path = rightmostPath(d->doc_, visible);
  if (!path.empty()) {
    int64_t region_end = std::min(fault.at, cut_at);
    if (d->limit_ != INT64_MAX) region_end = std::min(region_end, cut_element ? d->limit_ - 1 : d->limit_);
    bool self_closing = false;
    int64_t tag_end = startTagEnd(data, d->offsetOf(path.back()), static_cast<int64_t>(parsed), &self_closing);
    int closings = self_closing ? 1 : 0;
    if (tag_end >= 0 && tag_end < region_end) {
      closings += countEndTags(data, static_cast<size_t>(tag_end), static_cast<size_t>(region_end));
    }
    int idx = static_cast<int>(path.size()) - 1 - closings;
    if (idx >= 0) d->open_ = path[static_cast<size_t>(idx)];
  }

  if (fault_is_parse && mismatch && fault.msg != "unexpected EOF") {
    std::string_view name = endTagName(data, fault.at);
    fault.msg = d->open_ ? text::Sprintf("element <%s> closed by </%s>", d->open_.name(), name)
                         : text::Sprintf("unexpected end element </%s>", name);
  }
  d->err_ = Error(std::make_shared<SyntaxError>(std::move(fault.msg), d->LineOf(fault.at)));
  return d;
}

// --- Element ----------------------------------------------------------------

int64_t Element::Offset() const { return d_ ? d_->offsetOf(n_) : -1; }
int64_t Element::Line() const { return d_ ? d_->LineOf(Offset()) : 0; }

std::optional<std::string_view> Element::Attr(std::string_view local) const {
  std::optional<std::string_view> v;
  for (pugi::xml_attribute a = n_.first_attribute(); a; a = a.next_attribute()) {
    if (SplitName(a.name()).local == local) v = a.value();
  }
  return v;
}

std::optional<std::string_view> Element::FirstAttr(std::string_view local) const {
  for (pugi::xml_attribute a = n_.first_attribute(); a; a = a.next_attribute()) {
    if (SplitName(a.name()).local == local) return std::string_view(a.value());
  }
  return std::nullopt;
}

Element Element::Parent() const {
  pugi::xml_node p = n_.parent();
  if (!p || p.type() != pugi::node_element) return Element();
  return Element(p, d_);
}

std::string Element::Text() const {
  std::string out;
  for (pugi::xml_node c = n_.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_pcdata && c.type() != pugi::node_cdata) continue;
    if (!d_->visible(c)) break;
    out += c.value();
  }
  return out;
}

std::vector<std::string_view> Element::TextPieces() const {
  std::vector<std::string_view> out;
  for (pugi::xml_node c = n_.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_pcdata && c.type() != pugi::node_cdata) continue;
    if (!d_->visible(c)) break;
    out.emplace_back(c.value());
  }
  return out;
}

// --- ranges -----------------------------------------------------------------

pugi::xml_node ElementRange::firstFrom(pugi::xml_node n, const Document* d) {
  for (; n; n = n.next_sibling()) {
    const auto t = n.type();
    if (t != pugi::node_element && t != pugi::node_pcdata && t != pugi::node_cdata) continue;
    if (!d->visible(n)) return pugi::xml_node();
    if (t == pugi::node_element) return n;
  }
  return pugi::xml_node();
}

Element ElementRange::iterator::operator*() const { return Element(n_, d_); }

ElementRange::iterator& ElementRange::iterator::operator++() {
  n_ = firstFrom(n_.next_sibling(), d_);
  return *this;
}

ElementRange::iterator ElementRange::begin() const { return iterator(firstFrom(parent_.first_child(), d_), d_); }

}  // namespace vesk::xmlread
