// Worst-case cost of the content rules on hostile text.
//
// For every extension with content rules, builds 51200-byte texts meant to
// make the rule expressions backtrack (long runs of one character, of blank
// lines, nested brackets, and each literal word of the rules repeated), runs
// the rules on each and prints the worst per extension: the median CPU time
// of three runs. The peer is the same rules on an ordinary 51200-byte source
// text. Usage: langscope_backtracking [extension...]

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "detectors/heuristics.h"

namespace {

using namespace langscope;

constexpr std::size_t TEXT_SIZE = 51200;

double thread_cpu_ms() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::string repeat(std::string_view unit) {
  std::string text;
  while (text.size() + unit.size() <= TEXT_SIZE) text += unit;
  text.append(TEXT_SIZE - text.size(), 'x');
  return text;
}

struct Text {
  std::string name;
  std::string bytes;
};

std::vector<Text> generic_texts() {
  std::vector<Text> texts;
  for (std::string_view unit :
       {" ", "a", "\n", "\t", "\r\n", " \n", "a\n", "a:\n", "a :-\n", ":",
        "/", "#", "-",  ".",  "\"",   "'",   "a ",  "a.",   "a,",     "0."}) {
    std::string name = "run of \"";
    for (char c : unit)
      name += c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : std::string(1, c);
    texts.push_back({name + "\"", repeat(unit)});
  }
  for (auto [open, close] : {std::pair{'(', ')'}, {'[', ']'}, {'{', '}'}, {'<', '>'}}) {
    texts.push_back({std::string("nested ") + open + close,
                     std::string(TEXT_SIZE / 2, open) + std::string(TEXT_SIZE / 2, close)});
  }
  return texts;
}

void collect_expressions(const Pattern& pattern, std::set<std::uint16_t>& out) {
  if (pattern.kind == PatternKind::Positive || pattern.kind == PatternKind::Negative) {
    out.insert(pattern.expression);
    return;
  }
  for (const Pattern& part : pattern.sub_patterns()) collect_expressions(part, out);
}

// Words the rules look for, repeated so that every line start is a candidate.
std::vector<Text> word_texts(const Disambiguation& entry) {
  std::set<std::uint16_t> expressions;
  for (const Rule& rule : entry.rules) {
    if (rule.pattern) collect_expressions(*rule.pattern, expressions);
  }
  std::set<std::string> words;
  const std::regex word("[A-Za-z_]{2,}");
  for (std::uint16_t e : expressions) {
    const std::string source(HEURISTIC_EXPRESSIONS[e]);
    for (std::sregex_iterator it(source.begin(), source.end(), word), end; it != end; ++it) {
      words.insert(it->str());
    }
  }
  std::vector<Text> texts;
  for (const std::string& w : words) {
    texts.push_back({"\"" + w + " \" repeated", repeat(w + " ")});
    texts.push_back({"\"" + w + "\\n\" repeated", repeat(w + "\n")});
    texts.push_back({"\"" + w + "(\" repeated", repeat(w + "(")});
  }
  return texts;
}

// A plausible 51200-byte source file: C-like code with comments.
std::string ordinary_text() {
  const std::string block =
      "/* Computes a checksum over a buffer. */\n"
      "static unsigned sum(const unsigned char *data, size_t length) {\n"
      "  unsigned total = 0;\n"
      "  for (size_t i = 0; i < length; ++i) total += data[i];  // wraps\n"
      "  return total;\n"
      "}\n\n";
  std::string text;
  while (text.size() + block.size() <= TEXT_SIZE) text += block;
  return text;
}

double median_ms(const Disambiguation& entry, const std::string& text) {
  const auto candidates = *lookup_extension(entry.extension);
  std::vector<double> runs;
  for (int i = 0; i < 3; ++i) {
    const double start = thread_cpu_ms();
    get_languages_from_heuristics(entry.extension, candidates, text);
    runs.push_back(thread_cpu_ms() - start);
  }
  std::sort(runs.begin(), runs.end());
  return runs[1];
}

}  // namespace

int main(int argc, char** argv) {
  const std::set<std::string> only(argv + 1, argv + argc);
  const std::vector<Text> generic = generic_texts();
  const std::string ordinary = ordinary_text();
  std::set<const Rule*> measured;
  double overall = 0;
  std::printf("| Extensions | Ordinary text (ms) | Worst hostile text (ms) | Worst text |\n");
  std::printf("|---|---:|---:|---|\n");
  for (const Disambiguation& entry : DISAMBIGUATIONS) {
    if (!only.empty() && !only.contains(std::string(entry.extension))) continue;
    // Extensions that share a rule list share their cost.
    if (!measured.insert(entry.rules.data()).second) continue;
    std::string extensions;
    for (const Disambiguation& other : DISAMBIGUATIONS) {
      if (other.rules.data() != entry.rules.data()) continue;
      if (!extensions.empty()) extensions += " ";
      extensions += other.extension;
    }
    // Warm up: compile the expressions outside the measurement.
    median_ms(entry, ordinary);
    const double peer = median_ms(entry, ordinary);
    double worst = 0;
    std::string worst_name;
    std::vector<Text> texts = generic;
    for (Text& t : word_texts(entry)) texts.push_back(std::move(t));
    for (const Text& text : texts) {
      const double ms = median_ms(entry, text.bytes);
      if (ms > worst) {
        worst = ms;
        worst_name = text.name;
      }
    }
    overall = std::max(overall, worst);
    std::printf("| %s | %.2f | %.2f | %s |\n", extensions.c_str(), peer, worst, worst_name.c_str());
    std::fflush(stdout);
  }
  std::printf("\nWorst file overall: %.2f ms\n", overall);
  return 0;
}
