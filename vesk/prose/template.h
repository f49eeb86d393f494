// The template language: literal text with placeholders
// ({{ path | filter | filter:argument }}), translations ({{t: key}}), block
// tags ([IF], [ELIF], [ELSE], [FOR x IN list], [FOR i IN 1..3],
// [INCLUDE name], [RAW], [END]) and HTML comments passed through.
//
// Parse reads a text once into a Template; Render fills it with data.
// Values print in Go's %v form: floats in the shortest 'g' form, lists as
// [a b], maps as map[k:v] sorted by key, records as {a b}, times as
// 2026-03-01 09:30:00 +0100 CET.
//
// Bounds: blocks nest at most kMaxBlockDepth deep; one Render runs at most
// kMaxLoopPasses loop passes and writes at most kMaxOutput bytes, counted
// across includes and translations.
//
// Thread-safety: a Template is immutable; any number of threads may render
// one at once. Callbacks of RenderOptions run on the rendering thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/prose/value.h"

namespace vesk::prose {

inline constexpr int kMaxBlockDepth = 1000;
inline constexpr int64_t kMaxLoopPasses = 1000000;
inline constexpr size_t kMaxOutput = 64 << 20;

// "parse error at position 12: missing [END]"; Pos is a byte offset.
class ParseError final : public errorx::ErrorNode {
 public:
  ParseError(std::string message, int64_t pos) : Message(std::move(message)), Pos(pos) {}
  std::string Message;
  int64_t Pos;
  std::string Text() const override;
  errorx::Kind kind() const override { return errorx::Kind::Invalid; }
  std::string_view TypeName() const override { return "*prose.ParseError"; }
};

// "render error: unknown filter \"bogus\"".
class RenderError final : public errorx::ErrorNode {
 public:
  explicit RenderError(std::string message) : Message(std::move(message)) {}
  std::string Message;
  std::string Text() const override { return "render error: " + Message; }
  errorx::Kind kind() const override { return errorx::Kind::Invalid; }
  std::string_view TypeName() const override { return "*prose.RenderError"; }
};

// Formats a value for the "format" filter.
class Localizer {
 public:
  virtual ~Localizer() = default;
  virtual std::string Format(std::string_view format, const Value& value) const = 0;
};

// The culture of "en" (en-US), with no language and no translations.
std::shared_ptr<const Localizer> DefaultLocalizer();

// A caller's filter: the current text (as a text value) and the arguments.
using FilterFunc = std::function<Result<std::string>(const Value& value, std::span<const std::string_view> args)>;
// The source of an included template, by name.
using IncludeFunc = std::function<Result<std::string>(std::string_view name)>;

struct RenderOptions {
  std::string Language;         // "" → "en"
  std::string DefaultLanguage;  // "" → "en"
  std::function<std::string(std::string_view key)> Translate;
  std::shared_ptr<const prose::Localizer> Localizer;  // null → DefaultLocalizer()
  std::map<std::string, FilterFunc, std::less<>> CustomFilters;
  int MaxDepth = 0;    // 0 → 100
  std::string Escape;  // "", "html" or "xml"
  IncludeFunc Include;
  std::function<void(std::string_view path)> OnMissing;
};

namespace detail {
struct Tree;
}
struct TemplateAccess;

class Template {
 public:
  // Renders with data (null: none). Fills the defaults into *opts; a null
  // opts renders with the defaults.
  Result<std::string> Render(const Map* data, RenderOptions* opts = nullptr) const;
  // The same with row's entries over data's (row wins on equal names).
  Result<std::string> Render(const Map* data, const Map* row, RenderOptions* opts) const;
  // The first segments of the paths the template reads, in first-seen order.
  std::vector<std::string> Variables() const;

 private:
  friend Result<Template> Parse(std::string_view text);
  friend struct TemplateAccess;
  std::shared_ptr<const detail::Tree> tree_;
};

Result<Template> Parse(std::string_view text);

// The parse tree, for the package's own files.
struct TemplateAccess {
  static const detail::Tree& tree(const Template& t);
};

}  // namespace vesk::prose
