// The writers' text builder and gofmt's column alignment.
#include <cmath>

#include "pkg/uicatalog/writers.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/utf8.h"

namespace pkg::uicatalog {

namespace {

size_t width(std::string_view s) { return vesk::text::utf8::RuneCount(s); }

// Appends lines whose first cells (cells[i].first, already ending in what
// precedes the column) are padded to one column per section.
void aligned(std::string& b, int indent, const std::vector<std::pair<std::string, std::string>>& cells,
             const std::vector<bool>& breakBefore) {
  size_t i = 0;
  while (i < cells.size()) {
    size_t j = i + 1;
    while (j < cells.size() && !breakBefore[j]) j++;
    size_t w = 0;
    for (size_t k = i; k < j; k++) w = std::max(w, width(cells[k].first));
    for (size_t k = i; k < j; k++) {
      b.append(static_cast<size_t>(indent), '\t');
      b += cells[k].first;
      b.append(w + 1 - width(cells[k].first), ' ');
      b += cells[k].second;
      b += '\n';
    }
    i = j;
  }
}

}  // namespace

void TextBuilder::Line(int indent, std::string_view s) {
  if (!s.empty()) b_.append(static_cast<size_t>(indent), '\t');
  b_ += s;
  b_ += '\n';
}

void TextBuilder::Banner() {
  Line(0, kGeneratedBanner);
  Blank();
}

void TextBuilder::Pairs(int indent, const std::vector<std::pair<std::string, std::string>>& pairs) {
  // gofmt breaks the alignment before a key whose size is far from the
  // geometric mean of the sizes of its section so far, unless it and the
  // key before it are both small (40 or less).
  std::vector<std::pair<std::string, std::string>> cells;
  std::vector<bool> breaks;
  double lnsum = 0;
  int count = 0;
  size_t prev = 0;
  for (const auto& [key, value] : pairs) {
    size_t size = width(key);
    bool ff = true;
    if (prev > 0 && size > 0) {
      if (count == 0 || (prev <= 40 && size <= 40)) {
        ff = false;
      } else {
        double geomean = std::exp(lnsum / count);
        double ratio = static_cast<double>(size) / geomean;
        ff = 2.5 * ratio <= 1 || 2.5 <= ratio;
      }
    }
    breaks.push_back(cells.empty() || ff);
    if (ff) {
      // A new section starts a new mean.
      lnsum = 0;
      count = 0;
    }
    cells.emplace_back(key + ":", value);
    if (size > 0) {
      lnsum += std::log(static_cast<double>(size));
      count++;
    }
    prev = size;
  }
  aligned(b_, indent, cells, breaks);
}

void TextBuilder::Fields(int indent, const std::vector<std::pair<std::string, std::string>>& fields) {
  if (fields.size() == 1) {
    Line(indent, fields[0].first + " " + fields[0].second);
    return;
  }
  aligned(b_, indent, fields, std::vector<bool>(fields.size(), false));
}

std::string GoQuote(std::string_view s) { return vesk::text::Quote(s); }

}  // namespace pkg::uicatalog
