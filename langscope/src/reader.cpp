/*
 * Feeds bytes from a file descriptor or from memory to a buffered reader that hands them out as
 * checked UTF-8 text, one line at a time or all at once. System call failures and invalid text
 * both travel back as IoError values. A rewind has to go through BufferedReader, because it must
 * drop the buffer and move the source together.
 */
#include "reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <utility>

namespace langscope {

// On Linux, error 2 gives "No such file or directory (os error 2)".
IoError io_error_from_errno(int error_number) {
  return IoError{std::system_category().message(error_number) + " (os error " +
                 std::to_string(error_number) + ")"};
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // Runs of ASCII, nearly all of a source file, go eight bytes at a time.
    if (n - i >= 8) {
      std::uint64_t eight;
      // The copy avoids an unaligned read. The mask then tests the top bit of each byte, so byte
      // order does not matter.
      std::memcpy(&eight, s + i, sizeof eight);
      if ((eight & 0x8080808080808080u) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char lead = s[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    // The bounds of the second byte exclude overlong forms, surrogates
    // (ED A0..BF) and code points above U+10FFFF (F4 90..BF).
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      // 80..BF cannot start a character, C0 and C1 could only start overlong forms, and F5..FF are
      // beyond the Unicode range.
      return false;
    }
    // Rejects a character cut off by the end of the input, such as a final E2 82, and keeps the
    // reads below in range.
    if (n - i < length) return false;
    if (s[i + 1] < low || s[i + 1] > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
    }
    i += length;
  }
  return true;
}

std::variant<FileSource, IoError> FileSource::open(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return io_error_from_errno(errno);
  return FileSource(fd);
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs to
// this object.
FileSource::FileSource(FileSource&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileSource& FileSource::operator=(FileSource&& other) noexcept {
  // Without this check a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

std::variant<std::size_t, IoError> FileSource::read(std::span<char> into) {
  for (;;) {
    const ssize_t got = ::read(fd_, into.data(), into.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    // A signal can interrupt the call before any data arrives; that is not a failure, so the read
    // is tried again.
    if (errno != EINTR) return io_error_from_errno(errno);
  }
}

std::optional<IoError> FileSource::rewind() {
  if (::lseek(fd_, 0, SEEK_SET) < 0) return io_error_from_errno(errno);
  return std::nullopt;
}

std::variant<std::size_t, IoError> MemorySource::read(std::span<char> into) {
  // position_ never passes the size, so the subtraction cannot wrap; at the end the count is 0.
  const std::size_t count = std::min(into.size(), bytes_.size() - position_);
  std::copy_n(bytes_.data() + position_, count, into.data());
  position_ += count;
  return count;
}

std::optional<IoError> MemorySource::rewind() {
  position_ = 0;
  return std::nullopt;
}

std::variant<bool, IoError> BufferedReader::fill() {
  if (position_ < end_) return true;
  auto got = source_.read(buffer_);
  // The buffer stays marked as used up on an error, so a later call asks the source again.
  if (auto* error = std::get_if<IoError>(&got)) return std::move(*error);
  position_ = 0;
  end_ = std::get<std::size_t>(got);
  return end_ > 0;
}

std::variant<std::optional<std::string>, IoError> BufferedReader::read_line() {
  std::string line;
  bool read_any = false;
  bool ended = false;
  while (!ended) {
    auto filled = fill();
    if (auto* error = std::get_if<IoError>(&filled)) return std::move(*error);
    if (!std::get<bool>(filled)) break;
    // Tells an empty line, returned as "", from the end of the input, returned as nothing.
    read_any = true;
    const char* begin = buffer_.data() + position_;
    const char* end = buffer_.data() + end_;
    const char* newline = std::find(begin, end, '\n');
    ended = newline != end;
    const char* stop = ended ? newline + 1 : end;
    line.append(begin, stop);
    position_ += static_cast<std::size_t>(stop - begin);
  }
  if (!read_any) return std::optional<std::string>{};
  // Checked on the whole line, since a character may be split between two buffer fills.
  if (!is_valid_utf8(line)) return IoError{std::string(INVALID_UTF8_MESSAGE)};
  if (!line.empty() && line.back() == '\n') {
    line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  return std::optional<std::string>(std::move(line));
}

std::variant<std::string, IoError> BufferedReader::read_to_string() {
  // These bytes have already left the source and would be lost if reading began there.
  std::string text(buffer_.data() + position_, end_ - position_);
  position_ = end_;
  for (;;) {
    const std::size_t old_size = text.size();
    text.resize(old_size + CAPACITY);
    auto got = source_.read(std::span<char>(text.data() + old_size, CAPACITY));
    if (auto* error = std::get_if<IoError>(&got)) return std::move(*error);
    const std::size_t count = std::get<std::size_t>(got);
    text.resize(old_size + count);
    // A short read is not the end; only a count of 0 is.
    if (count == 0) break;
  }
  if (!is_valid_utf8(text)) return IoError{std::string(INVALID_UTF8_MESSAGE)};
  return text;
}

std::optional<IoError> BufferedReader::rewind() {
  position_ = 0;
  end_ = 0;
  return source_.rewind();
}

}  // namespace langscope
