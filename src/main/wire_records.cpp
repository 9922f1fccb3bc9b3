/*
 * Turns diff answers, answer deltas and startup records into JSON text by hand, key by key,
 * without building a tree in memory. An entry point either puts a ChunkWriter on its stack and
 * passes it down through the write_ helpers, or forwards to one that does. Output gathers in the
 * writer's buffer and reaches the sink in large pieces, the last one when the writer is destroyed,
 * so the JSON is complete only once the entry point has returned. The append_ functions use a sink
 * that adds to the caller's string and keep what it already holds.
 */
#include "main/wire_records.h"

#include <array>
#include <charconv>
#include <optional>

namespace twinpane {

namespace {

// Collects output and hands it on in chunks of about this size.
class ChunkWriter {
 public:
  // Keeps only a reference to `sink`, so the std::function must outlive the writer. A lambda
  // passed straight in would become a temporary that dies at the end of the declaration, which is
  // why callers name theirs first.
  explicit ChunkWriter(const std::function<void(std::string_view)>& sink) : sink_(sink) {
    // The spare 256 bytes let a short piece cross the threshold without the buffer growing; a
    // longer piece still makes it grow.
    buffer_.reserve(kChunk + 256);
  }
  // Hands on the tail that never reached the threshold; without it a short answer would not arrive
  // at all.
  ~ChunkWriter() { flush(); }
  ChunkWriter(const ChunkWriter&) = delete;
  ChunkWriter& operator=(const ChunkWriter&) = delete;

  // A piece is never split, so a chunk can be far larger than kChunk when one long run of text
  // comes in. It also means that a chunk never ends inside a UTF-8 sequence, as write_string
  // passes whole sequences only.
  void text(std::string_view s) {
    buffer_ += s;
    if (buffer_.size() >= kChunk) flush();
  }
  void number(uint64_t value) {
    // The largest 64-bit value has 20 digits. to_chars adds no terminator, so the length comes
    // from the end pointer it returns.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    text(std::string_view(digits, static_cast<size_t>(result.ptr - digits)));
  }
  void flush() {
    // The sink is never called with an empty chunk. The view it gets is valid only during the
    // call, since the buffer is cleared and reused right after.
    if (!buffer_.empty()) sink_(buffer_);
    buffer_.clear();
  }

 private:
  static constexpr size_t kChunk = 1 << 16;
  const std::function<void(std::string_view)>& sink_;
  std::string buffer_;
};

void write_segments(ChunkWriter& out, const std::vector<diff::DiffSegment>& segments) {
  out.text("[");
  for (size_t i = 0; i < segments.size(); ++i) {
    const diff::DiffSegment& s = segments[i];
    out.text(i == 0 ? "{\"line_number\":" : ",{\"line_number\":");
    out.number(s.line_number);
    out.text(",\"index_start\":");
    out.number(s.index_start);
    out.text(",\"index_end\":");
    out.number(s.index_end);
    out.text(s.emphasis ? ",\"emphasis\":true}" : ",\"emphasis\":false}");
  }
  out.text("]");
}

// Length of the well-formed UTF-8 sequence at the start of `text`, or 0 if it is not one.
size_t utf8_sequence_length(std::string_view text) {
  // Plain char may be signed, and then bytes from 0x80 up would compare as negative numbers.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  // The bounds test comes first, so a sequence cut off by the end of the text counts as malformed
  // instead of being read past.
  const auto continues = [&](size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return i < text.size() && byte(i) >= low && byte(i) <= high;
  };
  // Needs a non-empty `text`; write_string calls only while bytes are left.
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  // Leads 80..BF are stray continuation bytes, and C0 and C1 could only be overlong forms of
  // ASCII; they all fall through to 0.
  if (lead >= 0xC2 && lead <= 0xDF) return continues(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // No overlong forms (E0 needs A0..), no surrogates (ED stops at 9F).
    const bool second = lead == 0xE0   ? continues(1, 0xA0)
                        : lead == 0xED ? continues(1, 0x80, 0x9F)
                                       : continues(1);
    return second && continues(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // F0 needs 90.. because anything lower fits in three bytes; F4 stops at 8F because U+10FFFF is
    // the last code point.
    const bool second = lead == 0xF0   ? continues(1, 0x90)
                        : lead == 0xF4 ? continues(1, 0x80, 0x8F)
                                       : continues(1);
    return second && continues(2) && continues(3) ? 4 : 0;
  }
  return 0;
}

// A JSON string with the escapes JSON requires; a byte that is not part of well-formed UTF-8
// becomes U+FFFD, so the page's parser always gets valid text.
void write_string(ChunkWriter& out, std::string_view text) {
  out.text("\"");
  // Bytes from `plain_from` up to `i` are waiting to be copied unchanged in one piece. For a"b the
  // quote at 1 sends out a, then the escape, and sets `plain_from` to 2; the final flush sends b.
  size_t plain_from = 0;
  size_t i = 0;
  const auto flush_plain = [&] { out.text(text.substr(plain_from, i - plain_from)); };
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      if (const size_t length = utf8_sequence_length(text.substr(i))) {
        i += length;
        continue;
      }
      // Only one byte is replaced and the scan resumes at the next: E2 82 41 gives two U+FFFD and
      // then A.
      flush_plain();
      out.text("\xEF\xBF\xBD");
    } else if (c == '"' || c == '\\' || c < 0x20) {
      flush_plain();
      switch (c) {
        case '"':
          out.text("\\\"");
          break;
        case '\\':
          out.text("\\\\");
          break;
        case '\b':
          out.text("\\b");
          break;
        case '\f':
          out.text("\\f");
          break;
        case '\n':
          out.text("\\n");
          break;
        case '\r':
          out.text("\\r");
          break;
        case '\t':
          out.text("\\t");
          break;
        default: {
          static constexpr char HEX[] = "0123456789abcdef";
          const std::array<char, 6> escape{'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 0xF]};
          out.text(std::string_view(escape.data(), escape.size()));
        }
      }
    } else {
      ++i;
      continue;
    }
    plain_from = ++i;
  }
  flush_plain();
  out.text("\"");
}

// An absent text becomes null, while an empty one stays "", so the reader can tell no file from an
// empty file.
void write_optional_string(ChunkWriter& out, const std::optional<std::string>& text) {
  if (text) {
    write_string(out, *text);
  } else {
    out.text("null");
  }
}

// The fields of a response without its closing brace, so that a numbered answer can add one.
void write_response_fields(ChunkWriter& out, const diff::DiffResponse& response) {
  out.text("{\"source_segments\":");
  write_segments(out, response.source_segments);
  out.text(",\"source_first_diff_line\":");
  out.number(response.source_first_diff_line);
  out.text(",\"other_segments\":");
  write_segments(out, response.other_segments);
  out.text(",\"other_first_diff_line\":");
  out.number(response.other_first_diff_line);
  out.text(response.timed_out ? ",\"timed_out\":true" : ",\"timed_out\":false");
  out.text(response.simplified ? ",\"simplified\":true" : ",\"simplified\":false");
}

void write_response(ChunkWriter& out, const diff::DiffResponse& response) {
  write_response_fields(out, response);
  out.text("}");
}

void write_stretches(ChunkWriter& out, const std::vector<diff::LineStretch>& stretches) {
  out.text("[");
  for (size_t i = 0; i < stretches.size(); ++i) {
    const diff::LineStretch& stretch = stretches[i];
    out.text(i == 0 ? "{\"from\":" : ",{\"from\":");
    out.number(stretch.from);
    out.text(",\"to\":");
    out.number(stretch.to);
    out.text(",\"lines\":");
    out.number(stretch.lines);
    out.text(",\"segments\":");
    write_segments(out, stretch.segments);
    out.text("}");
  }
  out.text("]");
}

}  // namespace

void write_json(const diff::DiffResponse& response,
                const std::function<void(std::string_view)>& sink) {
  ChunkWriter out(sink);
  write_response(out, response);
}

// Absent file fields are still written, as null, so those keys are present in every record.
void write_json(const InitialSetup& setup, const std::function<void(std::string_view)>& sink) {
  ChunkWriter out(sink);
  out.text("{\"source_language\":");
  write_optional_string(out, setup.source_language);
  out.text(",\"source_input\":");
  write_optional_string(out, setup.source_input);
  out.text(",\"other_input\":");
  write_optional_string(out, setup.other_input);
  out.text(",\"other_language\":");
  write_optional_string(out, setup.other_language);
  out.text(",\"initial_diff\":");
  if (setup.initial_diff) {
    write_response(out, *setup.initial_diff);
  } else {
    out.text("null");
  }
  // Only a folder comparison has the key, so a record of files reads as it always has.
  if (setup.folders) {
    out.text(",\"folders\":{\"source\":");
    write_string(out, setup.folders->source);
    out.text(",\"other\":");
    write_string(out, setup.folders->other);
    out.text("}");
  }
  out.text("}");
}

namespace {

// Two levels of absence: no `lines` at all gives null, while lines without their text give an
// object whose "text" is null.
void write_start_lines(ChunkWriter& out, const std::optional<StartLines>& lines) {
  if (!lines) {
    out.text("null");
    return;
  }
  out.text("{\"lines\":");
  out.number(lines->lines);
  out.text(",\"from\":");
  out.number(lines->from);
  out.text(",\"text\":");
  if (lines->text) {
    write_string(out, *lines->text);
  } else {
    out.text("null");
  }
  out.text("}");
}

}  // namespace

// Unlike write_json, leaves out both full texts and the folders; the caller's `source` and `other`
// stand in for the texts.
void append_start_screen(std::string& out, const InitialSetup& setup,
                         const std::optional<StartLines>& source,
                         const std::optional<StartLines>& other) {
  const std::function<void(std::string_view)> sink = [&out](std::string_view chunk) {
    out += chunk;
  };
  ChunkWriter writer(sink);
  writer.text("{\"source_language\":");
  write_optional_string(writer, setup.source_language);
  writer.text(",\"other_language\":");
  write_optional_string(writer, setup.other_language);
  writer.text(",\"initial_diff\":");
  if (setup.initial_diff) {
    write_response(writer, *setup.initial_diff);
  } else {
    writer.text("null");
  }
  writer.text(",\"source\":");
  write_start_lines(writer, source);
  writer.text(",\"other\":");
  write_start_lines(writer, other);
  writer.text("}");
}

void append_json_string(std::string& out, std::string_view text) {
  const std::function<void(std::string_view)> sink = [&out](std::string_view chunk) {
    out += chunk;
  };
  ChunkWriter writer(sink);
  write_string(writer, text);
}

void append_json(std::string& out, const diff::DiffResponse& response) {
  // Here the lambda can be passed directly: the temporary function lives until write_json returns,
  // and the writer inside is gone by then.
  write_json(response, [&out](std::string_view chunk) { out += chunk; });
}

void append_json(std::string& out, const diff::DiffResponse& response, uint64_t answer) {
  const std::function<void(std::string_view)> sink = [&out](std::string_view chunk) {
    out += chunk;
  };
  ChunkWriter writer(sink);
  // Leaves the object open, so the number joins the same object as its last key, as in
  // ,"answer":7}.
  write_response_fields(writer, response);
  writer.text(",\"answer\":");
  writer.number(answer);
  writer.text("}");
}

// Carries stretches of changed lines in place of the full segment lists, with `base` written next
// to the answer's own number.
void append_json(std::string& out, const diff::AnswerDelta& delta, uint64_t answer, uint64_t base) {
  const std::function<void(std::string_view)> sink = [&out](std::string_view chunk) {
    out += chunk;
  };
  ChunkWriter writer(sink);
  writer.text("{\"answer\":");
  writer.number(answer);
  writer.text(",\"base\":");
  writer.number(base);
  writer.text(",\"source_changes\":");
  write_stretches(writer, delta.source_changes);
  writer.text(",\"source_first_diff_line\":");
  writer.number(delta.source_first_diff_line);
  writer.text(",\"other_changes\":");
  write_stretches(writer, delta.other_changes);
  writer.text(",\"other_first_diff_line\":");
  writer.number(delta.other_first_diff_line);
  writer.text(delta.timed_out ? ",\"timed_out\":true" : ",\"timed_out\":false");
  // This last literal also closes the object opened with "answer".
  writer.text(delta.simplified ? ",\"simplified\":true}" : ",\"simplified\":false}");
}

void append_json(std::string& out, const InitialSetup& setup) {
  write_json(setup, [&out](std::string_view chunk) { out += chunk; });
}

}  // namespace twinpane
