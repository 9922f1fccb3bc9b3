#include "main/save_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <random>

#include "langscope/langscope.h"

namespace twinpane {
namespace {

std::string os_error(int error_number) {
  return langscope::io_error_from_errno(error_number).message;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file a target path leads to: the target itself, or, through symbolic links, the file
// they lead to, so that saving over a link replaces the file and keeps the link.
std::string resolved_target(const std::string& target) {
  struct stat link {};
  if (::lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return target;
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(target.c_str(), nullptr), &std::free);
  // A dangling link: writing through it creates the file it names.
  if (real == nullptr) {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(target.c_str(), buffer, sizeof buffer - 1);
    if (length <= 0) return target;
    std::string leads_to(buffer, static_cast<size_t>(length));
    if (leads_to.starts_with('/')) return leads_to;
    const size_t slash = target.rfind('/');
    return slash == std::string::npos ? leads_to : target.substr(0, slash + 1) + leads_to;
  }
  return real.get();
}

// The folder a file is in, as a path that names it ("." for a bare name).
std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// Creates a fresh temporary file beside `path`, named after it. Made with the mode of a new
// file (0666 less the umask, which the system applies itself), so that no thread ever has to
// change the process's umask to learn it. Answers the descriptor, or -1 with errno set.
int create_temporary(const std::string& path, std::string& temporary) {
  static constexpr char DIGITS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix(8, ' ');
    for (char& c : suffix) c = DIGITS[random() % (sizeof DIGITS - 1)];
    temporary = folder_of(path) + "/." + name_of(path) + ".twinpane-" + suffix;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Writes the temporary file beside `path` and renames it over `path`; on any failure the
// temporary file is removed and the error number answered. `mode` is the mode of the file
// replaced, if there is one.
int replace_atomically(const std::string& path, std::string_view bytes,
                       std::optional<mode_t> mode) {
  std::string temporary;
  const int fd = create_temporary(path, temporary);
  if (fd < 0) return errno;
  int failure = 0;
  if ((mode && ::fchmod(fd, *mode) != 0) || !write_all(fd, bytes) || ::fsync(fd) != 0) {
    failure = errno;
  }
  // A full disk may only show when the file is closed (on network file systems).
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(temporary.c_str());
    return failure;
  }
  // The rename itself reaches the disk with the folder's own entries.
  const int folder = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return 0;
}

}  // namespace

std::string_view first_line_end(std::string_view text) {
  const size_t end = text.find_first_of("\r\n");
  if (end == std::string_view::npos || text[end] == '\n') return "\n";
  return end + 1 < text.size() && text[end + 1] == '\n' ? "\r\n" : "\r";
}

std::string with_line_ends(std::string_view text, std::string_view line_end) {
  if (line_end == "\n") return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (const char c : text) {
    if (c == '\n') {
      out += line_end;
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> save_text_file(const std::string& target, std::string_view bytes,
                                          std::span<const std::string> compared) {
  if (target.empty()) return os_error(ENOENT);
  const std::string path = resolved_target(target);
  std::optional<mode_t> mode;
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) return os_error(EISDIR);
    for (const std::string& shown : compared) {
      struct stat file {};
      if (!shown.empty() && ::stat(shown.c_str(), &file) == 0 && same_file(existing, file)) {
        return std::string(SAVE_OVER_COMPARED_MESSAGE);
      }
    }
    // Only a regular file is replaced; a device or a pipe keeps its place.
    if (!S_ISREG(existing.st_mode)) return os_error(EINVAL);
    mode = existing.st_mode & 07777;
  } else if (errno != ENOENT) {
    return os_error(errno);
  }
  if (const int failure = replace_atomically(path, bytes, mode); failure != 0) {
    return os_error(failure);
  }
  return std::nullopt;
}

}  // namespace twinpane
