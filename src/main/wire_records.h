#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "diff/answer_delta.h"
#include "diff/run_diff_line.h"
#include "main/startup_record.h"

// The JSON form of the records that cross the bridge to the page, written straight to text:
// compact, keys in their fixed order, integers in full (NO_DIFF_LINE is 18446744073709551615),
// an absent field of the startup record as null (but `folders`, which only a folder
// comparison's record has at all). No JSON tree is built first: a diff of two
// large files can hold millions of segments, whose JSON objects would take many times the
// memory of the files.

namespace twinpane {

// Writes the JSON in chunks handed to `sink`.
void write_json(const diff::DiffResponse& response,
                const std::function<void(std::string_view)>& sink);
void write_json(const InitialSetup& setup, const std::function<void(std::string_view)>& sink);

// A stretch of one start text: the text's whole count of lines (cut at line feeds), the number
// of the stretch's first line (from 0) and its lines, each with its line end; none where the
// page is to take the whole record instead.
struct StartLines {
  size_t lines = 0;
  size_t from = 0;
  std::optional<std::string_view> text;
};

// The first screen's part of the startup record: {source_language, other_language,
// initial_diff, source, other}, each side {lines, from, text} or null without files.
void append_start_screen(std::string& out, const InitialSetup& setup,
                         const std::optional<StartLines>& source,
                         const std::optional<StartLines>& other);

// A string as its JSON text.
void append_json_string(std::string& out, std::string_view text);

// Appends the JSON to `out`.
void append_json(std::string& out, const diff::DiffResponse& response);
void append_json(std::string& out, const InitialSetup& setup);

// A numbered answer to a page that keeps its answers: the response with "answer" added last, or
// the delta from answer `base` as {"answer", "base", "source_changes", "source_first_diff_line",
// "other_changes", "other_first_diff_line", "timed_out", "simplified"}, each change
// {"from", "to", "lines", "segments"}.
void append_json(std::string& out, const diff::DiffResponse& response, uint64_t answer);
void append_json(std::string& out, const diff::AnswerDelta& delta, uint64_t answer, uint64_t base);

}  // namespace twinpane
