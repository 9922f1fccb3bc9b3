// Source tokenizer for the token classifier.
//
// One set of rules for every language, shaped after the C family, scripting
// languages and markup. The classifier keeps only identifiers and punctuation;
// numbers, strings and line comments are recognised so that their insides are
// skipped. The committed token statistics were gathered with exactly these
// rules, so they are a contract: block comments are deliberately not skipped,
// and "#", "%" and "--" open a line comment in every language.
//
// A Tokens value makes one pass over one text with one character of lookahead.
// Tokens are views into the text; nothing is allocated per token. A Tokens
// value belongs to one thread; separate texts can be tokenized in parallel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace langscope {

enum class TokenKind { Identifier, Punctuation, NumberLiteral, StringLiteral, Comment };

struct Token {
  TokenKind kind;
  std::string_view text;  // a slice of the tokenized text
  std::size_t offset;     // byte offset of the slice in the text
};

class Tokens {
 public:
  // The text should be valid UTF-8; an ill-formed byte sequence becomes a
  // punctuation token of its own instead of stopping the scan.
  explicit Tokens(std::string_view text) : text_(text) {}

  // The next token in text order, or nothing at the end of the text.
  std::optional<Token> next();

 private:
  struct Char {
    std::int32_t code;  // the code point, or -1 for an ill-formed byte sequence
    std::size_t width;  // bytes taken by the character, 0 at the end of the text
  };

  Char peek(std::size_t at) const;
  Token make(TokenKind kind) const;
  void skip_white_space();
  template <class Predicate>
  void take_while(Predicate accepts);
  Token number_after_zero();
  Token decimal_number();
  Token line_comment(char opener);
  Token quoted(char delimiter);

  std::string_view text_;
  std::size_t position_ = 0;  // byte position of the next character
  std::size_t start_ = 0;     // byte position where the current token starts
};

}  // namespace langscope
