#include "diff/unified_patch.h"

#include <algorithm>
#include <vector>

namespace twinpane::diff {

namespace {

// Lines as the tools that apply a patch cut them: at line feeds only. split_lines also ends a
// line at a lone carriage return, which those tools read as an ordinary byte; a patch cut there
// would put two of its lines on one of theirs.
std::vector<std::string_view> lines_at_line_feeds(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t feed = text.find('\n', start);
    const size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// `prefix` and `name` as a header names a file: C-quoted when a byte would otherwise end or
// bend the name (the form both tools unquote), and with a tab after a name holding a space,
// which tells the tools that the space is part of it.
void append_path(std::string& out, std::string_view prefix, std::string_view name) {
  if (!needs_quotes(name)) {
    out.append(prefix).append(name);
    if (name.find(' ') != std::string_view::npos) out += '\t';
    return;
  }
  out += '"';
  out.append(prefix);
  append_c_escaped(out, name);
  out += '"';
}

// One side of a hunk header: the first line and the count, the count left out when it is one;
// an empty range names the line before it, 0 at the start of the file.
void append_range(std::string& out, size_t start, size_t count) {
  out += std::to_string(count == 0 ? start : start + 1);
  if (count != 1) out.append(",").append(std::to_string(count));
}

void append_line(std::string& out, char mark, std::string_view line) {
  out += mark;
  out.append(line);
  if (line.empty() || line.back() != '\n') out.append("\n\\ No newline at end of file\n");
}

size_t old_end(const EditOp& op) {
  return op.old_start + op.old_len;
}

}  // namespace

bool needs_quotes(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || c == '"' || c == '\\';
  });
}

void append_c_escaped(std::string& out, std::string_view text) {
  static constexpr std::string_view kEscaped = "\a\b\t\n\v\f\r\"\\";
  static constexpr std::string_view kEscapes = "abtnvfr\"\\";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (const size_t at = kEscaped.find(c); at != std::string_view::npos) {
      out += '\\';
      out += kEscapes[at];
    } else if (byte < 0x20 || byte == 0x7F) {
      out += '\\';
      out += static_cast<char>('0' + (byte >> 6));
      out += static_cast<char>('0' + ((byte >> 3) & 7));
      out += static_cast<char>('0' + (byte & 7));
    } else {
      out += c;
    }
  }
}

std::string unified_patch(std::string_view source, std::string_view other,
                          std::string_view source_name, std::string_view other_name,
                          const DiffBudgets& budgets) {
  if (source == other) return {};
  const std::vector<std::string_view> old_lines = lines_at_line_feeds(source);
  const std::vector<std::string_view> new_lines = lines_at_line_feeds(other);
  DiffBudgets exact = budgets;
  exact.whitespace = Whitespace::Exact;
  std::vector<EditOp> ops = diff_line_lists(old_lines, new_lines, exact).ops;
  // A Delete's place on the new side and an Insert's on the old side are only where the search
  // left them; a hunk header needs the line the change stands at on both sides.
  size_t old_at = 0;
  size_t new_at = 0;
  for (EditOp& op : ops) {
    op.old_start = old_at;
    op.new_start = new_at;
    old_at += op.old_len;
    new_at += op.new_len;
  }

  std::string out;
  out.reserve(source.size() + other.size() + 256);
  out.append("--- ");
  append_path(out, "a/", source_name);
  out.append("\n+++ ");
  append_path(out, "b/", other_name);
  out += '\n';

  constexpr size_t kContext = PATCH_CONTEXT_LINES;
  // The script alternates equal runs and changes, so every line between two changes is equal
  // and the lines around a change are equal as far as the next change.
  size_t first = 0;
  while (first < ops.size()) {
    if (ops[first].kind == EditKind::Equal) {
      ++first;
      continue;
    }
    // The changes of one hunk: from `first` on, while the equal run to the next change is short
    // enough that their contexts would meet.
    size_t last = first;
    while (last + 2 < ops.size() && ops[last + 1].old_len <= 2 * kContext) last += 2;
    const size_t lead = std::min(kContext, ops[first].old_start);
    const size_t trail = std::min(kContext, old_lines.size() - old_end(ops[last]));
    const size_t old_from = ops[first].old_start - lead;
    const size_t new_from = ops[first].new_start - lead;
    const size_t old_count = old_end(ops[last]) + trail - old_from;
    const size_t new_count = ops[last].new_start + ops[last].new_len + trail - new_from;

    out.append("@@ -");
    append_range(out, old_from, old_count);
    out.append(" +");
    append_range(out, new_from, new_count);
    out.append(" @@\n");
    for (size_t i = old_from; i < ops[first].old_start; ++i) append_line(out, ' ', old_lines[i]);
    for (size_t k = first; k <= last; ++k) {
      const EditOp& op = ops[k];
      if (op.kind == EditKind::Equal) {
        for (size_t i = op.old_start; i < old_end(op); ++i) append_line(out, ' ', old_lines[i]);
        continue;
      }
      for (size_t i = op.old_start; i < old_end(op); ++i) append_line(out, '-', old_lines[i]);
      for (size_t i = op.new_start; i < op.new_start + op.new_len; ++i) {
        append_line(out, '+', new_lines[i]);
      }
    }
    for (size_t i = old_end(ops[last]); i < old_end(ops[last]) + trail; ++i) {
      append_line(out, ' ', old_lines[i]);
    }
    first = last + 1;
  }
  return out;
}

}  // namespace twinpane::diff
