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
//   3. Interpreter line. A first line "#!..." (after a byte-order mark, if
//      any) names an interpreter: the word after the last "/", or for
//      "/usr/bin/env" the program env starts once its options and NAME=value
//      assignments are passed; "sh" scripts that "exec" another tool within
//      lines 2 to 5 count as that tool; version suffixes such as "2.7" are
//      cut. INTERPRETERS turns it into candidates.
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
//
// This is the library's only public header. The tables, the strategies and the
// reader behind detect are private to the library.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace langscope {

// ---- Detection ----

// An I/O failure. `message` reads "{os text} (os error {n})" for operating
// system errors and INVALID_UTF8_MESSAGE for text that is not UTF-8.
struct IoError {
  std::string message;
};

enum class Strategy { ByFileName, ByExtension, ByShebang, ByHeuristics, ByClassifier };

struct LanguageDetection {
  Strategy strategy;
  std::string_view language;  // a name from LANGUAGE_INFO, static
};

// std::monostate: no language could be named, a normal result.
using DetectResult = std::variant<std::monostate, LanguageDetection, IoError>;

// The language of the file at `path`. A file that the name or a
// single-language extension decides is never opened, so a missing "Makefile"
// is still named; a caller that must know the file exists checks that itself.
// Otherwise the file is read once through one 8192-byte buffer shared by the
// interpreter step and the text step; the whole file must be valid UTF-8, but
// heuristics and classifier see only its first 51200 bytes. A file that cannot
// seek (a pipe, "<(...)") is read again from what the interpreter step kept.
DetectResult detect(const std::filesystem::path& path);

// The same steps for a file whose bytes the caller has already read:
// `content` stands for what reading `path` would give, and the file is not
// opened. A pipe or a process substitution gives its bytes only once, so a
// caller that read one for its text can still have its language named.
DetectResult detect(const std::filesystem::path& path, std::string_view content);

// ---- Errors worded as detect words them ----
// For a caller that reads files itself and wants its failures to read like
// those of detect.

inline constexpr std::string_view INVALID_UTF8_MESSAGE = "stream did not contain valid UTF-8";

// The IoError for an errno value, e.g. "No such file or directory (os error 2)".
IoError io_error_from_errno(int error_number);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// ---- The language registry ----
// Every name detect returns is a key here; names are ASCII display names
// ("C++", "Graphviz (DOT)") compared byte for byte, case-sensitively.

// The error of Language::try_from.
struct LanguageNotFound {
  static constexpr std::string_view message = "Language not found";
};

// One registry entry. Its name is a static string that lives as long as the
// program.
struct Language {
  std::string_view name;

  // The registry entry registered under exactly `name`.
  static std::variant<Language, LanguageNotFound> try_from(std::string_view name);
};

// All registered languages, sorted by the bytes of their names.
extern const std::span<const Language> LANGUAGE_INFO;

}  // namespace langscope
