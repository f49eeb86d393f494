#include "vesk/jsonx/scan.h"

#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"

namespace vesk::jsonx {

namespace detail {

Error UnexpectedEnd() { return errorx::New("unexpected end of JSON input"); }

Error InvalidAt(std::string_view s, size_t i, std::string_view context) {
  if (i >= s.size()) return UnexpectedEnd();
  return errorx::Errorf("invalid character %s %s", text::QuoteRune(static_cast<unsigned char>(s[i])), context);
}

Error LiteralError(std::string_view s, size_t i, std::string_view want, size_t k) {
  return InvalidAt(s, i, text::Sprintf("in literal %s (expecting %s)", want, text::QuoteRune(static_cast<unsigned char>(want[k]))));
}

Result<double> SlowFloat(std::string_view raw) {
  Result<double> d = text::ParseFloat(raw, 64);
  if (!d) return std::unexpected(errorx::Errorf("json: cannot unmarshal number %s into Go value of type float64", raw));
  return *d;
}

}  // namespace detail

Result<void> Scan(std::string_view text, Builder& b, int maxNesting) { return ScanInto(text, b, maxNesting); }

}  // namespace vesk::jsonx
