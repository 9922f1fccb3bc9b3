// Which tokens the classifier counts. The trainer and the classifier share
// this rule, so the statistics and the scoring see the same tokens.
#pragma once

#include <cstddef>

#include "tokenizer/tokens.h"

namespace langscope {

// Longer identifiers are mostly generated names or data and say little about
// the language.
inline constexpr std::size_t MAX_TOKEN_BYTES = 32;

inline bool is_kept(const Token& token) {
  return (token.kind == TokenKind::Identifier || token.kind == TokenKind::Punctuation) &&
         token.text.size() <= MAX_TOKEN_BYTES;
}

// Calls visit(text) for every kept token of the text, in text order.
template <class Visit>
void for_each_kept_token(std::string_view text, Visit&& visit) {
  Tokens tokens(text);
  while (auto token = tokens.next()) {
    if (is_kept(*token)) visit(token->text);
  }
}

}  // namespace langscope
