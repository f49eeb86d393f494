// The vesk lexer: turns a TypeScript source into one flat token list.
// Comments stay as tokens; a template literal with placeholders comes out as
// the tokens of a Fmt.sprintf call; a slash starts a regular expression or a
// division depending on the token before it.
//
// Thread-safety: a Lexer and its TokenList serve one thread at a time.
#pragma once

#include <deque>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vesk/ast/token.h"
#include "vesk/errorx/error.h"

namespace vesk::ast {

// Template literals nested inside placeholders deeper than this fail.
inline constexpr int kMaxTemplateDepth = 1000;

// The tokens of one source, with the storage their texts and file names live
// in. Texts of tokens may also view the lexed source: keep it alive too.
class TokenList {
 public:
  TokenList() = default;
  // Texts and names go to mr (for example the arena of the tree built from
  // the tokens), which must outlive the list's users.
  explicit TokenList(std::pmr::memory_resource* mr) : mr_(mr) {}
  TokenList(const TokenList&) = delete;
  TokenList& operator=(const TokenList&) = delete;
  TokenList(TokenList&&) = default;
  TokenList& operator=(TokenList&&) = default;

  std::vector<Token> tokens;
  std::string_view file;  // the file name of the tokens' positions

  // Copies text into the list's storage.
  std::string_view Save(std::string_view text);
  // The one stored copy of a file name.
  const std::string_view* Intern(std::string_view name);

 private:
  std::pmr::memory_resource* resource();

  std::unique_ptr<std::pmr::monotonic_buffer_resource> own_;
  std::pmr::memory_resource* mr_ = nullptr;
  std::vector<const std::string_view*> names_;
};

// The lexical error: its message, the text collected so far, and where it was
// detected. Text() is the message alone.
class LexError final : public errorx::ErrorNode {
 public:
  LexError(std::string message, std::string token, std::string file, int64_t line, int64_t column)
      : message_(std::move(message)), token_(std::move(token)), file_(std::move(file)), line_(line), column_(column) {}
  std::string Text() const override { return message_; }
  std::string_view TypeName() const override { return "*ast.lexError"; }
  const std::string& Message() const { return message_; }
  const std::string& TokenText() const { return token_; }
  Position Pos() const { return Position{file_, line_, column_}; }

 private:
  std::string message_, token_, file_;
  int64_t line_, column_;
};

class Lexer {
 public:
  // Lexes src (which must outlive the list) into out, naming positions after
  // file. Line starts at 1.
  Lexer(std::string_view src, std::string_view file, TokenList* out);

  // Reads to the end of the input, appending every token. Returns the first
  // lexical error; tokens appended before it stay. Appends no EOF token.
  Result<void> Run();

 private:
  friend class LexerImpl;
  std::string_view src_;
  const std::string_view* file_;
  TokenList* out_;
  int depth_ = 0;
  size_t base_ = 0;  // offset of src_ in the outermost source
  // Extents of template placeholders already scanned: start -> end offset.
  std::shared_ptr<std::unordered_map<size_t, size_t>> extents_;
};

// Lexes text with file name "[inline]".
Result<TokenList> Lex(std::string_view text);

}  // namespace vesk::ast
