#pragma once

#include <functional>
#include <string>
#include <string_view>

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

// Appends the JSON to `out`.
void append_json(std::string& out, const diff::DiffResponse& response);
void append_json(std::string& out, const InitialSetup& setup);

}  // namespace twinpane
