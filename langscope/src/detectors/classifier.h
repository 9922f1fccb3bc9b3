// The token classifier: the last strategy of detection. When two or more
// candidate languages are left after the name, the interpreter line and the
// heuristics, it picks the one whose token statistics best explain the text.
//
// It is naive Bayes without priors: a candidate's score is the sum, in text
// order, of ln(n / N) over the text's kept tokens (see kept_tokens.h) under
// that language's token map, with UNKNOWN_TOKEN_LOG_PROB for a token the map
// lacks. A candidate without a map scores minus infinity. The highest score
// wins; equal scores keep candidate order, so the earlier candidate wins.
//
// Runs on the caller's thread and reads only constant data.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tokenizer/kept_tokens.h"

namespace langscope {

inline constexpr double UNKNOWN_TOKEN_LOG_PROB = -19.0;

// Picks one of the candidates (the pipeline passes two or more) for the text,
// which detection has already cut to its content limit. The returned view is
// the chosen element of `candidates`; with no candidates it is empty.
std::string_view classify(std::string_view text, std::span<const std::string_view> candidates);

// Whether the built-in table holds a token map for the language.
bool has_token_map(std::string_view language);

// The built-in map's value for a token, or nothing when the language has no
// map or its map lacks the token.
std::optional<double> token_log_prob(std::string_view language, std::string_view token);

// The scoring step once a text is resolved: `keys` holds each distinct
// token's key once and `occurrences` the index into `keys` of every kept
// token, in text order. Tokens may share a key only when every map gives
// them the same value, so the sums come out exactly as per token.
template <class Maps, class Key>
std::string_view pick_candidate(const Maps& maps, std::span<const Key> keys,
                                std::span<const std::uint32_t> occurrences,
                                std::span<const std::string_view> candidates) {
  if (candidates.empty()) return {};
  // Keeping the first of the highest scores is what a stable sort by score,
  // highest first, would put in front.
  std::string_view winner = candidates.front();
  double best = 0.0;
  bool first = true;
  std::vector<double> values(keys.size());
  for (const auto candidate : candidates) {
    double score = -std::numeric_limits<double>::infinity();
    if (const auto* map = maps.find(candidate)) {
      for (std::size_t i = 0; i < keys.size(); ++i) values[i] = maps.log_prob(*map, keys[i]);
      score = 0.0;
      for (const auto at : occurrences) score += values[at];
    }
    if (first || score > best) {
      winner = candidate;
      best = score;
      first = false;
    }
  }
  return winner;
}

// The scoring rule over any source of token maps. The built-in table is one;
// the accuracy benchmark passes maps trained in memory. `Maps` provides
//   Key key(std::string_view token) const;  // resolved once per distinct token
//   const Map* find(std::string_view language) const;
//   double log_prob(const Map&, const Key&) const;  // UNKNOWN_TOKEN_LOG_PROB if absent
template <class Maps>
std::string_view classify_with(const Maps& maps, std::string_view text,
                               std::span<const std::string_view> candidates) {
  if (candidates.empty()) return {};
  // A text repeats its tokens a lot, so each distinct token is looked up once
  // per candidate; the sum still runs over every occurrence in text order.
  std::unordered_map<std::string_view, std::uint32_t> index;
  std::vector<std::string_view> distinct;
  std::vector<std::uint32_t> occurrences;
  for_each_kept_token(text, [&](std::string_view token) {
    const auto [found, added] =
        index.try_emplace(token, static_cast<std::uint32_t>(distinct.size()));
    if (added) distinct.push_back(token);
    occurrences.push_back(found->second);
  });
  using Key = decltype(maps.key(std::string_view{}));
  std::vector<Key> keys;
  keys.reserve(distinct.size());
  for (const auto token : distinct) keys.push_back(maps.key(token));
  return pick_candidate(maps, std::span<const Key>(keys),
                        std::span<const std::uint32_t>(occurrences), candidates);
}

}  // namespace langscope
