// Replacing the program's file on disk, and starting the new one.
//
// The new file is written beside the old one, as ".<name>.update-XXXXXX", and renamed over it
// only once it is complete and checked, so the installed program is at every moment either the
// complete old file or the complete new one. A running process keeps its own copy open, so
// replacing the file never disturbs it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <sys/types.h>

namespace twinpane::updater {

// Why target cannot be replaced by an install (not a regular file, or its folder is not
// writable by this process); nothing when it can. Thread rule: any thread.
std::optional<std::string> install_target_problem(const std::filesystem::path& target);

// Why the file's whole content is not a complete program this platform ("linux-x86_64",
// "linux-aarch64") can run; nothing when it is one. It must be a 64-bit little-endian ELF
// executable (position-independent or not) for the platform's machine whose program headers and
// the file parts they name all lie within the file, with at least one loadable segment. The one
// check shared by the install and by the release tool, so that no release is signed that the
// program would refuse.
std::optional<std::string> executable_problem(std::span<const unsigned char> file,
                                              std::string_view platform);

// A new program file being written beside the one it will replace. Until replace_target succeeds,
// destroying it removes the file, so no failure or early return leaves anything behind.
// Thread rule: one thread at a time; blocks on disk writes.
class NewProgramFile {
 public:
  // The empty file beside target, or why it cannot be made. It is locked for as long as this
  // object has it open, so that another process's remove_stale_update_files leaves it alone.
  static std::variant<NewProgramFile, std::string> create(const std::filesystem::path& target);

  NewProgramFile(NewProgramFile&& other) noexcept;
  NewProgramFile& operator=(NewProgramFile&&) = delete;
  NewProgramFile(const NewProgramFile&) = delete;
  NewProgramFile& operator=(const NewProgramFile&) = delete;
  ~NewProgramFile();

  const std::filesystem::path& path() const { return temp_; }

  // Adds data at the end of the file; why not, on failure.
  std::optional<std::string> append(std::span<const unsigned char> data);

  // Calls check with the file's whole content as written so far, mapped from disk rather than
  // read into memory, and returns its answer.
  std::optional<std::string> inspect(
      const std::function<std::optional<std::string>(std::span<const unsigned char>)>& check);

  // Gives the file the target's owner and group (where this process may), the target's
  // permission bits without setuid, setgid and sticky, flushes it to disk and renames it over
  // the target. On failure the target is unchanged and the file is removed.
  std::optional<std::string> replace_target();

 private:
  // What the new file takes over from the target, as it was when the file was created.
  struct Attributes {
    unsigned mode;
    uid_t user;
    gid_t group;
  };
  NewProgramFile(std::filesystem::path target, std::filesystem::path temp, int fd,
                 Attributes attributes);
  void discard();

  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
  Attributes attributes_{};
};

// Writes data as the new content of target, as replace_target does. On failure the target is
// unchanged, no temporary file is left behind, and the reason is returned.
// Thread rule: any thread; blocks on disk writes.
std::optional<std::string> install_file(const std::filesystem::path& target,
                                        std::span<const unsigned char> data);

// Removes the temporary files that installs of target left beside it when their process ended
// before it could clean up. Files of an install still running (locked), of other users and of
// other programs are left alone. Thread rule: any thread.
void remove_stale_update_files(const std::filesystem::path& target);

// Lets the program's exit wait for installs in progress, so that an exit never cuts one off
// half-way and leaves its temporary file behind. Thread rule: any thread.
class InstallGuard {
 public:
  // Held by an install from before its temporary file exists until the file is renamed or removed.
  class Pass {
   public:
    explicit Pass(InstallGuard* guard) : guard_(guard) {}
    Pass(Pass&& other) noexcept : guard_(std::exchange(other.guard_, nullptr)) {}
    Pass& operator=(Pass&&) = delete;
    ~Pass();

   private:
    InstallGuard* guard_;
  };

  // A pass for one install, or nothing once the program is closing.
  std::optional<Pass> enter();
  // Whether the program is closing; an install that sees this gives up and removes its file.
  bool closing() const { return closing_.load(); }
  // Marks the program as closing and returns once no install holds a pass: downloads are
  // abandoned at once, while an install already flushing or renaming its file finishes first.
  void close_and_wait();

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int active_ = 0;
  std::atomic<bool> closing_{false};
};

// The guard of this process's update checks.
InstallGuard& process_install_guard();

// Where this process was started from, as the system reports it; empty when unknown.
std::filesystem::path running_executable();

// The arguments this process was started with, program name first.
std::vector<std::string> running_arguments();

// Replaces this process with the program at path, run with the given arguments. Returns only
// when that fails, leaving this process running as before.
void exec_in_place(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace twinpane::updater
