#include "updater/update_install.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

#include <elf.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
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
      if (errno == EINTR) continue;
      return false;
    }
    data = data.subspan(static_cast<size_t>(written));
  }
  return true;
}

std::filesystem::path folder_of(const std::filesystem::path& target) {
  return target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
}

// The temporary name's fixed part; mkostemp fills in six letters or digits after it.
std::string temp_prefix(const std::filesystem::path& target) {
  return "." + target.filename().string() + ".update-";
}
constexpr size_t TEMP_SUFFIX_LENGTH = 6;

// Makes the rename itself durable; failing here changes nothing already done.
void sync_directory(const std::filesystem::path& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::optional<std::string> install_target_problem(const std::filesystem::path& target) {
  struct stat file;
  if (::stat(target.c_str(), &file) != 0) return os_error("cannot inspect the program file");
  if (!S_ISREG(file.st_mode)) return std::string("the program file is not a regular file");
  // Asked as this process, with its effective rights: a read-only file system or an immutable
  // folder says no as well.
  if (::faccessat(AT_FDCWD, folder_of(target).c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return os_error("the program's folder is not writable");
  return std::nullopt;
}

std::optional<std::string> executable_problem(std::span<const unsigned char> file,
                                              std::string_view platform) {
  Elf64_Half machine;
  if (platform == "linux-x86_64") {
    machine = EM_X86_64;
  } else if (platform == "linux-aarch64") {
    machine = EM_AARCH64;
  } else {
    return "no program check is known for platform " + std::string(platform);
  }
  Elf64_Ehdr header;
  if (file.size() < sizeof header) return std::string("the file is too short to be a program");
  std::memcpy(&header, file.data(), sizeof header);
  const unsigned char* ident = header.e_ident;
  if (std::memcmp(ident, ELFMAG, SELFMAG) != 0)
    return std::string("the file is not an ELF program");
  if (ident[EI_CLASS] != ELFCLASS64 || ident[EI_DATA] != ELFDATA2LSB ||
      ident[EI_VERSION] != EV_CURRENT ||
      (ident[EI_OSABI] != ELFOSABI_SYSV && ident[EI_OSABI] != ELFOSABI_GNU))
    return std::string("the file is not a 64-bit little-endian ELF file for this system");
  // Both platforms are little-endian, like the header just read.
  if (header.e_type != ET_EXEC && header.e_type != ET_DYN)
    return std::string("the ELF file is not an executable");
  if (header.e_machine != machine)
    return "the program is built for another machine than " + std::string(platform);

  // The system maps a program by its program headers alone: a header with nothing complete
  // behind it passes everything above and still fails to start. Every bound is compared as a
  // remainder of the file's size, so that no sum of offsets from the file can wrap around.
  if (header.e_phentsize != sizeof(Elf64_Phdr))
    return std::string("the ELF file's program header entries have the wrong size");
  const size_t size = file.size();
  const uint64_t table_size = uint64_t{header.e_phnum} * sizeof(Elf64_Phdr);
  if (header.e_phoff > size || table_size > size - header.e_phoff)
    return std::string("the ELF file ends before its program headers do");
  bool loads = false;
  for (Elf64_Half i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    std::memcpy(&segment, file.data() + header.e_phoff + i * sizeof segment, sizeof segment);
    if (segment.p_offset > size || segment.p_filesz > size - segment.p_offset)
      return std::string("the ELF file ends before one of its segments does");
    loads = loads || segment.p_type == PT_LOAD;
  }
  if (!loads) return std::string("the ELF file has no loadable segment");
  return std::nullopt;
}

std::variant<NewProgramFile, std::string> NewProgramFile::create(
    const std::filesystem::path& target) {
  struct stat old_file;
  if (::stat(target.c_str(), &old_file) != 0) return os_error("cannot inspect the program file");
  if (!S_ISREG(old_file.st_mode)) return std::string("the program file is not a regular file");
  std::string temp_name = folder_of(target) / temp_prefix(target);
  temp_name.append(TEMP_SUFFIX_LENGTH, 'X');
  int fd = ::mkostemp(temp_name.data(), O_CLOEXEC);
  if (fd < 0) return os_error("cannot create the new program file");
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    auto reason = os_error("cannot lock the new program file");
    ::close(fd);
    ::unlink(temp_name.c_str());
    return reason;
  }
  // Only the permission bits carry over: a program that was setuid or setgid is not trusted to
  // stay so when its content comes from a download, and the sticky bit means nothing here.
  return NewProgramFile(target, temp_name, fd,
                        Attributes{old_file.st_mode & 0777, old_file.st_uid, old_file.st_gid});
}

NewProgramFile::NewProgramFile(std::filesystem::path target, std::filesystem::path temp, int fd,
                               Attributes attributes)
    : target_(std::move(target)), temp_(std::move(temp)), fd_(fd), attributes_(attributes) {}

NewProgramFile::NewProgramFile(NewProgramFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      fd_(std::exchange(other.fd_, -1)),
      attributes_(other.attributes_) {}

NewProgramFile::~NewProgramFile() {
  discard();
}

void NewProgramFile::discard() {
  if (fd_ < 0) return;
  // Removed while still open and locked, so no other process's cleanup races with this one.
  ::unlink(temp_.c_str());
  ::close(fd_);
  fd_ = -1;
}

std::optional<std::string> NewProgramFile::append(std::span<const unsigned char> data) {
  if (fd_ < 0) return std::string("the new program file is closed");
  if (!write_all(fd_, data)) return os_error("cannot write the new program file");
  return std::nullopt;
}

std::optional<std::string> NewProgramFile::inspect(
    const std::function<std::optional<std::string>(std::span<const unsigned char>)>& check) {
  if (fd_ < 0) return std::string("the new program file is closed");
  struct stat file;
  if (::fstat(fd_, &file) != 0) return os_error("cannot inspect the new program file");
  auto size = static_cast<size_t>(file.st_size);
  if (size == 0) return check({});
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd_, 0);
  if (mapped == MAP_FAILED) return os_error("cannot read the new program file");
  auto answer = check({static_cast<const unsigned char*>(mapped), size});
  ::munmap(mapped, size);
  return answer;
}

std::optional<std::string> NewProgramFile::replace_target() {
  if (fd_ < 0) return std::string("the new program file is closed");
  auto fail = [this](const char* what) {
    auto reason = os_error(what);
    discard();
    return std::optional<std::string>(reason);
  };
  // Keeps a copy that root updates in a user's folder that user's. Only a process allowed to give
  // files away may set another owner or a group it is not in; any other process leaves the new
  // file its own, as every file it writes.
  if (::fchown(fd_, attributes_.user, attributes_.group) != 0 && errno != EPERM)
    return fail("cannot set the file owner");
  if (::fchmod(fd_, attributes_.mode) != 0) return fail("cannot set the file mode");
  if (::fsync(fd_) != 0) return fail("cannot flush the new program file");
  // Renamed while still open and locked: between the two, another process's cleanup could
  // otherwise take the file for a leftover.
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail("cannot replace the program file");
  ::close(fd_);
  fd_ = -1;
  sync_directory(folder_of(target_));
  return std::nullopt;
}

std::optional<std::string> install_file(const std::filesystem::path& target,
                                        std::span<const unsigned char> data) {
  auto created = NewProgramFile::create(target);
  if (auto* problem = std::get_if<std::string>(&created)) return *problem;
  auto& file = std::get<NewProgramFile>(created);
  if (auto problem = file.append(data)) return problem;
  return file.replace_target();
}

void remove_stale_update_files(const std::filesystem::path& target) {
  if (target.filename().empty()) return;  // no program file known: nothing can be its leftover
  auto prefix = temp_prefix(target);
  std::error_code error;
  std::filesystem::directory_iterator entries(folder_of(target), error);
  if (error) return;
  for (const auto& entry : entries) {
    auto name = entry.path().filename().string();
    if (name.size() != prefix.size() + TEMP_SUFFIX_LENGTH || !name.starts_with(prefix) ||
        !std::all_of(
            name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), [](char c) {
              return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            }))
      continue;
    int fd = ::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat file;
    // A file still locked belongs to an install that is running right now.
    if (::fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && file.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlink(entry.path().c_str());
    ::close(fd);
  }
}

InstallGuard::Pass::~Pass() {
  if (!guard_) return;
  std::lock_guard lock(guard_->mutex_);
  if (--guard_->active_ == 0) guard_->idle_.notify_all();
}

std::optional<InstallGuard::Pass> InstallGuard::enter() {
  std::lock_guard lock(mutex_);
  if (closing_.load()) return std::nullopt;
  ++active_;
  return Pass(this);
}

void InstallGuard::close_and_wait() {
  std::unique_lock lock(mutex_);
  closing_.store(true);
  idle_.wait(lock, [this] { return active_ == 0; });
}

InstallGuard& process_install_guard() {
  // Never destroyed: a detached check may still look at it while the process exits.
  static auto* guard = new InstallGuard;
  return *guard;
}

std::filesystem::path running_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

std::vector<std::string> running_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  size_t start = 0;
  while (start < all.size()) {
    auto end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    arguments.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

void exec_in_place(const std::filesystem::path& program,
                   const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  if (argv.empty()) argv.push_back(const_cast<char*>(program.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
}

}  // namespace twinpane::updater
