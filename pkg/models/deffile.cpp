#include "pkg/models/deffile.h"

#include "vesk/text/numfmt.h"

namespace pkg::models::deffile {

bool ParseInt64(std::string_view s, int64_t& out) {
  auto n = vesk::text::ParseInt(s, 10, 64);
  if (!n) return false;
  out = *n;
  return true;
}

vesk::Result<vesk::xmlread::Element> Root(const vesk::xmlread::Document& doc, std::string_view local) {
  auto root = doc.DocumentElement(local);
  if (!root) return std::unexpected(vesk::errorx::Wrap(root.error(), "invalid XML syntax"));
  return root;
}

}  // namespace pkg::models::deffile
