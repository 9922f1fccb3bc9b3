#include "tokenizer/tokens.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace langscope {
namespace {

constexpr std::int32_t kIllFormed = -1;

bool is_ascii_letter(std::int32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(std::int32_t c) {
  return c >= '0' && c <= '9';
}
bool is_non_ascii(std::int32_t c) {
  return c >= 0x80;
}

bool is_white_space(std::int32_t c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

bool is_non_ascii_alphabetic(std::int32_t c) {
  return is_non_ascii(c) && u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
}

bool is_non_ascii_numeric(std::int32_t c) {
  if (!is_non_ascii(c)) return false;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool starts_identifier(std::int32_t c) {
  return is_ascii_letter(c) || c == '_' || is_non_ascii_alphabetic(c);
}

bool continues_identifier(std::int32_t c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || is_non_ascii_alphabetic(c) ||
         is_non_ascii_numeric(c);
}

bool starts_number(std::int32_t c) {
  return is_ascii_digit(c) || is_non_ascii_numeric(c);
}

bool is_hex_digit(std::int32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '_';
}
bool is_octal_digit(std::int32_t c) {
  return (c >= '0' && c <= '7') || c == '_';
}
bool is_binary_digit(std::int32_t c) {
  return c == '0' || c == '1' || c == '_';
}

}  // namespace

Tokens::Char Tokens::peek(std::size_t at) const {
  if (at >= text_.size()) return {0, 0};
  const auto byte = static_cast<unsigned char>(text_[at]);
  if (byte < 0x80) return {byte, 1};
  // A character has at most four bytes; decoding never looks further.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text_.data() + at);
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(4, text_.size() - at));
  std::int32_t width = 0;
  UChar32 code = 0;
  U8_NEXT(bytes, width, length, code);
  return {code < 0 ? kIllFormed : code, static_cast<std::size_t>(width)};
}

Token Tokens::make(TokenKind kind) const {
  return {kind, text_.substr(start_, position_ - start_), start_};
}

void Tokens::skip_white_space() {
  for (auto c = peek(position_); c.width != 0 && is_white_space(c.code); c = peek(position_)) {
    position_ += c.width;
  }
}

template <class Predicate>
void Tokens::take_while(Predicate accepts) {
  for (auto c = peek(position_); c.width != 0 && accepts(c.code); c = peek(position_)) {
    position_ += c.width;
  }
}

std::optional<Token> Tokens::next() {
  skip_white_space();
  if (position_ >= text_.size()) return std::nullopt;
  start_ = position_;
  const auto c = peek(position_);
  position_ += c.width;

  if (starts_identifier(c.code)) {
    take_while(continues_identifier);
    return make(TokenKind::Identifier);
  }
  if (c.code == '0') return number_after_zero();
  if (c.code == '+' || c.code == '-') {
    const auto n = peek(position_);
    if (n.width == 0) return make(TokenKind::Punctuation);
    if (starts_number(n.code)) return decimal_number();
    if (c.code == '-' && n.code == '-') return line_comment('-');
    return make(TokenKind::Punctuation);
  }
  if (starts_number(c.code)) return decimal_number();
  if (c.code == '#' || c.code == '%') return line_comment(static_cast<char>(c.code));
  if (c.code == '/') {
    if (peek(position_).code == '/') return line_comment('/');
    return make(TokenKind::Punctuation);
  }
  if (c.code == '"' || c.code == '\'' || c.code == '`') return quoted(static_cast<char>(c.code));
  return make(TokenKind::Punctuation);
}

Token Tokens::number_after_zero() {
  switch (peek(position_).code) {
    case 'x':
      ++position_;
      take_while(is_hex_digit);
      return make(TokenKind::NumberLiteral);
    case 'o':
      ++position_;
      take_while(is_octal_digit);
      return make(TokenKind::NumberLiteral);
    case 'b':
      ++position_;
      take_while(is_binary_digit);
      return make(TokenKind::NumberLiteral);
    default:
      return decimal_number();
  }
}

Token Tokens::decimal_number() {
  bool seen_dot = false;
  take_while([&seen_dot](std::int32_t c) {
    if (c == '.') {
      if (seen_dot) return false;
      seen_dot = true;
      return true;
    }
    return starts_number(c) || c == '_';
  });
  return make(TokenKind::NumberLiteral);
}

Token Tokens::line_comment(char opener) {
  while (position_ < text_.size() && text_[position_] == opener) ++position_;
  // The line break stays for the next call, which skips it as white space.
  const auto end = text_.find_first_of("\r\n", position_);
  position_ = end == std::string_view::npos ? text_.size() : end;
  return make(TokenKind::Comment);
}

Token Tokens::quoted(char delimiter) {
  const auto at = [this](std::size_t i) { return i < text_.size() ? text_[i] : '\0'; };
  if (at(position_) == delimiter) {
    // Two delimiters in a row are an empty string. Of a longer run only the
    // first is taken, so a run of r delimiters gives r - 2 punctuation tokens
    // and then an empty string, and no string spans several lines.
    if (at(position_ + 1) == delimiter) return make(TokenKind::Punctuation);
    ++position_;
    return make(TokenKind::StringLiteral);
  }
  // Delimiters, backslashes and line feeds are ASCII, and the bytes of a
  // multi-byte character are never ASCII, so a byte scan is exact here.
  bool escaped = false;
  for (auto i = position_; i < text_.size(); ++i) {
    const char byte = text_[i];
    if (byte == '\n') break;
    if (byte == delimiter && !escaped) {
      position_ = i + 1;
      return make(TokenKind::StringLiteral);
    }
    escaped = byte == '\\' ? !escaped : false;
  }
  // Not closed on its line: only the opening delimiter is a token, and the
  // rest of the line is read again as ordinary input.
  return make(TokenKind::Punctuation);
}

}  // namespace langscope
