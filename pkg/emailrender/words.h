// The words of an e-mail document that an editor changes one at a time:
// the subject, the preview line and every text block, per language, read
// as a person types them (prose marks as tags, everything else plain) and
// written back as prose markup.
//
// Thread-safety: Fields and Languages only read the document; SetField
// changes it. The kind table and the tag pattern are fixed.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/emailrender/document.h"
#include "vesk/jsonx/writer.h"

namespace pkg::emailrender {

struct TemplateField {
  std::string Name;   // subject, preview, block:<id>
  std::string Kind;   // text or prose
  std::string Block;  // the block's kind; empty for subject and preview
  std::string Value;
};

std::vector<TemplateField> Fields(const Document& doc, std::string_view lang);
std::vector<std::string> Languages(const Document& doc);
// Changes doc, or fails and leaves it as it was.
vesk::Result<void> SetField(Document& doc, std::string_view lang, std::string_view name, std::string_view typed);

// Appends markup with op applied to every piece of text between prose-mark
// tags (empty pieces too); the tags are copied unchanged.
using wordOp = std::function<void(std::string& out, std::string_view piece)>;
void mapWords(std::string& out, std::string_view markup, const wordOp& op);
std::string mapWords(std::string_view markup, const wordOp& op);

// Typed words as prose markup: references decoded, then & < > escaped
// between the marks, which keep their attributes as typed.
std::string ProseFromTyped(std::string_view typed);

void WriteJSON(vesk::jsonx::Writer& w, const TemplateField& f);
std::string ToJSON(const std::vector<TemplateField>& fields);

}  // namespace pkg::emailrender
