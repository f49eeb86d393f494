#include "vesk/prose/markdown.h"

#include <md4c.h>

#include <vector>

#include "vesk/text/escape.h"
#include "vesk/text/htmlent/htmlent.h"
#include "vesk/text/unicode.h"
#include "vesk/text/utf8.h"

namespace vesk::prose {

namespace {

constexpr unsigned kFlags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_PERMISSIVEURLAUTOLINKS |
                            MD_FLAG_PERMISSIVEEMAILAUTOLINKS | MD_FLAG_PERMISSIVEWWWAUTOLINKS;

bool hasPrefixFold(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && text::EqualFoldASCII(s.substr(0, prefix.size()), prefix);
}

bool isAlnumASCII(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A link the filter writes as a link: a relative path, or http, https, ftp
// or mailto followed by "//" and a letter or digit.
bool isSafeLink(std::string_view link) {
  for (std::string_view p : {"/", "./", "../"}) {
    if (link.starts_with(p) && (link.size() == p.size() || isAlnumASCII(link[p.size()]))) return true;
  }
  for (std::string_view p : {"http://", "https://", "ftp://", "mailto://"}) {
    if (hasPrefixFold(link, p) && link.size() > p.size() && isAlnumASCII(link[p.size()])) return true;
  }
  return false;
}

bool isWordRune(char32_t r) { return text::IsLetter(r) || text::IsDigit(r); }

struct Span {
  MD_SPANTYPE type;
  size_t start;                 // output offset where the span's content begins
  bool opened = false;          // a text of the span was seen
  bool touches = false;         // a delimiter touches a letter or digit
  char delim = '*';
  std::string href, title;      // links and pictures
};

class Writer {
 public:
  Writer(std::string_view src, std::string& out) : src_(src), out_(out) {}

  int enterBlock(MD_BLOCKTYPE type, void* detail) {
    switch (type) {
      case MD_BLOCK_DOC: break;
      case MD_BLOCK_QUOTE: out_ += "<blockquote>\n"; break;
      case MD_BLOCK_UL: out_ += "<ul>\n"; break;
      case MD_BLOCK_OL: {
        auto* d = static_cast<MD_BLOCK_OL_DETAIL*>(detail);
        if (d->start != 1) {
          out_ += "<ol start=\"" + std::to_string(d->start) + "\">\n";
        } else {
          out_ += "<ol>\n";
        }
        break;
      }
      case MD_BLOCK_LI: out_ += "<li>"; break;
      case MD_BLOCK_HR: out_ += "<hr />\n"; break;
      case MD_BLOCK_H:
        level_ = static_cast<MD_BLOCK_H_DETAIL*>(detail)->level;
        headingStart_ = out_.size();
        break;
      case MD_BLOCK_CODE: {
        auto* d = static_cast<MD_BLOCK_CODE_DETAIL*>(detail);
        out_ += "<pre><code";
        if (d->lang.size > 0) {
          out_ += " class=\"language-";
          appendAttribute(d->lang, true);
          out_ += '"';
        }
        out_ += '>';
        break;
      }
      case MD_BLOCK_HTML: inHTML_ = true; break;
      case MD_BLOCK_P: out_ += "<p>"; break;
      case MD_BLOCK_TABLE: out_ += "<table>\n"; break;
      case MD_BLOCK_THEAD: out_ += "<thead>\n"; break;
      case MD_BLOCK_TBODY: out_ += "<tbody>\n"; break;
      case MD_BLOCK_TR: out_ += "<tr>\n"; break;
      case MD_BLOCK_TH:
      case MD_BLOCK_TD: {
        out_ += type == MD_BLOCK_TH ? "<th" : "<td";
        switch (static_cast<MD_BLOCK_TD_DETAIL*>(detail)->align) {
          case MD_ALIGN_LEFT: out_ += " align=\"left\""; break;
          case MD_ALIGN_CENTER: out_ += " align=\"center\""; break;
          case MD_ALIGN_RIGHT: out_ += " align=\"right\""; break;
          default: break;
        }
        out_ += '>';
        break;
      }
    }
    return 0;
  }

  int leaveBlock(MD_BLOCKTYPE type, void*) {
    switch (type) {
      case MD_BLOCK_DOC: break;
      case MD_BLOCK_QUOTE: out_ += "</blockquote>\n"; break;
      case MD_BLOCK_UL: out_ += "</ul>\n"; break;
      case MD_BLOCK_OL: out_ += "</ol>\n"; break;
      case MD_BLOCK_LI: out_ += "</li>\n"; break;
      case MD_BLOCK_HR: break;
      case MD_BLOCK_H: finishHeading(); break;
      case MD_BLOCK_CODE: out_ += "</code></pre>\n"; break;
      case MD_BLOCK_HTML: inHTML_ = false; break;
      case MD_BLOCK_P: out_ += "</p>\n"; break;
      case MD_BLOCK_TABLE: out_ += "</table>\n"; break;
      case MD_BLOCK_THEAD: out_ += "</thead>\n"; break;
      case MD_BLOCK_TBODY: out_ += "</tbody>\n"; break;
      case MD_BLOCK_TR: out_ += "</tr>\n"; break;
      case MD_BLOCK_TH: out_ += "</th>\n"; break;
      case MD_BLOCK_TD: out_ += "</td>\n"; break;
    }
    return 0;
  }

  int enterSpan(MD_SPANTYPE type, void* detail) {
    Span s{type, out_.size(), false, false, '*', {}, {}};
    if (type == MD_SPAN_A) {
      auto* d = static_cast<MD_SPAN_A_DETAIL*>(detail);
      s.href = attribute(d->href);
      s.title = attribute(d->title);
    } else if (type == MD_SPAN_IMG) {
      auto* d = static_cast<MD_SPAN_IMG_DETAIL*>(detail);
      s.href = attribute(d->src);
      s.title = attribute(d->title);
      images_++;
    } else if (images_ == 0) {
      switch (type) {
        case MD_SPAN_CODE: out_ += "<code>"; break;
        case MD_SPAN_DEL: out_ += "<del>"; break;
        default: break;  // emphasis opens once its delimiters are known
      }
    }
    spans_.push_back(std::move(s));
    return 0;
  }

  int leaveSpan(MD_SPANTYPE type, void*) {
    Span s = std::move(spans_.back());
    spans_.pop_back();
    if (type == MD_SPAN_IMG) {
      images_--;
      std::string alt = out_.substr(s.start);
      out_.resize(s.start);
      if (images_ > 0) {
        out_ += alt;  // a picture inside a picture's description is its words
        return 0;
      }
      out_ += "<img src=\"";
      text::AppendEscapeHTML(out_, s.href);
      out_ += "\" alt=\"";
      out_ += alt;
      out_ += '"';
      if (!s.title.empty()) {
        out_ += " title=\"";
        text::AppendEscapeHTML(out_, s.title);
        out_ += '"';
      }
      out_ += " />";
      return 0;
    }
    if (images_ > 0) return 0;
    switch (type) {
      case MD_SPAN_A: closeLink(s); break;
      case MD_SPAN_CODE: out_ += "</code>"; break;
      case MD_SPAN_DEL: out_ += "</del>"; break;
      case MD_SPAN_EM:
      case MD_SPAN_STRONG: closeEmphasis(s); break;
      default: break;
    }
    return 0;
  }

  int textCallback(MD_TEXTTYPE type, const MD_CHAR* p, MD_SIZE size) {
    if (type == MD_TEXT_HTML || inHTML_) return 0;  // raw HTML is dropped
    const std::string_view t(p, size);
    noteText(p, size);
    switch (type) {
      case MD_TEXT_NULLCHAR: out_ += "\uFFFD"; break;
      case MD_TEXT_BR: out_ += images_ ? " " : "<br />\n"; break;
      case MD_TEXT_SOFTBR: out_ += images_ ? " " : "\n"; break;
      case MD_TEXT_ENTITY: appendEntity(t); break;
      default: text::AppendEscapeHTML(out_, t); break;
    }
    return 0;
  }

 private:
  bool inSource(const char* p) const { return p >= src_.data() && p <= src_.data() + src_.size(); }

  // Records where emphasis delimiters sit, seen from the texts' positions.
  void noteText(const MD_CHAR* p, MD_SIZE size) {
    if (!inSource(p)) return;
    for (Span& s : spans_) {
      if (s.opened || (s.type != MD_SPAN_EM && s.type != MD_SPAN_STRONG)) continue;
      s.opened = true;
      size_t i = static_cast<size_t>(p - src_.data());
      if (i > 0 && (src_[i - 1] == '*' || src_[i - 1] == '_')) s.delim = src_[i - 1];
      while (i > 0 && (src_[i - 1] == '*' || src_[i - 1] == '_')) i--;
      if (i > 0 && isWordRune(text::utf8::DecodeLastRune(src_.substr(0, i)).rune)) s.touches = true;
    }
    lastEnd_ = static_cast<size_t>(p - src_.data()) + size;
  }

  void closeEmphasis(Span& s) {
    size_t i = lastEnd_;
    while (i < src_.size() && (src_[i] == '*' || src_[i] == '_')) i++;
    if (s.opened && i < src_.size() && isWordRune(text::utf8::DecodeRune(src_.substr(i)).rune)) s.touches = true;
    const std::string_view tag = s.type == MD_SPAN_EM ? "em" : "strong";
    if (s.touches) {
      const std::string delims(s.type == MD_SPAN_EM ? 1 : 2, s.delim);
      out_.insert(s.start, delims);
      out_ += delims;
      return;
    }
    out_.insert(s.start, "<" + std::string(tag) + ">");
    out_ += "</";
    out_ += tag;
    out_ += '>';
  }

  void closeLink(const Span& s) {
    const bool mail = s.href.starts_with("mailto:") && out_.compare(s.start, std::string::npos, s.href.substr(7)) == 0;
    if (!isSafeLink(s.href) && !mail) {
      out_.insert(s.start, "<tt>");
      out_ += "</tt>";
      return;
    }
    std::string open = "<a href=\"";
    text::AppendEscapeHTML(open, s.href);
    open += '"';
    if (!s.title.empty()) {
      open += " title=\"";
      text::AppendEscapeHTML(open, s.title);
      open += '"';
    }
    open += '>';
    out_.insert(s.start, open);
    out_ += "</a>";
  }

  void finishHeading() {
    std::string content = out_.substr(headingStart_);
    out_.resize(headingStart_);
    std::string id;
    // "Title {#id}": the braces at the end name the heading.
    if (content.ends_with('}')) {
      size_t open = content.rfind("{#");
      if (open != std::string::npos) {
        std::string_view cand(content.data() + open + 2, content.size() - open - 3);
        bool ok = !cand.empty();
        for (char c : cand) ok = ok && (isAlnumASCII(c) || c == '-' || c == '_' || c == ':' || c == '.');
        if (ok) {
          id = cand;
          content.resize(open);
          while (!content.empty() && (content.back() == ' ' || content.back() == '\t')) content.pop_back();
        }
      }
    }
    const char lv = static_cast<char>('0' + level_);
    out_ += "<h";
    out_ += lv;
    if (!id.empty()) {
      out_ += " id=\"";
      out_ += id;
      out_ += '"';
    }
    out_ += '>';
    out_ += content;
    out_ += "</h";
    out_ += lv;
    out_ += ">\n";
  }

  void appendEntity(std::string_view t) {
    std::string dec;
    if (text::htmlent::DecodeOne(dec, t, false) == t.size()) {
      text::AppendEscapeHTML(out_, dec);
    } else {
      text::AppendEscapeHTML(out_, t);
    }
  }

  std::string attribute(const MD_ATTRIBUTE& a) {
    std::string s;
    if (!a.text) return s;
    for (unsigned i = 0; a.substr_offsets[i] < a.size; i++) {
      const std::string_view part(a.text + a.substr_offsets[i], a.substr_offsets[i + 1] - a.substr_offsets[i]);
      switch (a.substr_types[i]) {
        case MD_TEXT_NULLCHAR: s += "\uFFFD"; break;
        case MD_TEXT_ENTITY:
          if (text::htmlent::DecodeOne(s, part, true) != part.size()) s += part;
          break;
        default: s += part;
      }
    }
    return s;
  }

  void appendAttribute(const MD_ATTRIBUTE& a, bool escape) {
    std::string s = attribute(a);
    if (escape) {
      text::AppendEscapeHTML(out_, s);
    } else {
      out_ += s;
    }
  }

  std::string_view src_;
  std::string& out_;
  std::vector<Span> spans_;
  int images_ = 0;
  bool inHTML_ = false;
  unsigned level_ = 1;
  size_t headingStart_ = 0;
  size_t lastEnd_ = 0;
};

}  // namespace

std::string RenderMarkdown(std::string_view s) {
  std::string out;
  if (s.empty()) return out;
  out.reserve(s.size() + s.size() / 4);
  Writer w(s, out);
  MD_PARSER parser{};
  parser.abi_version = 0;
  parser.flags = kFlags;
  parser.enter_block = [](MD_BLOCKTYPE t, void* d, void* u) { return static_cast<Writer*>(u)->enterBlock(t, d); };
  parser.leave_block = [](MD_BLOCKTYPE t, void* d, void* u) { return static_cast<Writer*>(u)->leaveBlock(t, d); };
  parser.enter_span = [](MD_SPANTYPE t, void* d, void* u) { return static_cast<Writer*>(u)->enterSpan(t, d); };
  parser.leave_span = [](MD_SPANTYPE t, void* d, void* u) { return static_cast<Writer*>(u)->leaveSpan(t, d); };
  parser.text = [](MD_TEXTTYPE t, const MD_CHAR* p, MD_SIZE n, void* u) {
    return static_cast<Writer*>(u)->textCallback(t, p, n);
  };
  md_parse(s.data(), static_cast<MD_SIZE>(s.size()), &parser, &w);
  return out;
}

}  // namespace vesk::prose
