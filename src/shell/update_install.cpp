/*
 * Replaces the program's file on disk and starts a program in the place of the running one.
 * install_file writes a complete copy under a temporary name and renames it over the target, so
 * the target's path leads to either the whole old file or the whole new one. The /proc readers
 * supply the path and arguments that exec_in_place takes.
 */
#include "shell/update_install.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace twinpane::updater {
namespace {

std::string os_error(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

bool write_all(int fd, std::span<const unsigned char> data) {
  while (!data.empty()) {
    ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      // An interrupted call wrote nothing and is repeated. A short write is no error: 4 of 10
      // bytes written leaves 6 for the next round.
      if (errno == EINTR) continue;
      return false;
    }
    data = data.subspan(static_cast<size_t>(written));
  }
  return true;
}

// Makes the rename itself durable; failing here changes nothing already done.
void sync_directory(const std::filesystem::path& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::optional<std::string> install_file(const std::filesystem::path& target,
                                        std::span<const unsigned char> data) {
  struct stat old_file;
  if (::stat(target.c_str(), &old_file) != 0) return os_error("cannot inspect the program file");
  if (!S_ISREG(old_file.st_mode)) return std::string("the program file is not a regular file");

  // The temporary file shares the target's folder because rename cannot cross file systems. A bare
  // file name has no parent, so "." stands in.
  auto directory = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  std::string temp_name = (directory / ("." + target.filename().string() + ".update-XXXXXX"));
  int fd = ::mkostemp(temp_name.data(), O_CLOEXEC);
  if (fd < 0) return os_error("cannot create the new program file");

  auto fail = [&](const char* what) {
    // The message is built first, as close and unlink may change errno.
    auto reason = os_error(what);
    ::close(fd);
    ::unlink(temp_name.c_str());
    return std::optional<std::string>(reason);
  };
  if (!write_all(fd, data)) return fail("cannot write the new program file");
  // mkostemp creates the file readable and writable by its owner only, so the old mode, execute
  // bits included, is copied before the rename.
  if (::fchmod(fd, old_file.st_mode & 07777) != 0) return fail("cannot set the file mode");
  // Flushed before the rename, so that after a crash the program's name does not lead to contents
  // that never reached the disk.
  if (::fsync(fd) != 0) return fail("cannot flush the new program file");
  // `fail` is not used from here on, since it would close the descriptor a second time.
  if (::close(fd) != 0) {
    auto reason = os_error("cannot close the new program file");
    ::unlink(temp_name.c_str());
    return reason;
  }
  if (::rename(temp_name.c_str(), target.c_str()) != 0) {
    auto reason = os_error("cannot replace the program file");
    ::unlink(temp_name.c_str());
    return reason;
  }
  sync_directory(directory);
  return std::nullopt;
}

std::filesystem::path running_executable() {
  std::error_code error;
  // Linux appends " (deleted)" to this link once the running file has been replaced, so read the
  // path before install_file runs.
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

std::vector<std::string> running_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  size_t start = 0;
  // Each argument ends in a null byte, and empty ones are kept: "a\0\0b\0" gives "a", "" and "b".
  while (start < all.size()) {
    auto end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    arguments.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

// Returns only when execv fails, with the old program still running. The argv pointers borrow from
// `arguments` and `program`, and an empty list still gets the program's path as its first entry.
void exec_in_place(const std::filesystem::path& program,
                   const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  if (argv.empty()) argv.push_back(const_cast<char*>(program.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
}

}  // namespace twinpane::updater
