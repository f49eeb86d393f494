#include "pkg/emailrender/context.h"
#include "vesk/locale/program.h"

namespace pkg::emailrender {

using vesk::prose::Map;
using vesk::prose::Value;
using VResult = vesk::Result<std::string>;

namespace {

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); i++) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

VResult blockText(renderContext& c, const Block& b) {
  const std::string_view t = b.Type;
  if (t == "heading" || t == "paragraph" || t == "notice") {
    std::string html = VOK_TRY(c.rich(b.Text));
    return richTextToPlain(html);
  }
  if (t == "button" || t == "link") {
    std::string label = VOK_TRY(c.plain(b.Text));
    std::string href = VOK_TRY(c.url(b.URL));
    if (href.empty()) return label;
    return label + ": " + href;
  }
  if (t == "pill") return c.plain(b.Text);
  if (t == "code") {
    std::string value = VOK_TRY(c.expand(b.Value, nullptr, false));
    if (value.empty()) return value;
    std::string label = VOK_TRY(c.plain(b.Text));
    return label.empty() ? value : label + ": " + value;
  }
  if (t == "image") return c.plain(b.Alt);
  if (t == "logo" || t == "spacer") return std::string();
  if (t == "divider") return std::string("--");
  if (t == "fields") {
    std::vector<std::string> lines;
    if (!b.Source.empty()) {
      std::vector<const Value*> rows = VOK_TRY(c.rowsOf(b.Source));
      for (const Value* r : rows) {
        const std::string value = renderContext::rowString(*r, "value");
        std::string line = renderContext::rowString(*r, "label") + ": " + value;
        std::string href = VOK_TRY(renderContext::checkRowURL(renderContext::rowString(*r, "url")));
        if (!href.empty() && href != value) line += " (" + href + ")";
        lines.push_back(std::move(line));
      }
      return join(lines, "\n");
    }
    for (const Item& it : b.Items) {
      std::string label = VOK_TRY(c.plain(it.Label));
      std::string value = VOK_TRY(c.expand(it.Value, nullptr, false));
      lines.push_back(label + ": " + value);
    }
    return join(lines, "\n");
  }
  if (t == "list") {
    if (b.Source.empty()) return std::string();
    std::vector<const Value*> rows = VOK_TRY(c.rowsOf(b.Source));
    std::vector<std::string> lines;
    for (const Value* r : rows) {
      const Map row = renderContext::rowMap(*r);
      std::vector<std::string> cells;
      for (const Item& it : b.Items) cells.push_back(VOK_TRY(c.expand(it.Value, &row, false)));
      lines.push_back("- " + join(cells, " \u00b7 "));
    }
    return join(lines, "\n");
  }
  return std::unexpected(vesk::errorx::Errorf("unknown block type %q", b.Type));
}

}  // namespace

VResult renderContext::plainBody(const Document& doc, std::string_view unsubscribe) {
  std::vector<std::string> parts;
  for (const Section& s : doc.Sections) {
    for (const Column& col : s.Columns) {
      for (const Block& b : col.Blocks) {
        vesk::Result<std::string> t = blockText(*this, b);
        if (!t) return std::unexpected(vesk::errorx::Errorf("block %s (%s): %w", b.ID, b.Type, t.error()));
        if (!t->empty()) parts.push_back(std::move(*t));
      }
    }
  }
  std::string note = VOK_TRY(expand(brand_.Footer, nullptr, false));
  std::vector<std::string> lines;
  if (!brand_.Name.empty()) lines.push_back(brand_.Name);
  if (!brand_.Address.empty()) lines.push_back(brand_.Address);
  if (!note.empty()) lines.push_back(note);
  if (!unsubscribe.empty()) lines.push_back(vesk::locale::T(lang_, "::Unsubscribe") + ": " + std::string(unsubscribe));
  std::string footer = join(lines, "\n");
  if (!footer.empty()) {
    parts.emplace_back("--");
    parts.push_back(std::move(footer));
  }
  return join(parts, "\n\n");
}

}  // namespace pkg::emailrender
