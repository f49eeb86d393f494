// Text folding shared by the NOCASE collation, the SQL function like and the
// platform's own searches: case and accents are ignored ('Á', 'á' and 'a'
// fold alike), characters without a decomposition stay distinct ('ß' is not
// "ss").
//
// Thread-safe: the fold table is filled once by InitFoldTable (from Startup)
// and only read afterwards.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pkg/sqx/value.h"
#include "vesk/errorx/error.h"

namespace pkg::dbx {

// Fills the table of the folds of U+0000..U+02FF. Idempotent.
void InitFoldTable();

// The case- and accent-free form of a text; each byte that does not decode
// as UTF-8 counts as one U+FFFD.
std::string Fold(std::string_view s);
void AppendFold(std::string& out, std::string_view s);

// The fold of any text without the table: NFD, nonspacing marks dropped,
// NFC, simple lower case per character.
std::string foldSlow(std::string_view s);

// The NOCASE collation: the folds compared byte by byte, a prefix first.
// Allocates nothing for characters below U+0300.
int compareFolded(std::string_view a, std::string_view b);

// The text of a LIKE operand: an integer in decimal, a real in Go's %v
// form, a blob's bytes, a text. Others: "LIKE: unsupported operand type %T".
vesk::Result<std::string> likeText(const sqx::Value& v);

// The matcher over folded texts; escape is the escape character or none.
bool matchLike(std::string_view pattern, std::string_view text, std::optional<char32_t> escape);

// Folds both texts and matches them.
bool likeTexts(std::string_view pattern, std::string_view text, std::optional<char32_t> escape);

// The SQL function like (pattern, text[, escape]): NULL when an operand is.
vesk::Result<std::optional<bool>> likeFolded(const sqx::Value& pattern, const sqx::Value& text,
                                             const sqx::Value* escape);

}  // namespace pkg::dbx
