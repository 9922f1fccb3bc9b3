#include "detectors/interpreters.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "detectors/table_search.h"

namespace langscope {

std::optional<CandidateList> lookup_interpreter(std::string_view interpreter) {
  const InterpreterEntry* entry = detail::find_sorted(
      INTERPRETERS, interpreter, [](const InterpreterEntry& e) { return e.interpreter; });
  if (entry == nullptr) return std::nullopt;
  return entry->candidates;
}

namespace {

// The two expressions of the interpreter step, searched as Unicode text with
// leftmost-first (Perl) semantics and "." stopping only at a line feed.
//
// "\w" here means letters, marks, decimal digits and connector punctuation.
// PCRE2's own \w under UCP leaves out marks and most connector punctuation
// and takes in every number, so the class is spelled out.
constexpr std::string_view SHEBANG_HACK_RE = R"(exec ([\p{L}\p{M}\p{Nd}\p{Pc}]+).+\$0.+\$@)";
// A version number such as the "2.7" of "python2.7".
constexpr std::string_view RE = "[0-9]\\.[0-9]";

constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";

class UnicodeRegex {
 public:
  explicit UnicodeRegex(std::string_view pattern) {
    std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(
        pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                          PCRE2_UTF | PCRE2_UCP, &error_code, &error_offset, context.get());
    if (code_ == nullptr) {
      // The patterns are constants; failing here is a fault of this file.
      std::fprintf(stderr, "langscope: interpreter expression does not compile (error %d)\n",
                   error_code);
      std::abort();
    }
  }
  UnicodeRegex(const UnicodeRegex&) = delete;
  UnicodeRegex& operator=(const UnicodeRegex&) = delete;

  // Where the leftmost match and its first group lie in `text`, if it matches.
  struct Match {
    std::size_t start;
    std::string_view group1;
  };
  std::optional<Match> search(std::string_view text) const {
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(code_, nullptr), &pcre2_match_data_free);
    const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                               data.get(), nullptr);
    if (rc < 0) return std::nullopt;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    Match match{ovector[0], {}};
    if (rc > 1 && ovector[2] != PCRE2_UNSET) {
      match.group1 = text.substr(ovector[2], ovector[3] - ovector[2]);
    }
    return match;
  }

 private:
  // Built once and kept for the life of the process, so never freed.
  pcre2_code* code_ = nullptr;
};

// Function-local statics: the first caller builds, concurrent callers wait.
const UnicodeRegex& shebang_hack_re() {
  static const UnicodeRegex regex(SHEBANG_HACK_RE);
  return regex;
}

const UnicodeRegex& version_re() {
  static const UnicodeRegex regex(RE);
  return regex;
}

// Splits valid UTF-8 at Unicode white space, dropping empty words.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  int32_t word_start = -1;
  while (i < length) {
    const int32_t char_start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    const bool space = c >= 0 && u_isUWhiteSpace(c);
    if (space && word_start >= 0) {
      words.push_back(text.substr(word_start, char_start - word_start));
      word_start = -1;
    } else if (!space && word_start < 0) {
      word_start = char_start;
    }
  }
  if (word_start >= 0) words.push_back(text.substr(word_start));
  return words;
}

// What follows the last "/" of a word, or the whole word.
std::string_view after_last_slash(std::string_view word) {
  const auto slash = word.rfind('/');
  return slash == std::string_view::npos ? word : word.substr(slash + 1);
}

// env's long options that take a value, as "--name=value" or the next word.
constexpr std::array<std::string_view, 3> ENV_LONG_OPTIONS_WITH_VALUE{"--chdir", "--split-string",
                                                                      "--unset"};

// The program that "env ARGS..." starts: what follows env's options and its
// NAME=value assignments. env stops reading options at the first word that is
// not one ("--" included), and "-S STRING" splits STRING into more arguments,
// options among them; the words here are already split, so only a value
// glued to "-S" ("-Spython3") still has to be read as a word of its own.
// Nothing when env is left without a program.
std::optional<std::string_view> program_started_by_env(std::span<const std::string_view> args) {
  std::vector<std::string_view> pending(args.rbegin(), args.rend());  // the next word is last
  const auto take = [&]() {
    const auto word = pending.back();
    pending.pop_back();
    return word;
  };
  bool reading_options = true;
  while (!pending.empty()) {
    const auto word = take();
    if (reading_options && word == "--") {
      reading_options = false;
    } else if (reading_options && word.starts_with("--")) {
      const auto equals = word.find('=');
      const auto name = word.substr(0, equals);
      if (std::find(ENV_LONG_OPTIONS_WITH_VALUE.begin(), ENV_LONG_OPTIONS_WITH_VALUE.end(), name) ==
          ENV_LONG_OPTIONS_WITH_VALUE.end()) {
        continue;  // a flag, or an option whose value can only follow "="
      }
      if (equals == std::string_view::npos) {
        if (name != "--split-string" && !pending.empty()) take();
      } else if (name == "--split-string" && equals + 1 < word.size()) {
        pending.push_back(word.substr(equals + 1));
      }
    } else if (reading_options && word.starts_with('-')) {
      // A cluster of short options ("-iu NAME"; "-" alone means "-i"). The
      // first one that takes a value takes the rest of the word, or the next
      // word when nothing is glued to it.
      for (std::size_t at = 1; at < word.size(); ++at) {
        const char option = word[at];
        if (option != 'u' && option != 'C' && option != 'S') continue;
        const auto glued = word.substr(at + 1);
        if (option == 'S') {
          if (!glued.empty()) pending.push_back(glued);
        } else if (glued.empty() && !pending.empty()) {
          take();
        }
        break;
      }
    } else if (word.find('=') != std::string_view::npos) {
      reading_options = false;  // NAME=value
    } else {
      return word;
    }
  }
  return std::nullopt;
}

// Lines 2 to 5 of an "sh" script joined by line feeds; lines that cannot be
// read count but are left out.
std::string read_following_lines(BufferedReader& reader) {
  std::string joined;
  bool first = true;
  for (int n = 0; n < 4; ++n) {
    auto line = reader.read_line();
    if (std::holds_alternative<IoError>(line)) continue;
    const auto& text = std::get<std::optional<std::string>>(line);
    if (!text) break;
    if (!first) joined += '\n';
    joined += *text;
    first = false;
  }
  return joined;
}

}  // namespace

std::variant<CandidateList, IoError> get_languages_from_shebang(BufferedReader& reader) {
  auto first = reader.read_line();
  if (auto* error = std::get_if<IoError>(&first)) return std::move(*error);
  const auto& read = std::get<std::optional<std::string>>(first);
  if (!read) return CandidateList{};
  std::string_view line = *read;
  // Editors on some systems put a byte-order mark in front of UTF-8 text; the
  // interpreter line is still the first thing in the file.
  if (line.starts_with(UTF8_BYTE_ORDER_MARK)) line.remove_prefix(UTF8_BYTE_ORDER_MARK.size());
  if (line.size() < 2 || !line.starts_with("#!")) return CandidateList{};

  std::string interpreter;
  const std::vector<std::string_view> line_words = split_words(line.substr(2));
  if (!line_words.empty() && line_words[0].ends_with("/env")) {
    // env's own options and assignments may hold a "/" ("PATH=/x"), so the
    // program is found among the words of the whole line.
    const auto program = program_started_by_env(std::span(line_words).subspan(1));
    if (!program) return CandidateList{};
    interpreter = after_last_slash(*program);
  } else {
    const std::vector<std::string_view> words = split_words(after_last_slash(line));
    if (words.empty()) return CandidateList{};
    interpreter = words[0];
    if (interpreter == "sh") {
      // Polyglot scripts start under sh and hand themselves to the real tool:
      //   exec tclsh "$0" "$@"
      const std::string following = read_following_lines(reader);
      if (auto match = shebang_hack_re().search(following)) interpreter = match->group1;
    }
  }

  if (auto version = version_re().search(interpreter)) interpreter.resize(version->start);

  return lookup_interpreter(interpreter).value_or(CandidateList{});
}

}  // namespace langscope
