#pragma once

// Buffered reading of the file under detection. The interpreter-line step and
// the content step share one reader, so the first lines are read through the
// same buffer that later yields the whole text after a rewind.

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "langscope/langscope.h"  // IoError

namespace langscope {

// Where a BufferedReader gets its bytes from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to into.size() bytes; 0 means the end.
  virtual std::variant<std::size_t, IoError> read(std::span<char> into) = 0;
  // Moves back to byte 0.
  virtual std::optional<IoError> rewind() = 0;
};

// A file opened for reading; closed when destroyed.
class FileSource final : public ByteSource {
 public:
  static std::variant<FileSource, IoError> open(const std::filesystem::path& path);

  FileSource(FileSource&& other) noexcept;
  FileSource& operator=(FileSource&& other) noexcept;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() override;

  std::variant<std::size_t, IoError> read(std::span<char> into) override;
  std::optional<IoError> rewind() override;

 private:
  explicit FileSource(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Bytes held in memory (the caller keeps them alive).
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::variant<std::size_t, IoError> read(std::span<char> into) override;
  std::optional<IoError> rewind() override;

 private:
  std::string_view bytes_;
  std::size_t position_ = 0;
};

// Reads a ByteSource through a fixed buffer. Not thread-safe; one per file.
class BufferedReader {
 public:
  static constexpr std::size_t CAPACITY = 8192;

  explicit BufferedReader(ByteSource& source) : source_(source) {}
  BufferedReader(const BufferedReader&) = delete;
  BufferedReader& operator=(const BufferedReader&) = delete;

  // The next line as UTF-8 text without its line feed and without a carriage
  // return right before the line feed (a lone carriage return stays). Nothing
  // at the end of the input. A line that is not UTF-8 is consumed all the
  // same and reported as an error, so the next call reads the line after it.
  std::variant<std::optional<std::string>, IoError> read_line();

  // Everything from the current position to the end, which must be UTF-8.
  std::variant<std::string, IoError> read_to_string();

  // Back to byte 0; whatever was buffered is dropped.
  std::optional<IoError> rewind();

 private:
  // Refills the buffer when it is used up; false at the end of the input.
  std::variant<bool, IoError> fill();

  ByteSource& source_;
  std::array<char, CAPACITY> buffer_{};
  std::size_t position_ = 0;
  std::size_t end_ = 0;
};

}  // namespace langscope
