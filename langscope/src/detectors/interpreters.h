#pragma once

// Interpreter lines ("#!/usr/bin/env python3") and the table of interpreters.

#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "detectors/extensions.h"
#include "reader.h"

namespace langscope {

struct InterpreterEntry {
  std::string_view interpreter;  // as written in an interpreter line, no version
  CandidateList candidates;
};

// Interpreter names with their candidates, sorted by bytes.
extern const std::span<const InterpreterEntry> INTERPRETERS;

// The candidates of an interpreter name (exact, case-sensitive), or nothing.
std::optional<CandidateList> lookup_interpreter(std::string_view interpreter);

// The candidates named by the interpreter line that `reader` starts with
// (empty when there is none or the interpreter is unknown). A byte-order mark
// in front of "#!" is passed over. For "#!/usr/bin/env ..." the interpreter is
// the program env starts, after env's options ("-S", "-u NAME", "-i", ...)
// and NAME=value assignments. Reads the first line, and for a "#!...sh" line
// up to four more in search of an "exec tool ... $0 ... $@" hand-over. Only
// the first line can fail: a read error or invalid UTF-8 there is returned;
// later lines are best effort. The reader is left wherever reading stopped.
// Safe to call from several threads at once (with one reader each).
std::variant<CandidateList, IoError> get_languages_from_shebang(BufferedReader& reader);

}  // namespace langscope
