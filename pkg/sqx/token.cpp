#include "pkg/sqx/token.h"

#include <array>
#include <cstring>

namespace pkg::sqx {

namespace {

constexpr std::array<std::string_view, 111> kTypeNames = {
    "NOTSET", "ERROR", "EOF", "COMMENT", "CREATE", "SHOW", "DROP", "TRUNCATE", "ALTER", "RENAME",
    "SAVEPOINT", "RELEASE", "ROLLBACK", "TO", "TABLE", "DATABASE", "NOT", "EXISTS", "CONSTRAINT", "INDEX",
    "PRIMARY", "INTEGER", "BIGINT", "DECIMAL", "CHAR", "VARCHAR", "TEXT", "MEDIUMTEXT", "BOOL", "BLOB",
    "MEDIUMBLOB", "DATETIME", "DEFAULT", "UNSIGNED", "SELECT", "WITH", "DISTINCT", "INSERT", "INTO", "VALUES",
    "UPDATE", "SET", "DELETE", "FROM", "WHERE", "GROUP", "HAVING", "JOIN", "LEFT", "RIGHT",
    "INNER", "OUTER", "CROSS", "ON", "AS", "IN", "NOTIN", "BETWEEN", "LIKE", "IS",
    "ISNOT", "NOTLIKE", "NOTEXISTS", "ORDER", "BY", "ASC", "DESC", "RANDOM", "LIMIT", "UNION",
    "AND", "OR", "NULL", "TRUE", "FALSE", "FOR", "CASE", "WHEN", "ELSE", "THEN",
    "IDENT", "INT", "FLOAT", "HEX", "STRING", "ADD", "SUB", "MUL", "DIV", "MOD",
    "LSF", "RSF", "ANB", "EQL", "LSS", "GTR", "NT", "NEQ", "LEQ", "GEQ",
    "ASSIGN", "LPAREN", "LBRACK", "LBRACE", "COMMA", "PERIOD", "RPAREN", "COLON", "SEMICOLON", "QUESTION",
    "AT",
};

struct Keyword {
  std::string_view word;
  Type type;
};

// The 74 keywords; INT is the one word that maps to another name (INTEGER).
constexpr Keyword kKeywords[] = {
    {"CREATE", Type::CREATE}, {"SHOW", Type::SHOW}, {"ALTER", Type::ALTER},
    {"TRUNCATE", Type::TRUNCATE}, {"RENAME", Type::RENAME}, {"DROP", Type::DROP},
    {"SAVEPOINT", Type::SAVEPOINT}, {"RELEASE", Type::RELEASE}, {"ROLLBACK", Type::ROLLBACK},
    {"TO", Type::TO}, {"TABLE", Type::TABLE}, {"DATABASE", Type::DATABASE}, {"NOT", Type::NOT},
    {"EXISTS", Type::EXISTS}, {"CONSTRAINT", Type::CONSTRAINT}, {"INDEX", Type::INDEX},
    {"PRIMARY", Type::PRIMARY}, {"INT", Type::INTEGER}, {"INTEGER", Type::INTEGER},
    {"BIGINT", Type::BIGINT}, {"DECIMAL", Type::DECIMAL}, {"CHAR", Type::CHAR},
    {"VARCHAR", Type::VARCHAR}, {"TEXT", Type::TEXT}, {"MEDIUMTEXT", Type::MEDIUMTEXT},
    {"BOOL", Type::BOOL}, {"BLOB", Type::BLOB}, {"MEDIUMBLOB", Type::MEDIUMBLOB},
    {"DATETIME", Type::DATETIME}, {"DEFAULT", Type::DEFAULT}, {"UNSIGNED", Type::UNSIGNED},
    {"SELECT", Type::SELECT}, {"WITH", Type::WITH}, {"DISTINCT", Type::DISTINCT},
    {"INSERT", Type::INSERT}, {"INTO", Type::INTO}, {"VALUES", Type::VALUES},
    {"UPDATE", Type::UPDATE}, {"SET", Type::SET}, {"DELETE", Type::DELETE}, {"FROM", Type::FROM},
    {"WHERE", Type::WHERE}, {"GROUP", Type::GROUP}, {"HAVING", Type::HAVING}, {"JOIN", Type::JOIN},
    {"LEFT", Type::LEFT}, {"RIGHT", Type::RIGHT}, {"INNER", Type::INNER}, {"OUTER", Type::OUTER},
    {"CROSS", Type::CROSS}, {"ON", Type::ON}, {"AS", Type::AS}, {"IN", Type::IN},
    {"BETWEEN", Type::BETWEEN}, {"IS", Type::IS}, {"LIKE", Type::LIKE}, {"NOTLIKE", Type::NOTLIKE},
    {"ORDER", Type::ORDER}, {"BY", Type::BY}, {"ASC", Type::ASC}, {"DESC", Type::DESC},
    {"RANDOM", Type::RANDOM}, {"LIMIT", Type::LIMIT}, {"AND", Type::AND}, {"OR", Type::OR},
    {"NULL", Type::NULL_}, {"TRUE", Type::TRUE_}, {"FALSE", Type::FALSE_}, {"FOR", Type::FOR},
    {"UNION", Type::UNION}, {"CASE", Type::CASE}, {"WHEN", Type::WHEN}, {"ELSE", Type::ELSE},
    {"THEN", Type::THEN},
};
static_assert(std::size(kKeywords) == 74);

// Open-addressing table over the upper-case words, each packed into two
// 64-bit words (no keyword is longer than 10 bytes), built at compile time.
// A lookup packs the candidate the same way and compares two integers.
constexpr size_t kSlots = 256;

struct Key {
  uint64_t lo = 0, hi = 0;
};

constexpr char upperByte(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

constexpr Key packWord(std::string_view w) {
  Key k;
  for (size_t i = 0; i < w.size(); i++) {
    uint64_t b = static_cast<unsigned char>(upperByte(w[i]));
    if (i < 8) {
      k.lo |= b << (8 * i);
    } else {
      k.hi |= b << (8 * (i - 8));
    }
  }
  return k;
}

constexpr size_t slotOf(Key k) {
  return static_cast<size_t>(((k.lo * 0x9E3779B97F4A7C15ull) ^ (k.hi * 0xC2B2AE3D27D4EB4Full)) >> 56) % kSlots;
}

struct KeywordTable {
  std::array<Key, kSlots> key{};
  std::array<int16_t, kSlots> slot{};
  constexpr KeywordTable() {
    for (auto& s : slot) s = -1;
    for (size_t i = 0; i < std::size(kKeywords); i++) {
      Key k = packWord(kKeywords[i].word);
      size_t h = slotOf(k);
      while (slot[h] >= 0) h = (h + 1) % kSlots;
      slot[h] = static_cast<int16_t>(i);
      key[h] = k;
    }
  }
};

constexpr KeywordTable kTable;

}  // namespace

std::string TypeName(Type t) {
  auto i = static_cast<size_t>(t);
  if (i < kTypeNames.size()) return std::string(kTypeNames[i]);
  return "Type(" + std::to_string(i) + ")";
}

// packWord at run time: two loads and an upper-casing of eight bytes at a
// time. Only for bytes below 0x80 (identifiers are ASCII letters, digits
// and "_"), so no byte's sum carries into the next.
Key packWordFast(std::string_view w) {
  Key k;
  std::memcpy(&k.lo, w.data(), w.size() < 8 ? w.size() : 8);
  if (w.size() > 8) std::memcpy(&k.hi, w.data() + 8, w.size() - 8);
  auto up = [](uint64_t x) {
    constexpr uint64_t ones = 0x0101010101010101ull;
    uint64_t geA = x + ones * (0x80 - 'a');      // high bit: byte >= 'a'
    uint64_t gtZ = x + ones * (0x80 - 'z' - 1);  // high bit: byte > 'z'
    uint64_t lowerCase = geA & ~gtZ & (ones * 0x80);
    return x - (lowerCase >> 2);
  };
  k.lo = up(k.lo);
  k.hi = up(k.hi);
  return k;
}

Type LookupKeyword(std::string_view word) {
  // No keyword is shorter than 2 or longer than 10 bytes.
  if (word.size() > 10 || word.size() < 2) return Type::IDENT;
  for (char c : word) {
    if (static_cast<unsigned char>(c) >= 0x80) return Type::IDENT;
  }
  Key k = packWordFast(word);
  for (size_t h = slotOf(k); kTable.slot[h] >= 0; h = (h + 1) % kSlots) {
    if (kTable.key[h].lo == k.lo && kTable.key[h].hi == k.hi) return kKeywords[kTable.slot[h]].type;
  }
  return Type::IDENT;
}

std::string Position::String() const {
  std::string out;
  if (Line > 0) {
    out += "line ";
    out += std::to_string(Line + 1);
    out += ' ';
  }
  out += "column ";
  out += std::to_string(Column);
  return out;
}

}  // namespace pkg::sqx
