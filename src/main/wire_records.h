#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <string_view>

#include "diff/run_diff_line.h"
#include "main/startup_record.h"

// The JSON form of the records that cross the bridge to the page. Keys are written in a fixed
// order (an ordered JSON object), integers in full: NO_DIFF_LINE is 18446744073709551615.

namespace twinpane::diff {

void to_json(nlohmann::ordered_json& json, const DiffSegment& segment);
void to_json(nlohmann::ordered_json& json, const DiffResponse& response);

}  // namespace twinpane::diff

namespace twinpane {

void to_json(nlohmann::ordered_json& json, const InitialSetup& setup);

// Writes the compact JSON of a response, byte for byte what dumping its JSON value gives, in
// chunks handed to `sink`, without building the value first: a diff of two large files can hold
// millions of segments, whose JSON objects would take many times the memory of the files.
void write_json(const diff::DiffResponse& response,
                const std::function<void(std::string_view)>& sink);

void append_json(std::string& out, const diff::DiffResponse& response);

}  // namespace twinpane
