// twinpane-diff OLD NEW: diffs two files as the window does and prints the answer of the
// "diff_line" command as JSON, OLD as the source text and NEW as the other text. A developer
// tool for looking at the engine's answer on real files, and the program the benchmarks time.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "diff/run_diff_line.h"
#include "main/wire_records.h"

namespace {

// Whether `text` is well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool is_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = p + text.size();
  while (p < end) {
    // Source text is mostly ASCII: skip it eight bytes at a time.
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      if ((word & 0x8080808080808080ULL) != 0) break;
      p += 8;
    }
    if (p == end) break;
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (end - p <= extra) return false;
    if (p[1] < low || p[1] > high) return false;
    for (int i = 2; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
    }
    p += extra + 1;
  }
  return true;
}

// The whole file, or nothing after printing why not.
std::optional<std::string> read_text(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    const int error = errno;
    std::fprintf(stderr, "twinpane-diff: cannot read '%s': %s (os error %d)\n", path,
                 std::strerror(error), error);
    return std::nullopt;
  }
  std::string text;
  char buffer[1 << 16];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  std::fclose(file);
  if (failed) {
    std::fprintf(stderr, "twinpane-diff: cannot read '%s': %s (os error %d)\n", path,
                 std::strerror(error), error);
    return std::nullopt;
  }
  if (!is_utf8(text)) {
    std::fprintf(stderr, "twinpane-diff: cannot read '%s': stream did not contain valid UTF-8\n",
                 path);
    return std::nullopt;
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: twinpane-diff OLD NEW\n"
                 "Prints the diff of OLD (source) against NEW (other) as the JSON answer of the\n"
                 "diff_line command.\n");
    return 2;
  }
  const std::optional<std::string> source = read_text(argv[1]);
  if (!source) return 1;
  const std::optional<std::string> other = read_text(argv[2]);
  if (!other) return 1;

  const twinpane::diff::DiffResponse response = twinpane::diff::run_diff_line(*source, *other);
  twinpane::write_json(
      response, [](std::string_view chunk) { std::fwrite(chunk.data(), 1, chunk.size(), stdout); });
  std::fputc('\n', stdout);
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "twinpane-diff: cannot write the answer: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
