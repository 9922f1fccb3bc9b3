// The committed token statistics file, shared by the trainer that writes it
// and the generator that turns it into static arrays at build time.
//
//   # a comment
//   =Language name<TAB>kept token occurrences in its samples
//   <ln(n / N)><TAB><token> <token> ...
//
// Tokens of one language that share a value share a line, which keeps the
// file small: most tokens of a language occur only a few times. A token is
// written as its bytes, except that a backslash, a space and the other
// ASCII control and space bytes are written as \xHH so that tokens never hold
// a separator.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace langscope::stats_format {

inline bool needs_escape(unsigned char byte) {
  return byte <= 0x20 || byte == 0x7f || byte == '\\';
}

inline std::string escape(std::string_view token) {
  std::string out;
  out.reserve(token.size());
  for (const char c : token) {
    const auto byte = static_cast<unsigned char>(c);
    if (needs_escape(byte)) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

inline std::optional<std::string> unescape(std::string_view written) {
  std::string out;
  out.reserve(written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (written[i] != '\\') {
      out += written[i];
      continue;
    }
    if (i + 4 > written.size() || written[i + 1] != 'x') return std::nullopt;
    const std::string hex(written.substr(i + 2, 2));
    char* end = nullptr;
    const long byte = std::strtol(hex.c_str(), &end, 16);
    if (end != hex.c_str() + 2) return std::nullopt;
    out += static_cast<char>(byte);
    i += 3;
  }
  return out;
}

}  // namespace langscope::stats_format
