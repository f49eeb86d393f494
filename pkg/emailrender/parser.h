// The reader behind ParseDocument, shared with the readers of declarations
// and contributions, which read document, section and field elements with
// it under their own names. One parser lives for one read.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "pkg/emailrender/decl.h"
#include "pkg/emailrender/document.h"
#include "vesk/text/gofmt.h"
#include "vesk/xmlread/tokens.h"

namespace pkg::emailrender {

class parser {
 public:
  // name goes into every message: "email <name>: ...".
  parser(const vesk::xmlread::Document& doc, std::string name) : toks_(doc), doc_(&doc), name_(std::move(name)) {}

  // The next token of the stream (for the caller that finds the root).
  vesk::xmlread::TextTokens& tokens() { return toks_; }
  const std::string& name() const { return name_; }

  // Element readers, each given its start tag; the stream then stands after
  // the element's end tag.
  vesk::Result<Document> document(vesk::xmlread::Element e);
  vesk::Result<Section> section(vesk::xmlread::Element e);
  vesk::Result<Column> column(vesk::xmlread::Element e);
  vesk::Result<Block> block(vesk::xmlread::Element e);
  vesk::Result<Item> item(vesk::xmlread::Element e);
  vesk::Result<Text> textNode(vesk::xmlread::Element e);
  // subject, preview and alt: exactly one <text>.
  vesk::Result<Text> wrappedText(vesk::xmlread::Element e);
  // A declared field and its nested fields (the XML reader bounds the
  // nesting).
  vesk::Result<Field> field(vesk::xmlread::Element e);
  // The content of a language element as prose markup.
  vesk::Result<std::string> prose(vesk::xmlread::Element e);

  // The next child element of the element named parent, or none at its end;
  // loose text and reader failures are errors.
  vesk::Result<std::optional<vesk::xmlread::Element>> nextChild(std::string_view parent);
  // Passes over the rest of an element (for the declaration readers).
  vesk::Result<void> skip(std::string_view parent);

  // prefix + a per-prefix count from 1: section1, heading2.
  std::string mintID(std::string_view prefix);

  template <class... A>
  vesk::Error errorf(std::string_view format, const A&... args) const {
    return vesk::errorx::New("email " + name_ + ": " + vesk::text::Sprintf(format, args...));
  }

 private:
  // Fills a box attribute; false when name is none of them.
  static bool boxAttr(BoxStyle& s, std::string_view name, std::string_view value);
  // Fills a block attribute; false when name is none of them.
  static bool blockAttr(Block& b, std::string_view name, std::string_view value);

  vesk::xmlread::TextTokens toks_;
  const vesk::xmlread::Document* doc_;
  std::string name_;
  std::map<std::string, int, std::less<>> minted_;
};

}  // namespace pkg::emailrender
