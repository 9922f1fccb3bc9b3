#include "langscope/classifier.h"

#include <algorithm>

#include "detectors/token_hash.h"
#include "detectors/token_table.h"

namespace langscope {

std::optional<std::uint32_t> find_token_id(const TokenTable& table, std::string_view token) {
  const auto mask = table.slots.size() - 1;
  for (auto slot = token_hash(token) & mask; table.slots[slot] != 0; slot = (slot + 1) & mask) {
    const auto id = table.slots[slot] - 1;
    if (table.tokens[id] == token) return id;
  }
  return std::nullopt;
}

const LanguageTokens* find_language_tokens(const TokenTable& table, std::string_view language) {
  const auto found = std::lower_bound(
      table.languages.begin(), table.languages.end(), language,
      [](const LanguageTokens& map, std::string_view name) { return map.language < name; });
  if (found == table.languages.end() || found->language != language) return nullptr;
  return &*found;
}

std::optional<double> find_log_prob(const TokenTable& table, const LanguageTokens& map,
                                    std::uint32_t token) {
  const auto entries = table.entries.subspan(map.first, map.count);
  const auto found =
      std::lower_bound(entries.begin(), entries.end(), token,
                       [](const TokenEntry& entry, std::uint32_t id) { return entry.token < id; });
  if (found == entries.end() || found->token != token) return std::nullopt;
  return table.values[found->value];
}

namespace {

// Tokens that no map holds get no id and score as unknown everywhere.
struct BuiltInMaps {
  const TokenTable& table;

  std::optional<std::uint32_t> key(std::string_view token) const {
    return find_token_id(table, token);
  }
  const LanguageTokens* find(std::string_view language) const {
    return find_language_tokens(table, language);
  }
  double log_prob(const LanguageTokens& map, const std::optional<std::uint32_t>& token) const {
    if (!token) return UNKNOWN_TOKEN_LOG_PROB;
    return find_log_prob(table, map, *token).value_or(UNKNOWN_TOKEN_LOG_PROB);
  }
};

}  // namespace

std::string_view classify(std::string_view text, std::span<const std::string_view> candidates) {
  return classify_with(BuiltInMaps{TOKEN_TABLE}, text, candidates);
}

bool has_token_map(std::string_view language) {
  return find_language_tokens(TOKEN_TABLE, language) != nullptr;
}

std::optional<double> token_log_prob(std::string_view language, std::string_view token) {
  const auto* map = find_language_tokens(TOKEN_TABLE, language);
  const auto id = find_token_id(TOKEN_TABLE, token);
  if (map == nullptr || !id) return std::nullopt;
  return find_log_prob(TOKEN_TABLE, *map, *id);
}

}  // namespace langscope
