// The token statistics compiled into the program: for each language with a
// token map, ln(n / N) for every kept token of its sample texts. Built from
// data/token_stats.txt by the generator at build time; nothing is parsed at
// start-up.
//
// Every token of every map is stored once in `token_bytes`; `slots` is an
// open-addressing index over them (token_hash, linear probing, a power of two
// long, 0 for an empty slot and id + 1 otherwise). A language's map is a run
// of `entries` sorted by token id, so a lookup is one hash probe per token and
// one binary search per candidate language.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace langscope {

struct TokenEntry {
  std::uint32_t token;  // index into TokenTable::tokens
  std::uint32_t value;  // index into TokenTable::values
};

struct LanguageTokens {
  std::string_view language;
  std::uint32_t first;  // first entry of the map
  std::uint32_t count;  // entries of the map
};

struct TokenTable {
  // The bytes of every token, one after another, and where each one ends.
  // Offsets rather than a view per token: a table of pointers is fixed up by
  // the loader at every start of a position-independent program, a hundred
  // thousand relocations that touch every page of the table.
  std::string_view token_bytes;
  std::span<const std::uint32_t> token_ends;
  std::span<const std::uint32_t> slots;
  std::span<const double> values;
  std::span<const TokenEntry> entries;
  std::span<const LanguageTokens> languages;  // sorted by name, byte for byte

  std::size_t token_count() const { return token_ends.size(); }
  std::string_view token(std::uint32_t id) const {
    const std::uint32_t start = id == 0 ? 0 : token_ends[id - 1];
    return token_bytes.substr(start, token_ends[id] - start);
  }
};

extern const TokenTable TOKEN_TABLE;

// The id of a token that some map holds, or nothing.
std::optional<std::uint32_t> find_token_id(const TokenTable& table, std::string_view token);

// The map of a language, or nothing for a language without one.
const LanguageTokens* find_language_tokens(const TokenTable& table, std::string_view language);

// The map's value for a token id, or nothing when the map lacks the token.
std::optional<double> find_log_prob(const TokenTable& table, const LanguageTokens& map,
                                    std::uint32_t token);

}  // namespace langscope
