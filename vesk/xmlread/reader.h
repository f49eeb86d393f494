// The project's one XML reader: a strict, bounded front over pugixml for
// files that come from outside (module definitions, script XML).
//
// Read checks the bytes first (valid UTF-8; no NUL or C0 control but tab, LF
// and CR), parses a private copy without entity expansion, decodes the five
// predefined entities and numeric references itself, and caps element depth
// at 256. Nothing is ever expanded, so memory stays linear in the input.
// A faulty document keeps the elements whose start tags were read whole
// before the fault, and the fault itself (with its line) as Err().
//
// Names are split at their colon into prefix and local name; lookups go by
// local name. Prefixes are not resolved: an undeclared prefix is no error.
//
// Thread-safety: a Document is immutable once Read returns; any number of
// threads may walk it. Element and Attr are handles valid while their
// Document lives.
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"

namespace vesk::xmlread {

// Element nesting deeper than this is a syntax error.
inline constexpr int kMaxDepth = 256;

// A malformed document: "XML syntax error on line 3: invalid character
// entity &foo;".
class SyntaxError final : public errorx::ErrorNode {
 public:
  SyntaxError(std::string msg, int64_t line) : Msg(std::move(msg)), Line(line) {}
  std::string Msg;
  int64_t Line;

  std::string Text() const override;
  errorx::Kind kind() const override { return errorx::Kind::Invalid; }
  std::string_view TypeName() const override { return "*xml.SyntaxError"; }
};

// A qualified name split at its first colon. A name with nothing before or
// after the colon is all local name.
struct Name {
  std::string_view prefix;
  std::string_view local;
};
Name SplitName(std::string_view qualified);

class Document;

// How Read treats what it reads.
struct ReadOptions {
  // Keep character data made only of white space (by default dropped), so
  // "<b>x</b> <i>y</i>" keeps its blank and text split by comments stays in
  // its pieces.
  bool keepWhitespace = false;
  // Read one document element the way a streaming reader does: everything
  // before the first start tag is skipped (declarations, comments, stray
  // text), and nothing after the first element's end is read, so a fault
  // there is no fault and later elements are not in the tree.
  bool rootOnly = false;
};

// One attribute, its value with references decoded (otherwise verbatim).
class Attr {
 public:
  Attr() = default;
  std::string_view QName() const { return a_.name(); }
  std::string_view Prefix() const { return SplitName(QName()).prefix; }
  std::string_view Local() const { return SplitName(QName()).local; }
  std::string_view Value() const { return a_.value(); }

 private:
  friend class AttrRange;
  explicit Attr(pugi::xml_attribute a) : a_(a) {}
  pugi::xml_attribute a_;
};

class Element;

// Forward range over the element children of a node, within the read part.
class ElementRange {
 public:
  class iterator {
   public:
    using value_type = Element;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    Element operator*() const;
    iterator& operator++();
    iterator operator++(int) {
      iterator t = *this;
      ++*this;
      return t;
    }
    bool operator==(const iterator& o) const { return n_ == o.n_; }

   private:
    friend class ElementRange;
    iterator(pugi::xml_node n, const Document* d) : n_(n), d_(d) {}
    pugi::xml_node n_;
    const Document* d_ = nullptr;
  };
  iterator begin() const;
  iterator end() const { return iterator(); }

 private:
  friend class Element;
  friend class Document;
  ElementRange(pugi::xml_node parent, const Document* d) : parent_(parent), d_(d) {}
  // The first element among n and its later siblings, if read whole.
  static pugi::xml_node firstFrom(pugi::xml_node n, const Document* d);
  pugi::xml_node parent_;
  const Document* d_;
};

class AttrRange {
 public:
  class iterator {
   public:
    using value_type = Attr;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    Attr operator*() const { return Attr(a_); }
    iterator& operator++() {
      a_ = a_.next_attribute();
      return *this;
    }
    iterator operator++(int) {
      iterator t = *this;
      ++*this;
      return t;
    }
    bool operator==(const iterator& o) const { return a_ == o.a_; }

   private:
    friend class AttrRange;
    explicit iterator(pugi::xml_attribute a) : a_(a) {}
    pugi::xml_attribute a_;
  };
  iterator begin() const { return iterator(first_); }
  iterator end() const { return iterator(); }

 private:
  friend class Element;
  explicit AttrRange(pugi::xml_attribute first) : first_(first) {}
  pugi::xml_attribute first_;
};

// An element of a Document; a null Element is false.
class Element {
 public:
  Element() = default;
  explicit operator bool() const { return static_cast<bool>(n_); }
  bool operator==(const Element& o) const { return n_ == o.n_; }

  std::string_view QName() const { return n_.name(); }
  std::string_view Prefix() const { return SplitName(QName()).prefix; }
  std::string_view Local() const { return SplitName(QName()).local; }

  // Byte offset of the name in the input, and the line it is on (from 1).
  int64_t Offset() const;
  int64_t Line() const;

  // Every attribute in document order.
  AttrRange Attrs() const { return AttrRange(n_.first_attribute()); }
  // The value of the last attribute with this local name (any prefix).
  std::optional<std::string_view> Attr(std::string_view local) const;
  // The value of the first attribute with this local name (any prefix).
  std::optional<std::string_view> FirstAttr(std::string_view local) const;

  // The element children in document order.
  ElementRange Children() const { return ElementRange(n_, d_); }
  // The parent element, or null for a document element.
  Element Parent() const;
  // The character data directly inside (CDATA included), concatenated.
  std::string Text() const;
  // The same character data as the pieces the input had them in: text split
  // by a comment, a processing instruction or an element is several pieces.
  std::vector<std::string_view> TextPieces() const;

  pugi::xml_node node() const { return n_; }

 private:
  friend class Document;
  friend class ElementRange;
  friend class Tokens;
  friend class TextTokens;
  Element(pugi::xml_node n, const Document* d) : n_(n), d_(d) {}
  pugi::xml_node n_;
  const Document* d_ = nullptr;
};

class Document {
 public:
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // The syntax error of the input (a SyntaxError), or none.
  const Error& Err() const { return err_; }
  // The document elements in order (XML allows one; more are read too).
  ElementRange Elements() const { return ElementRange(doc_, this); }
  // The first document element, or null.
  Element Root() const;
  // The document element as a decoder takes it: the syntax error if the
  // document has one, "EOF" when there is no element, "expected element
  // type <a> but have <b>" when the local name differs.
  Result<Element> DocumentElement(std::string_view local) const;
  // The line (from 1) of a byte offset of the input.
  int64_t LineOf(int64_t offset) const;

 private:
  friend std::unique_ptr<Document> Read(std::string_view data, const ReadOptions& opts);
  friend class Element;
  friend class ElementRange;
  friend class Tokens;
  friend class TextTokens;
  Document() = default;

  bool visible(pugi::xml_node n) const;
  // After a root-only read: drops later document elements and a fault that
  // lies past the first element's end.
  void keepRootOnly();
  int64_t offsetOf(pugi::xml_node n) const;

  std::unique_ptr<char[]> buf_;     // the private copy pugixml parsed in place
  size_t size_ = 0;
  std::vector<uint32_t> newlines_;  // offsets of '\n' in the input
  pugi::xml_document doc_;
  int64_t limit_ = INT64_MAX;       // nodes at or after this offset were not read whole
  pugi::xml_node open_;             // innermost element still open at the fault
  Error err_;
};

// Reads a whole document. Never fails as a whole: a fault is Err() and the
// tree holds what came before it.
std::unique_ptr<Document> Read(std::string_view data, const ReadOptions& opts = {});

}  // namespace vesk::xmlread
