#include "main/folder_compare.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "diff/diff.h"
#include "langscope/langscope.h"
#include "main/startup.h"

namespace twinpane {
namespace {

using Kind = FolderEntry::Kind;

constexpr std::string_view kSkippedFolder = ".git";
// A NUL byte this early makes a file binary, as the usual tools decide.
constexpr size_t kBinaryProbe = 8192;
// Jobs a comparing thread takes at once: enough to keep it off the queue's lock.
constexpr size_t kJobsPerTake = 16;

std::string os_error(int error) {
  return langscope::io_error_from_errno(error).message;
}

// An open descriptor, closed when dropped.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string read_link(int folder, const char* name) {
  std::string target(256, '\0');
  while (true) {
    const ssize_t length = ::readlinkat(folder, name, target.data(), target.size());
    if (length < 0) return {};
    if (static_cast<size_t>(length) < target.size()) {
      target.resize(static_cast<size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// What one side holds at a path, as the walk found it.
struct Side {
  Kind kind = Kind::Absent;
  std::string link_target;
};

struct NamedSide {
  std::string name;
  Side side;
};

// The kind of the entry `name` of `folder`; a symbolic link is a file when it leads to a regular
// file and its own text otherwise. Absent when it vanished while being looked at.
Kind kind_of(int folder, const char* name, unsigned char type) {
  struct stat info {};
  if (type == DT_UNKNOWN) {
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return Kind::Absent;
    if (S_ISDIR(info.st_mode)) return Kind::Folder;
    if (S_ISREG(info.st_mode)) return Kind::File;
    if (!S_ISLNK(info.st_mode)) return Kind::Special;
    type = DT_LNK;
  }
  switch (type) {
    case DT_DIR:
      return Kind::Folder;
    case DT_REG:
      return Kind::File;
    case DT_LNK:
      return ::fstatat(folder, name, &info, 0) == 0 && S_ISREG(info.st_mode) ? Kind::File
                                                                             : Kind::LinkText;
    default:
      return Kind::Special;
  }
}

// The entries of an open folder, sorted by name, without ".git" folders; or why it cannot be
// listed.
std::variant<std::vector<NamedSide>, std::string> list_folder(int folder) {
  const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return os_error(errno);
  DIR* stream = ::fdopendir(copy);
  if (stream == nullptr) {
    const int error = errno;
    ::close(copy);
    return os_error(error);
  }
  std::vector<NamedSide> entries;
  int error = 0;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    const Kind kind = kind_of(folder, name, entry->d_type);
    if (kind == Kind::Absent || (kind == Kind::Folder && name == kSkippedFolder)) continue;
    entries.push_back({name, {kind, kind == Kind::LinkText ? read_link(folder, name) : ""}});
  }
  ::closedir(stream);
  if (error != 0) return os_error(error);
  std::sort(entries.begin(), entries.end(),
            [](const NamedSide& a, const NamedSide& b) { return a.name < b.name; });
  return entries;
}

// One path to compare, or a folder that could not be listed.
struct Job {
  std::string path;
  Side source;
  Side other;
  std::optional<std::string> folder_error;
};

// The jobs the walk has found and the comparing threads have not taken yet.
class JobQueue {
 public:
  void push(std::vector<Job>& jobs) {
    if (jobs.empty()) return;
    {
      const std::lock_guard lock(mutex_);
      for (Job& job : jobs) jobs_.push_back(std::move(job));
    }
    jobs.clear();
    ready_.notify_all();
  }
  void close() {
    {
      const std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }
  // Up to `most` jobs; none once the walk is over and every job taken.
  std::vector<Job> take(size_t most) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return closed_ || !jobs_.empty(); });
    std::vector<Job> taken;
    while (!jobs_.empty() && taken.size() < most) {
      taken.push_back(std::move(jobs_.front()));
      jobs_.pop_front();
    }
    return taken;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  bool closed_ = false;
};

std::string joined(const std::string& folder, std::string_view name) {
  return folder.empty() ? std::string(name) : folder + "/" + std::string(name);
}

// Walks both trees together, folder by folder, handing each folder's jobs to the queue before
// going down into its subfolders.
class Walk {
 public:
  Walk(JobQueue& queue, const std::atomic<bool>& cancel) : queue_(queue), cancel_(cancel) {}

  void roots(const std::string& source_root, const std::string& other_root) {
    Descriptor source(::open(source_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int source_error = errno;
    Descriptor other(::open(other_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int other_error = errno;
    if (source.get() < 0 || other.get() < 0) {
      std::vector<Job> failed{{".",
                               {Kind::Folder, {}},
                               {Kind::Folder, {}},
                               os_error(source.get() < 0 ? source_error : other_error)}};
      queue_.push(failed);
      return;
    }
    folder("", source.get(), other.get());
  }

 private:
  // Lists one side's folder; a failure is a job of its own, and the side counts as empty.
  std::vector<NamedSide> entries(const std::string& path, int folder, bool source) {
    if (folder < 0) return {};
    auto listed = list_folder(folder);
    if (auto* error = std::get_if<std::string>(&listed)) {
      Job failed{path.empty() ? "." : path, {}, {}, std::move(*error)};
      (source ? failed.source : failed.other).kind = Kind::Folder;
      jobs_.push_back(std::move(failed));
      return {};
    }
    return std::get<std::vector<NamedSide>>(std::move(listed));
  }

  // `source` and `other` are the open folders at `path`, -1 for a side without it.
  void folder(const std::string& path, int source, int other) {
    if (cancel_.load(std::memory_order_relaxed)) return;
    const std::vector<NamedSide> source_entries = entries(path, source, true);
    const std::vector<NamedSide> other_entries = entries(path, other, false);
    std::vector<std::string> subfolders;
    auto s = source_entries.begin();
    auto o = other_entries.begin();
    while (s != source_entries.end() || o != other_entries.end()) {
      const bool take_source =
          s != source_entries.end() && (o == other_entries.end() || s->name <= o->name);
      const bool take_other =
          o != other_entries.end() && (s == source_entries.end() || o->name <= s->name);
      const std::string& name = take_source ? s->name : o->name;
      Side source_side = take_source ? s->side : Side{};
      Side other_side = take_other ? o->side : Side{};
      if (take_source) ++s;
      if (take_other) ++o;
      const bool source_folder = source_side.kind == Kind::Folder;
      const bool other_folder = other_side.kind == Kind::Folder;
      if (!source_folder && !other_folder) {
        jobs_.push_back({joined(path, name), std::move(source_side), std::move(other_side), {}});
        continue;
      }
      // A file facing a folder is on its side only; the folder's files come with the folder.
      if (!source_folder && source_side.kind != Kind::Absent) {
        jobs_.push_back({joined(path, name), std::move(source_side), {}, {}});
      }
      if (!other_folder && other_side.kind != Kind::Absent) {
        jobs_.push_back({joined(path, name), {}, std::move(other_side), {}});
      }
      subfolders.push_back(name);
    }
    queue_.push(jobs_);
    for (const std::string& name : subfolders) {
      const std::string sub = joined(path, name);
      Descriptor source_sub = open_subfolder(sub, source, name, true);
      Descriptor other_sub = open_subfolder(sub, other, name, false);
      queue_.push(jobs_);
      folder(sub, source_sub.get(), other_sub.get());
    }
  }

  // The subfolder `name` of `parent`, never through a symbolic link (one swapped in since the
  // listing is not followed out of the tree); -1 where this side has no such folder.
  Descriptor open_subfolder(const std::string& path, int parent, const std::string& name,
                            bool source) {
    if (parent < 0) return Descriptor();
    struct stat info {};
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode))
      return Descriptor();
    Descriptor sub(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (sub.get() < 0) {
      Job failed{path, {}, {}, os_error(errno)};
      (source ? failed.source : failed.other).kind = Kind::Folder;
      jobs_.push_back(std::move(failed));
    }
    return sub;
  }

  JobQueue& queue_;
  const std::atomic<bool>& cancel_;
  std::vector<Job> jobs_;
};

// Reads a regular file whole into `bytes`; the error's text otherwise.
std::optional<std::string> read_file(const std::string& path, std::string& bytes) {
  // Not blocking: a pipe put in a file's place since the listing is refused, not waited on.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) return os_error(errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return os_error(errno);
  if (!S_ISREG(info.st_mode)) return std::string(NOT_A_REGULAR_FILE);
  if (static_cast<uint64_t>(info.st_size) > MAX_FILE_SIZE) {
    return too_large_description(MAX_FILE_SIZE);
  }
  try {
    // The size said, plus room to notice a file that grew since.
    bytes.resize(static_cast<size_t>(info.st_size) + 1);
    size_t filled = 0;
    while (true) {
      if (filled == bytes.size()) {
        if (bytes.size() > MAX_FILE_SIZE) return too_large_description(MAX_FILE_SIZE);
        bytes.resize(bytes.size() * 2);
      }
      const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
      if (got < 0) {
        if (errno == EINTR) continue;
        return os_error(errno);
      }
      if (got == 0) break;
      filled += static_cast<size_t>(got);
      // A regular file gives less than asked only at its end: no call to hear that again.
      if (filled < bytes.size()) break;
    }
    bytes.resize(filled);
  } catch (const std::bad_alloc&) {
    return os_error(ENOMEM);
  }
  return std::nullopt;
}

bool is_binary(std::string_view bytes) {
  return std::memchr(bytes.data(), '\0', std::min(bytes.size(), kBinaryProbe)) != nullptr ||
         !langscope::is_valid_utf8(bytes);
}

// One comparing thread's buffers, kept from file to file.
struct Buffers {
  std::string source;
  std::string other;
};

class PairCompare {
 public:
  PairCompare(const std::string& source_root, const std::string& other_root,
              const FolderCompareOptions& options, const std::atomic<bool>& cancel)
      : source_root_(source_root), other_root_(other_root), options_(options), cancel_(cancel) {}

  FolderRow row(const Job& job, Buffers& buffers) const {
    FolderRow row;
    row.path = job.path;
    const bool in_source = job.source.kind != Kind::Absent;
    const bool in_other = job.other.kind != Kind::Absent;
    row.status = in_source && in_other ? RowStatus::Modified
                 : in_source           ? RowStatus::OnlySource
                                       : RowStatus::OnlyOther;
    if (job.folder_error) {
      row.error = job.folder_error;
      return row;
    }
    std::optional<std::string_view> source;
    std::optional<std::string_view> other;
    if (in_source) {
      auto read = bytes(source_root_, job.path, job.source, buffers.source);
      if (auto* error = std::get_if<std::string>(&read)) {
        row.error = std::move(*error);
        return row;
      }
      source = std::get<std::string_view>(read);
    }
    if (in_other) {
      auto read = bytes(other_root_, job.path, job.other, buffers.other);
      if (auto* error = std::get_if<std::string>(&read)) {
        row.error = std::move(*error);
        return row;
      }
      other = std::get<std::string_view>(read);
    }
    const bool identical = source && other && *source == *other;
    if (identical) row.status = RowStatus::Identical;
    row.binary = (source && is_binary(*source)) || (other && !identical && is_binary(*other));
    if (row.binary) return row;
    diff::LineCounts counts;
    if (source && other) {
      diff::DiffBudgets budgets;
      budgets.whitespace = options_.whitespace;
      budgets.cancel = &cancel_;
      counts = diff::count_changed_lines(*source, *other, budgets);
    } else if (source) {
      counts.removed = diff::count_lines(*source);
    } else {
      counts.added = diff::count_lines(*other);
    }
    row.added = counts.added;
    row.removed = counts.removed;
    if (options_.languages) row.language = language(job, other ? other : source);
    return row;
  }

 private:
  // The bytes one side is compared by: a file's, or a link's target.
  static std::variant<std::string_view, std::string> bytes(const std::string& root,
                                                           const std::string& path,
                                                           const Side& side, std::string& buffer) {
    switch (side.kind) {
      case Kind::File:
        if (auto error = read_file(root + "/" + path, buffer)) return std::move(*error);
        return std::string_view(buffer);
      case Kind::LinkText:
        return std::string_view(side.link_target);
      default:
        return std::string(NOT_A_REGULAR_FILE);
    }
  }

  // The language of the side whose text is given; a link's target is no text of a language.
  std::optional<std::string> language(const Job& job, std::optional<std::string_view> text) const {
    const bool from_other = job.other.kind != Kind::Absent;
    const Side& side = from_other ? job.other : job.source;
    if (side.kind != Kind::File) return std::nullopt;
    const std::string& root = from_other ? other_root_ : source_root_;
    const langscope::DetectResult result = langscope::detect(root + "/" + job.path, *text);
    if (const auto* found = std::get_if<langscope::LanguageDetection>(&result)) {
      return std::string(found->language);
    }
    return std::nullopt;
  }

  const std::string& source_root_;
  const std::string& other_root_;
  const FolderCompareOptions& options_;
  const std::atomic<bool>& cancel_;
};

}  // namespace

std::string_view status_name(RowStatus status) {
  switch (status) {
    case RowStatus::Modified:
      return "modified";
    case RowStatus::OnlySource:
      return "only_source";
    case RowStatus::OnlyOther:
      return "only_other";
    case RowStatus::Identical:
      return "identical";
  }
  return "modified";
}

size_t compare_folders(const std::string& source_root, const std::string& other_root,
                       const FolderCompareOptions& options, const std::atomic<bool>& cancel,
                       const std::function<void(FolderRow&&)>& sink) {
  JobQueue queue;
  const PairCompare compare(source_root, other_root, options, cancel);
  std::mutex sink_mutex;
  size_t rows = 0;
  const auto work = [&] {
    Buffers buffers;
    while (true) {
      std::vector<Job> jobs = queue.take(kJobsPerTake);
      if (jobs.empty()) return;
      for (const Job& job : jobs) {
        if (cancel.load(std::memory_order_relaxed)) return;
        FolderRow row;
        try {
          row = compare.row(job, buffers);
        } catch (const std::bad_alloc&) {
          row = FolderRow();
          row.path = job.path;
          row.error = os_error(ENOMEM);
        }
        // A diff cut short by the flag counts nothing worth showing.
        if (cancel.load(std::memory_order_relaxed)) return;
        const std::lock_guard lock(sink_mutex);
        ++rows;
        sink(std::move(row));
      }
    }
  };
  const unsigned threads =
      options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::jthread> helpers;
  // Closed before the helpers are joined, also when the walk throws, or they would wait on.
  const struct Closer {
    JobQueue& queue;
    ~Closer() { queue.close(); }
  } closer{queue};
  for (unsigned i = 1; i < threads; ++i) helpers.emplace_back(work);
  Walk(queue, cancel).roots(source_root, other_root);
  queue.close();
  work();
  helpers.clear();
  return rows;
}

std::variant<FolderEntry, std::string> find_in_folder(const std::string& root,
                                                      std::string_view relative) {
  const std::string refused = "the path '" + std::string(relative) + "' leaves its folder";
  if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string::npos) {
    return refused;
  }
  std::vector<std::string_view> steps;
  for (size_t start = 0; start <= relative.size();) {
    const size_t slash = std::min(relative.find('/', start), relative.size());
    const std::string_view step = relative.substr(start, slash - start);
    if (step.empty() || step == "." || step == "..") return refused;
    steps.push_back(step);
    start = slash + 1;
  }
  FolderEntry found;
  std::string path = root;
  struct stat info {};
  for (size_t i = 0; i < steps.size(); ++i) {
    path += '/';
    path += steps[i];
    if (::lstat(path.c_str(), &info) != 0) return found;
    const bool last = i + 1 == steps.size();
    if (!last && (!S_ISDIR(info.st_mode) || steps[i] == kSkippedFolder)) return found;
  }
  found.path = path;
  if (S_ISDIR(info.st_mode)) {
    found.kind = Kind::Folder;
  } else if (S_ISREG(info.st_mode)) {
    found.kind = Kind::File;
  } else if (S_ISLNK(info.st_mode)) {
    struct stat target {};
    if (::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode)) {
      found.kind = Kind::File;
    } else {
      found.kind = Kind::LinkText;
      found.link_target = read_link(AT_FDCWD, path.c_str());
    }
  } else {
    found.kind = Kind::Special;
  }
  return found;
}

}  // namespace twinpane
