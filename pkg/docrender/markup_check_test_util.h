// For tests: holds a PDF layout markup text to the markup's vocabulary:
// only its elements, each attribute on an element that takes it, numbers,
// colours and borders in their forms, page only under document, and every
// table row with as many cells as the table's head.
#pragma once

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/text/gofmt.h"
#include "vesk/xmlread/reader.h"

namespace pkg::docrender::testutil {

class MarkupChecker {
 public:
  // The first problem of markup, or the empty text.
  std::string Check(std::string_view markup) {
    auto doc = vesk::xmlread::Read(markup);
    if (doc->Err()) return "not XML: " + doc->Err().Text();
    std::vector<vesk::xmlread::Element> roots;
    for (vesk::xmlread::Element e : doc->Elements()) roots.push_back(e);
    if (roots.size() != 1 || roots[0].Local() != "document") return "the root is not one <document>";
    element(roots[0], "");
    return problem_;
  }

 private:
  static bool isNumber(std::string_view s) {
    size_t i = 0, digits = 0;
    if (i < s.size() && s[i] == '-') i++;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++, digits++;
    if (i < s.size() && s[i] == '.') {
      i++;
      size_t frac = 0;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++, frac++;
      if (frac == 0) return false;
    }
    return digits > 0 && i == s.size();
  }
  static std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    for (size_t i = 0; i < s.size();) {
      if (s[i] == ' ') {
        i++;
        continue;
      }
      size_t j = s.find(' ', i);
      if (j == std::string_view::npos) j = s.size();
      out.push_back(s.substr(i, j - i));
      i = j;
    }
    return out;
  }
  static bool isColour(std::string_view s) {
    if ((s.size() != 4 && s.size() != 7) || s[0] != '#') return false;
    return std::all_of(s.begin() + 1, s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  }
  static bool isBorder(std::string_view s) {
    auto w = words(s);
    if (w.size() != 3) return false;
    static constexpr std::string_view styles[] = {"solid", "dashed", "dotted", "none", "1", "0"};
    return std::find(std::begin(styles), std::end(styles), w[0]) != std::end(styles) && isNumber(w[1]) &&
           isColour(w[2]);
  }
  static bool isPadding(std::string_view s) {
    auto w = words(s);
    return (w.size() == 1 || w.size() == 2 || w.size() == 4) && std::all_of(w.begin(), w.end(), isNumber);
  }
  static bool isFlag(std::string_view s) { return s == "1" || s == "true"; }
  static bool isAlign(std::string_view s) {
    static constexpr std::string_view ok[] = {"left", "right", "center", "top", "bottom", "middle"};
    auto w = words(s);
    return !w.empty() && std::all_of(w.begin(), w.end(), [](std::string_view x) {
      return std::find(std::begin(ok), std::end(ok), x) != std::end(ok);
    });
  }
  static bool isBase64(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/'; });
  }

  // Whether attribute name=value is right on element el; sets a problem.
  bool attr(std::string_view el, std::string_view name, std::string_view v) {
    auto bad = [&](std::string_view what) {
      fail(vesk::text::Sprintf("<%s %s=%q> is not %s", el, name, v, what));
      return false;
    };
    if (el == "document") {
      if (name == "dir") return v == "ltr" || v == "rtl" ? true : bad("ltr or rtl");
      if (name == "fontSize" || name == "width" || name == "height") return isNumber(v) ? true : bad("a number");
      if (name == "color") return isColour(v) ? true : bad("a colour");
      if (name == "fontFamily") return true;
      return bad("an attribute of <document>");
    }
    if (el == "page") {
      if (name == "padding") return isPadding(v) ? true : bad("a padding");
      if (name == "gap" || name == "lineHeight") return isNumber(v) ? true : bad("a number");
      return bad("an attribute of <page>");
    }
    if (el == "div" && name == "direction") return v == "row" || v == "column" ? true : bad("row or column");
    if (el == "image") {
      if (name == "data") return isBase64(v) ? true : bad("base64 without padding");
      if (name == "imgMaxHeight" || name == "imgMaxWidth") return isNumber(v) ? true : bad("a number");
    }
    if (el == "table") {
      if (name == "cellPadding") return isNumber(v) ? true : bad("a number");
      if (name == "alternateColor") return isColour(v) ? true : bad("a colour");
      if (name == "padding") return bad("taken by a table");
    }
    if (el == "column" && name == "carry") return v == "1" ? true : bad("1");
    if (name == "width" || name == "gap" || name == "marginTop" || name == "marginBottom" || name == "borderRadius" ||
        name == "fontSize" || name == "lineHeight") {
      return isNumber(v) ? true : bad("a number");
    }
    if (name == "align") return isAlign(v) ? true : bad("an alignment");
    if (name == "padding") return isPadding(v) ? true : bad("a padding");
    if (name == "backgroundColor" || name == "color") return isColour(v) ? true : bad("a colour");
    if (name == "border" || name == "borderTop" || name == "borderBottom") return isBorder(v) ? true : bad("a border");
    if (name == "bold" || name == "keepWithPrevious") return isFlag(v) ? true : bad("1 or true");
    if (name == "dir") return v == "auto" ? true : bad("auto");
    return bad("a block attribute");
  }

  void fail(std::string p) {
    if (problem_.empty()) problem_ = std::move(p);
  }

  static bool isBlock(std::string_view n) { return n == "div" || n == "table" || n == "image"; }

  void element(vesk::xmlread::Element e, std::string_view parent) {
    const std::string_view n = e.Local();
    static constexpr std::string_view known[] = {"document", "page",       "div",         "table", "columns", "column",
                                                 "carryHeader", "carryFooter", "row", "cell",  "image",   "footer"};
    if (std::find(std::begin(known), std::end(known), n) == std::end(known)) return fail("unknown element <" + std::string(n) + ">");
    bool placed = false;
    if (n == "document") placed = parent.empty();
    else if (n == "page") placed = parent == "document";
    else if (n == "footer") placed = parent == "page";
    else if (n == "columns" || n == "carryHeader" || n == "carryFooter" || n == "row") placed = parent == "table";
    else if (n == "column") placed = parent == "columns";
    else if (n == "cell") placed = parent == "row";
    else placed = parent == "page" || parent == "div" || parent == "cell" || parent == "footer";
    if (!placed) return fail("<" + std::string(n) + "> inside <" + std::string(parent) + ">");
    for (vesk::xmlread::Attr a : e.Attrs()) {
      if (!attr(n, a.Local(), a.Value())) return;
    }
    int heads = -1, columns = 0, carryHeaders = 0, carryFooters = 0, row = 0;
    for (vesk::xmlread::Element c : e.Children()) {
      const std::string_view cn = c.Local();
      if (n == "table") {
        if (cn == "columns") {
          columns++;
          heads = static_cast<int>(std::distance(c.Children().begin(), c.Children().end()));
        }
        carryHeaders += cn == "carryHeader";
        carryFooters += cn == "carryFooter";
        if (cn == "row") {
          row++;
          const int cells = static_cast<int>(std::distance(c.Children().begin(), c.Children().end()));
          if (heads < 0) heads = cells;
          if (cells != heads) {
            return fail(vesk::text::Sprintf("table row %d has %d cells, expected %d", row, cells, heads));
          }
        }
      }
      if ((n == "carryHeader" || n == "carryFooter" || n == "column" || n == "image") && !isBlock(cn)) {
        return fail("<" + std::string(cn) + "> inside <" + std::string(n) + ">");
      }
      element(c, n);
      if (!problem_.empty()) return;
    }
    if (columns > 1 || carryHeaders > 1 || carryFooters > 1) fail("a table with two heads or carry blocks");
  }

  std::string problem_;
};

}  // namespace pkg::docrender::testutil
