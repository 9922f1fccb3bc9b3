#include "diff/line_diff.h"

#include <algorithm>
#include <array>
#include <span>

#include "diff/item_hash.h"
#include "diff/sequence_diff.h"

namespace twinpane::diff {

namespace {

// Ids for one side's lines. Each hash is computed a few lines ahead of its lookup, so that the
// table slot can be fetched while the lines before it are looked up: large tables miss the cache
// on nearly every lookup. A small ring holds the hashes in flight.
void intern_lines(TextInterner& interner, const std::vector<std::string_view>& lines,
                  std::vector<uint32_t>& ids) {
  constexpr size_t kAhead = 16;
  std::array<uint64_t, kAhead> ring{};
  const size_t n = lines.size();
  for (size_t i = 0; i < std::min(kAhead, n); ++i) ring[i] = hash_bytes(lines[i]);
  ids.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const uint64_t hash = ring[i % kAhead];
    if (i + kAhead < n) {
      const uint64_t ahead = hash_bytes(lines[i + kAhead]);
      interner.prefetch(ahead);
      ring[i % kAhead] = ahead;
    }
    ids[i] = interner.intern(lines[i], hash);
  }
}

}  // namespace

void map_line_ids(const std::vector<std::string_view>& old_lines,
                  const std::vector<std::string_view>& new_lines, std::vector<uint32_t>& old_ids,
                  std::vector<uint32_t>& new_ids) {
  TextInterner interner;
  // Most lines of a file differ from each other, so the table is sized for that from the start
  // rather than grown step by step.
  interner.reserve(std::max(old_lines.size(), new_lines.size()));
  intern_lines(interner, old_lines, old_ids);
  intern_lines(interner, new_lines, new_ids);
}

std::vector<EditOp> compute_line_diff_by_text(const std::vector<std::string_view>& old_lines,
                                              const std::vector<std::string_view>& new_lines,
                                              Deadline deadline, bool* deadline_passed) {
  return diff_sequences(std::span<const std::string_view>(old_lines),
                        std::span<const std::string_view>(new_lines), deadline, deadline_passed);
}

std::vector<EditOp> compute_line_diff(const std::vector<std::string_view>& old_lines,
                                      const std::vector<std::string_view>& new_lines,
                                      Deadline deadline, bool* deadline_passed) {
  if (old_lines.size() <= DISTINCT_ID_THRESHOLD && new_lines.size() <= DISTINCT_ID_THRESHOLD) {
    return compute_line_diff_by_text(old_lines, new_lines, deadline, deadline_passed);
  }
  std::vector<uint32_t> old_ids;
  std::vector<uint32_t> new_ids;
  map_line_ids(old_lines, new_lines, old_ids, new_ids);
  // Ids are given in order of first appearance, source lines first, so a new id below the
  // number of distinct old lines is a line both sides share. When they share none, every script
  // the search could find is all deletions and insertions, which compaction and grouping make
  // one replacement of everything: that answer needs no search (which would spend its whole
  // budget looking for a match that is not there).
  const uint32_t old_distinct =
      old_ids.empty() ? 0 : *std::max_element(old_ids.begin(), old_ids.end()) + 1;
  if (!old_ids.empty() && !new_ids.empty() &&
      std::none_of(new_ids.begin(), new_ids.end(),
                   [&](uint32_t id) { return id < old_distinct; })) {
    return {EditOp::replacement(0, old_ids.size(), 0, new_ids.size())};
  }
  return diff_sequences(std::span<const uint32_t>(old_ids), std::span<const uint32_t>(new_ids),
                        deadline, deadline_passed);
}

}  // namespace twinpane::diff
