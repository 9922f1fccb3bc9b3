#include "main/wire_records.h"

#include <charconv>

namespace twinpane::diff {

void to_json(nlohmann::ordered_json& json, const DiffSegment& segment) {
  json = nlohmann::ordered_json::object();
  json["line_number"] = segment.line_number;
  json["index_start"] = segment.index_start;
  json["index_end"] = segment.index_end;
  json["emphasis"] = segment.emphasis;
}

void to_json(nlohmann::ordered_json& json, const DiffResponse& response) {
  json = nlohmann::ordered_json::object();
  json["source_segments"] = response.source_segments;
  json["source_first_diff_line"] = response.source_first_diff_line;
  json["other_segments"] = response.other_segments;
  json["other_first_diff_line"] = response.other_first_diff_line;
  json["timed_out"] = response.timed_out;
}

}  // namespace twinpane::diff

namespace twinpane {

namespace {

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// Collects output and hands it on in chunks of about this size.
class ChunkWriter {
 public:
  explicit ChunkWriter(const std::function<void(std::string_view)>& sink) : sink_(sink) {
    buffer_.reserve(kChunk + 256);
  }
  ~ChunkWriter() { flush(); }
  ChunkWriter(const ChunkWriter&) = delete;
  ChunkWriter& operator=(const ChunkWriter&) = delete;

  void text(std::string_view s) {
    buffer_ += s;
    if (buffer_.size() >= kChunk) flush();
  }
  void number(uint64_t value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    text(std::string_view(digits, static_cast<size_t>(result.ptr - digits)));
  }
  void flush() {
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

}  // namespace

void to_json(nlohmann::ordered_json& json, const InitialSetup& setup) {
  json = nlohmann::ordered_json::object();
  json["source_language"] = or_null(setup.source_language);
  json["source_input"] = or_null(setup.source_input);
  json["other_input"] = or_null(setup.other_input);
  json["other_language"] = or_null(setup.other_language);
  json["initial_diff"] = or_null(setup.initial_diff);
}

void write_json(const diff::DiffResponse& response,
                const std::function<void(std::string_view)>& sink) {
  ChunkWriter out(sink);
  out.text("{\"source_segments\":");
  write_segments(out, response.source_segments);
  out.text(",\"source_first_diff_line\":");
  out.number(response.source_first_diff_line);
  out.text(",\"other_segments\":");
  write_segments(out, response.other_segments);
  out.text(",\"other_first_diff_line\":");
  out.number(response.other_first_diff_line);
  out.text(response.timed_out ? ",\"timed_out\":true}" : ",\"timed_out\":false}");
}

void append_json(std::string& out, const diff::DiffResponse& response) {
  write_json(response, [&out](std::string_view chunk) { out += chunk; });
}

}  // namespace twinpane
