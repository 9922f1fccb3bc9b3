#include "detectors/classifier.h"

#include <algorithm>
#include <vector>

#include "detectors/token_hash.h"
#include "detectors/token_table.h"

namespace langscope {

std::optional<std::uint32_t> find_token_id(const TokenTable& table, std::string_view token) {
  const auto mask = table.slots.size() - 1;
  for (auto slot = token_hash(token) & mask; table.slots[slot] != 0; slot = (slot + 1) & mask) {
    const auto id = table.slots[slot] - 1;
    if (table.token(id) == token) return id;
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

// Which entry of the text's keys each table token got. The table's own hash
// index already tells tokens apart, so its ids replace a per-text map of
// token strings (a node allocation and a second hash per distinct token).
// An entry counts only when stamped with the current text's number, which
// spares clearing the array for every text. One array per detecting thread,
// 8 bytes per table token (under 1 MB), made on its first text.
class SeenTokens {
 public:
  static constexpr std::uint32_t NOT_SEEN = UINT32_MAX;

  SeenTokens() : marks_(TOKEN_TABLE.token_count(), 0) {}

  void start_text() {
    if (++stamp_ == 0) {  // wrapped: stamps of old texts would look current
      std::fill(marks_.begin(), marks_.end(), 0);
      stamp_ = 1;
    }
  }

  std::uint32_t find(std::uint32_t id) const {
    const std::uint64_t mark = marks_[id];
    return (mark >> 32) == stamp_ ? static_cast<std::uint32_t>(mark) : NOT_SEEN;
  }

  void set(std::uint32_t id, std::uint32_t at) { marks_[id] = (std::uint64_t{stamp_} << 32) | at; }

 private:
  std::vector<std::uint64_t> marks_;
  std::uint32_t stamp_ = 0;
};

}  // namespace

std::string_view classify(std::string_view text, std::span<const std::string_view> candidates) {
  if (candidates.empty()) return {};
  thread_local SeenTokens seen;
  seen.start_text();
  // Tokens that no map holds all score UNKNOWN_TOKEN_LOG_PROB under every
  // map, so they share one key.
  std::vector<std::optional<std::uint32_t>> keys;
  std::uint32_t unknown_at = SeenTokens::NOT_SEEN;
  std::vector<std::uint32_t> occurrences;
  for_each_kept_token(text, [&](std::string_view token) {
    const auto id = find_token_id(TOKEN_TABLE, token);
    std::uint32_t at = id ? seen.find(*id) : unknown_at;
    if (at == SeenTokens::NOT_SEEN) {
      at = static_cast<std::uint32_t>(keys.size());
      keys.push_back(id);
      if (id) {
        seen.set(*id, at);
      } else {
        unknown_at = at;
      }
    }
    occurrences.push_back(at);
  });
  return pick_candidate(BuiltInMaps{TOKEN_TABLE},
                        std::span<const std::optional<std::uint32_t>>(keys),
                        std::span<const std::uint32_t>(occurrences), candidates);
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
