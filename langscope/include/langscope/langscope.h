#pragma once

// langscope: names the programming or markup language of a file.
//
// How detection decides
// ---------------------
// Five strategies run from the cheapest to the dearest, and detection stops
// as soon as exactly one candidate language is left:
//
//   1. File name. An exact, case-sensitive match in FILENAMES ("Makefile",
//      "CMakeLists.txt", ".bashrc") decides at once; the file is not opened.
//   2. Extension. get_extension finds the longest known suffix that begins at
//      a dot, ASCII case folded ("Main.Java" -> ".java", "view.blade.php" ->
//      ".blade.php"). Its EXTENSIONS entry is the ordered candidate list; one
//      candidate decides without opening the file.
//   3. Interpreter line. A first line "#!..." names an interpreter (the word
//      after the last "/", or the word after "env"; "sh" scripts that "exec"
//      another tool within lines 2 to 5 count as that tool; version suffixes
//      such as "2.7" are cut). INTERPRETERS turns it into candidates.
//   4. Content rules. For an extension that still has several candidates,
//      DISAMBIGUATIONS holds an ordered rule list; the first rule whose
//      languages are all still candidates and whose pattern holds on the
//      first 50 KiB of text names the languages to keep.
//   5. Classifier. Whatever is still open is scored with token statistics;
//      ties go to the earlier candidate.
//
// Later strategies only narrow: a step whose answer shares nothing with the
// current candidates leaves them as they were, and a step that knows nothing
// (an empty answer) changes nothing. So the order of every candidate list is
// part of the data, and it is kept through every step.
//
// Trade-offs
// ----------
// - The tables are data files (langscope/data/) turned into sorted constant
//   arrays at build time: one line per entry to review, binary search to look
//   up, nothing allocated or initialized at start-up.
// - Content rules are PCRE2 expressions matched over bytes. Each is compiled
//   once, on first use, and shared by all threads. Each search has a fixed
//   work budget over all its start positions (PCRE2's own match limit counts
//   per start and lets "^\s*" rules go quadratic on blank lines); a search
//   that runs out, like one that hits a PCRE2 limit, counts as failed and
//   its pattern as false, so hostile text costs tens of milliseconds at most
//   and never breaks detection.
// - Only the first line of a file can make the interpreter step fail; later
//   lines are read on a best-effort basis.
//
// Threads: every function here may be called from several threads at once.
// The only shared state is the set of compiled expressions, built once.

#include "langscope/classifier.h"
#include "langscope/detect.h"
#include "langscope/extensions.h"
#include "langscope/heuristics.h"
#include "langscope/interpreters.h"
#include "langscope/language.h"
#include "langscope/pipeline.h"
#include "langscope/reader.h"
