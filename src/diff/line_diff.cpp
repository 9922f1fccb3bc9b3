#include "diff/line_diff.h"

#include <span>

#include "diff/item_hash.h"
#include "diff/sequence_diff.h"

namespace twinpane::diff {

void map_line_ids(const std::vector<std::string_view>& old_lines,
                  const std::vector<std::string_view>& new_lines, std::vector<uint32_t>& old_ids,
                  std::vector<uint32_t>& new_ids) {
  // Open addressing over (hash tag, id, line of first appearance); twelve bytes a slot keep the
  // table small next to texts of a million lines. Slot line 0 marks an empty slot, so lines are
  // counted from 1 there: source lines first, then other lines.
  struct Slot {
    uint32_t tag;
    uint32_t id;
    uint32_t line;
  };
  const size_t capacity = table_capacity(old_lines.size() + new_lines.size());
  const size_t mask = capacity - 1;
  std::vector<Slot> slots(capacity, Slot{0, 0, 0});
  const auto text_of = [&](uint32_t line) {
    return line <= old_lines.size() ? old_lines[line - 1] : new_lines[line - 1 - old_lines.size()];
  };
  uint32_t next_id = 0;
  uint32_t line_number = 0;

  const auto id_of = [&](std::string_view line) {
    ++line_number;
    const uint64_t h = hash_bytes(line);
    const auto tag = static_cast<uint32_t>(h >> 32);
    for (size_t s = h & mask;; s = (s + 1) & mask) {
      Slot& slot = slots[s];
      if (slot.line == 0) {
        slot = {tag, next_id++, line_number};
        return slot.id;
      }
      if (slot.tag == tag && text_of(slot.line) == line) return slot.id;
    }
  };

  old_ids.resize(old_lines.size());
  new_ids.resize(new_lines.size());
  for (size_t i = 0; i < old_lines.size(); ++i) old_ids[i] = id_of(old_lines[i]);
  for (size_t i = 0; i < new_lines.size(); ++i) new_ids[i] = id_of(new_lines[i]);
}

std::vector<EditOp> compute_line_diff_by_text(const std::vector<std::string_view>& old_lines,
                                              const std::vector<std::string_view>& new_lines,
                                              Deadline deadline) {
  return diff_sequences(std::span<const std::string_view>(old_lines),
                        std::span<const std::string_view>(new_lines), deadline);
}

std::vector<EditOp> compute_line_diff(const std::vector<std::string_view>& old_lines,
                                      const std::vector<std::string_view>& new_lines,
                                      Deadline deadline) {
  if (old_lines.size() <= DISTINCT_ID_THRESHOLD && new_lines.size() <= DISTINCT_ID_THRESHOLD) {
    return compute_line_diff_by_text(old_lines, new_lines, deadline);
  }
  std::vector<uint32_t> old_ids;
  std::vector<uint32_t> new_ids;
  map_line_ids(old_lines, new_lines, old_ids, new_ids);
  return diff_sequences(std::span<const uint32_t>(old_ids), std::span<const uint32_t>(new_ids),
                        deadline);
}

}  // namespace twinpane::diff
