/*
 * Checks the tokenizer by writing each token as a kind letter, a colon and its text, then
 * comparing the list with an expected one. The tokenize helper drains a Tokens scanner and checks
 * on the way that each token is a slice of the input. One table covers the splitting rules, and
 * two more tests cover bytes that are not valid UTF-8.
 */
#include "tokenizer/tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace langscope {
namespace {

// One letter per kind keeps the expected token lists readable.
char letter(TokenKind kind) {
  switch (kind) {
    case TokenKind::Identifier:
      return 'I';
    case TokenKind::Punctuation:
      return 'P';
    case TokenKind::NumberLiteral:
      return 'N';
    case TokenKind::StringLiteral:
      return 'S';
    case TokenKind::Comment:
      return 'C';
  }
  // Reached only by a value outside the listed kinds. The switch has no default, so a compiler can
  // warn when a kind is added.
  return '?';
}

std::vector<std::string> tokenize(std::string_view text) {
  std::vector<std::string> out;
  Tokens tokens(text);
  while (auto token = tokens.next()) {
    // Every token must be the slice of the text its offset names.
    EXPECT_EQ(text.substr(token->offset, token->text.size()), token->text);
    // Equal text could still be a copy; equal addresses show that the token views the caller's
    // buffer.
    EXPECT_EQ(token->text.data(), text.data() + token->offset);
    out.push_back(std::string(1, letter(token->kind)) + ":" + std::string(token->text));
  }
  return out;
}

struct Case {
  const char* text;
  std::vector<std::string> expected;
};

TEST(Tokens, SplitsTextByTheSharedRules) {
  // A sign joins the number right after it, so "x-1" ends in "-1" while "x - 1" gives three
  // tokens. In "0b102" the 2 is no binary digit and starts a new number.
  const std::vector<Case> cases = {
      {"foo_bar2 = 0x1F;", {"I:foo_bar2", "P:=", "N:0x1F", "P:;"}},
      {"x-1", {"I:x", "N:-1"}},
      {"x - 1", {"I:x", "P:-", "N:1"}},
      {"a+2.5", {"I:a", "N:+2.5"}},
      {"x-", {"I:x", "P:-"}},
      {"+", {"P:+"}},
      {"3.14.15", {"N:3.14", "P:.", "N:15"}},
      {"0b102", {"N:0b10", "N:2"}},
      {"0X1F", {"N:0", "I:X1F"}},
      {"0o17_7 0o8", {"N:0o17_7", "N:0o", "N:8"}},
      {"0.5 1_000", {"N:0.5", "N:1_000"}},
      {"#include <stdio.h>", {"C:#include <stdio.h>"}},
      {"#[derive(Debug)]", {"C:#[derive(Debug)]"}},
      {"a%b", {"I:a", "C:%b"}},
      {"%%% x\ny", {"C:%%% x", "I:y"}},
      {"// note", {"C:// note"}},
      {"/// doc\r\nz", {"C:/// doc", "I:z"}},
      {"/ 2", {"P:/", "N:2"}},
      {"/* note */", {"P:/", "P:*", "I:note", "P:*", "P:/"}},
      {"a -- b\nc", {"I:a", "C:-- b", "I:c"}},
      {"--- x", {"C:--- x"}},
      {"<!-- x -->", {"P:<", "P:!", "C:-- x -->"}},
      {"it's fine", {"I:it", "P:'", "I:s", "I:fine"}},
      {R"("a\"b" c)", {R"(S:"a\"b")", "I:c"}},
      {R"("a\\" b")", {R"(S:"a\\")", "I:b", "P:\""}},
      {"'x\n'", {"P:'", "I:x", "P:'"}},
      {"\"a\rb\"", {"S:\"a\rb\""}},
      {"`cmd`", {"S:`cmd`"}},
      {"''", {"S:''"}},
      {"\"\"\"doc\"\"\"", {"P:\"", "S:\"\"", "I:doc", "P:\"", "S:\"\""}},
      {"''''", {"P:'", "P:'", "S:''"}},
      {"café", {"I:café"}},
      {"x²", {"I:x²"}},
      {"→", {"P:→"}},
      {"٣٤ -٣", {"N:٣٤", "N:-٣"}},
      {"Ⅻ", {"I:Ⅻ"}},
      {"<!DOCTYPE html>", {"P:<", "P:!", "I:DOCTYPE", "I:html", "P:>"}},
      {"a\u00a0b\u2028c\u3000d", {"I:a", "I:b", "I:c", "I:d"}},
      {"\x01\x1f", {"P:\x01", "P:\x1f"}},
      {"", {}},
      {" \t\r\n\v\f\u0085\u2029", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tokenize(c.text), c.expected) << "text: " << c.text;
  }
}

TEST(Tokens, IllFormedBytesBecomePunctuationAndTheScanGoesOn) {
  // \xff never occurs in UTF-8, and \xc3 needs a continuation byte, which the space is not. The
  // space also ends the hex escape, which would otherwise take in the "b".
  const std::string text = "a\xff\xc3 b";
  const auto tokens = tokenize(text);
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_EQ(tokens[0], "I:a");
  EXPECT_EQ(tokens[1], "P:\xff");
  EXPECT_EQ(tokens[2], "P:\xc3");
  EXPECT_EQ(tokens[3], "I:b");
}

TEST(Tokens, TruncatedCharacterAtTheEndOfTheTextEndsTheScan) {
  const std::string text = "x\xe2\x86";
  const auto tokens = tokenize(text);
  ASSERT_EQ(tokens.size(), 2u);
  // \xe2 opens a three-byte character whose last byte is absent, so the two bytes left form one
  // token.
  EXPECT_EQ(tokens[1], "P:\xe2\x86");
}

}  // namespace
}  // namespace langscope
