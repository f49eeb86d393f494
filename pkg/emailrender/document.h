// The e-mail document: a subject, a preview line and bands (sections) of
// columns of blocks, every translatable string carrying its own languages.
// ParseDocument reads the XML form; WriteDocument writes the canonical one,
// so two saves of the same content give the same bytes.
//
// Thread-safety: the types are plain values; the functions keep no state
// but the fixed sets, which are only read.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"

namespace pkg::emailrender {

// Prose markup per language code ("en", "es"). An empty value counts as
// absent; an absent Text is an empty one.
struct Text {
  std::map<std::string, std::string> values;  // sorted by code

  // The value in lang, else the one in fallback (possibly empty).
  std::string_view Get(std::string_view lang, std::string_view fallback) const;
  bool Empty() const;
};

// The look of a band or a column, by meanings only.
struct BoxStyle {
  std::string Background;  // a tone: surface, muted, accent, brand, success, warning, danger
  bool Border = false;
  std::string Radius;
  std::string Padding;
  std::string Align;
  bool Empty() const;
};

// A line of a fields block or a column of a list block.
struct Item {
  Text Label;
  std::string Value;
  std::string Align;
};

struct Block {
  std::string ID;
  std::string Type;  // one of the thirteen kinds
  emailrender::Text Text;
  emailrender::Text Alt;
  std::string URL;
  std::string Image;
  std::string Source;
  std::vector<Item> Items;
  std::string Value;
  std::string Size;
  std::string Align;
  std::string Tone;
  std::string SpaceBelow;
  bool FullWidth = false;
};

struct Column {
  int64_t Width = 0;  // percent; 0 when not given
  BoxStyle Style;
  std::vector<Block> Blocks;
};

struct Section {
  std::string ID;
  BoxStyle Style;
  std::string SpaceBelow;
  bool Bleed = false;
  std::vector<Column> Columns;  // at least one after parsing
};

struct Document {
  std::string Lang;
  Text Subject;
  Text Preview;
  std::vector<Section> Sections;
};

// The block kinds in the order the reader lists them.
inline constexpr std::string_view kBlockKinds[] = {"heading", "paragraph", "button", "link",   "pill",
                                                   "code",    "image",     "logo",   "divider", "spacer",
                                                   "notice",  "fields",    "list"};
bool IsBlockKind(std::string_view kind);
bool IsTextBlock(std::string_view kind);  // may hold <text>
bool IsItemBlock(std::string_view kind);  // may hold <item>
bool IsProseMark(std::string_view name);  // b strong i em u s a br p

// Reads a whole document; errors begin with "email document: ".
vesk::Result<Document> ParseDocument(std::string_view data);

// The canonical XML text of doc. Never fails and does not validate.
std::string WriteDocument(const Document& doc);

}  // namespace pkg::emailrender
