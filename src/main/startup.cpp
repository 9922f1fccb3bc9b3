#include "main/startup.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>

#include "diff/diff.h"
#include "langscope/langscope.h"
#include "main/file_names.h"

namespace twinpane {
namespace {

std::optional<std::string> text_value(const ParsedArgs& args, const std::string& name) {
  auto found = args.find(name);
  if (found == args.end() || !found->second.value.is_string()) return std::nullopt;
  return found->second.value.get<std::string>();
}

bool is_folder(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::is_directory(path, ignored);
}

// The path made absolute against the working folder, without "." steps or a trailing slash; ".."
// is kept, since a step back after a symbolic link is not the folder before it.
std::string absolute_folder(const std::string& path) {
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  std::filesystem::path tidy;
  for (const std::filesystem::path& part : absolute) {
    if (part.empty() || part == ".") continue;
    tidy /= part;
  }
  return tidy.string();
}

}  // namespace

std::variant<FileNames, ComparedFolders> compared_paths(const std::string& source,
                                                        const std::string& other) {
  const bool source_folder = is_folder(source);
  const bool other_folder = is_folder(other);
  if (source_folder && other_folder)
    return ComparedFolders{absolute_folder(source), absolute_folder(other)};
  const auto inside = [](const std::string& folder, const std::string& file) {
    return (std::filesystem::path(folder) / base_name(file)).string();
  };
  if (source_folder) return FileNames{inside(source, other), other};
  if (other_folder) return FileNames{source, inside(other, source)};
  return FileNames{source, other};
}

SideLanguage detect_language(const std::string& path, const std::string& text) {
  std::error_code error_code;
  const bool regular = std::filesystem::is_regular_file(path, error_code);
  langscope::DetectResult result =
      regular ? langscope::detect(path) : langscope::detect(path, text);
  if (auto* error = std::get_if<langscope::IoError>(&result)) return error->message;
  if (auto* detection = std::get_if<langscope::LanguageDetection>(&result)) {
    // Every name the detector gives is a key of the language table, so the table's own
    // name for it is this same text.
    return std::optional<std::string>(std::string(detection->language));
  }
  return std::optional<std::string>();
}

std::string shortened_help(std::string_view help) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < help.size()) {
    size_t end = help.find('\n', start);
    size_t next = end == std::string_view::npos ? help.size() : end + 1;
    std::string_view line =
        help.substr(start, (end == std::string_view::npos ? help.size() : end) - start);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = next;
  }
  if (lines.size() <= 5) return "";
  std::string shortened;
  for (size_t i = 2; i < lines.size() - 3; ++i) {
    if (i > 2) shortened += '\n';
    shortened += lines[i];
  }
  return shortened;
}

std::string too_large_description(size_t limit) {
  constexpr size_t kMiB = size_t{1} << 20;
  constexpr size_t kGiB = size_t{1} << 30;
  std::string size;
  if (limit % kGiB == 0) {
    size = std::to_string(limit / kGiB) + " GiB";
  } else if (limit % kMiB == 0) {
    size = std::to_string(limit / kMiB) + " MiB";
  } else {
    size = std::to_string(limit) + " bytes";
  }
  return "file is larger than the limit of " + size;
}

std::variant<std::string, ReadError> read_text_file(const std::string& path, size_t limit) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                             &std::fclose);
  if (file == nullptr) return ReadError{langscope::io_error_from_errno(errno).message};
  std::string text;
  try {
    // A regular file says its size: refuse it unread if too large, else take the memory once
    // (growing step by step would hold up to twice the file while copying).
    struct stat info {};
    if (::fstat(::fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode)) {
      if (static_cast<uint64_t>(info.st_size) > limit)
        return ReadError{too_large_description(limit)};
      text.reserve(static_cast<size_t>(info.st_size));
    }
    char buffer[65536];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
      // A stream (or a file that grew) is cut off at the limit: /dev/zero never ends.
      if (count > limit - text.size()) return ReadError{too_large_description(limit)};
      text.append(buffer, count);
    }
  } catch (const std::bad_alloc&) {
    return ReadError{langscope::io_error_from_errno(ENOMEM).message};
  }
  // A directory opens fine and fails on the first read.
  if (std::ferror(file.get())) return ReadError{langscope::io_error_from_errno(errno).message};
  // The detector reads the same files and words its failures the same way.
  if (!langscope::is_valid_utf8(text))
    return ReadError{std::string(langscope::INVALID_UTF8_MESSAGE)};
  return text;
}

std::variant<std::optional<FileNames>, std::string> start_files(
    const std::variant<ParsedArgs, CommandLineError>& parsed) {
  const auto* args = std::get_if<ParsedArgs>(&parsed);
  if (args == nullptr) return std::string("Failed to read CLI parameters");
  if (auto help = text_value(*args, "help")) return shortened_help(*help);

  std::optional<std::string> source_path = text_value(*args, "source");
  std::optional<std::string> other_path = text_value(*args, "other");
  if (!source_path && !other_path) return std::optional<FileNames>();
  if (!source_path) return std::string("Error: 'source' argument not provided.");
  if (!other_path) return std::string("Error: 'other' argument not provided.");
  return std::optional<FileNames>(FileNames{*source_path, *other_path});
}

std::variant<InitialSetup, std::string> read_start_files(const std::optional<FileNames>& files) {
  if (!files) return InitialSetup{};
  auto compared = compared_paths(files->source_path, files->other_path);
  if (auto* folders = std::get_if<ComparedFolders>(&compared)) {
    InitialSetup record;
    record.folders = std::move(*folders);
    return record;
  }
  const FileNames& named = std::get<FileNames>(compared);
  auto source_text = read_text_file(named.source_path);
  if (auto* error = std::get_if<ReadError>(&source_text)) {
    return "Error opening 'source' file: " + error->description;
  }
  auto other_text = read_text_file(named.other_path);
  if (auto* error = std::get_if<ReadError>(&other_text)) {
    return "Error opening 'other' file: " + error->description;
  }
  SideLanguage source_language =
      detect_language(named.source_path, std::get<std::string>(source_text));
  if (auto* error = std::get_if<std::string>(&source_language)) {
    return "Error getting 'source' language: " + *error;
  }
  SideLanguage other_language =
      detect_language(named.other_path, std::get<std::string>(other_text));
  if (auto* error = std::get_if<std::string>(&other_language)) {
    return "Error getting 'other' language: " + *error;
  }

  InitialSetup record;
  record.initial_diff =
      diff::run_diff_line(std::get<std::string>(source_text), std::get<std::string>(other_text));
  record.source_language = std::get<std::optional<std::string>>(source_language);
  record.other_language = std::get<std::optional<std::string>>(other_language);
  record.source_input = std::move(std::get<std::string>(source_text));
  record.other_input = std::move(std::get<std::string>(other_text));
  return record;
}

std::variant<InitialSetup, std::string> startup(
    const std::variant<ParsedArgs, CommandLineError>& parsed) {
  auto files = start_files(parsed);
  if (auto* error = std::get_if<std::string>(&files)) return std::move(*error);
  return read_start_files(std::get<std::optional<FileNames>>(files));
}

std::variant<InitialSetup, std::string> startup(const std::vector<std::string>& args) {
  return startup(read_command_line(APP_CONFIG, args));
}

namespace {

// Writes the line and a line feed to standard error.
void write_error_line(const std::string& error) {
  std::string line = error + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

std::optional<FileNames> on_command_line(const std::vector<std::string>& args) {
  auto parsed = read_command_line(APP_CONFIG, args);
  // A version request prints and ends here instead of opening an empty window.
  if (const auto* entries = std::get_if<ParsedArgs>(&parsed);
      entries && entries->contains("version")) {
    std::string line =
        std::string(APP_CONFIG.product_name) + " " + std::string(APP_CONFIG.version) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    std::exit(0);
  }
  auto files = start_files(parsed);
  if (auto* error = std::get_if<std::string>(&files)) {
    write_error_line(*error);
    std::exit(1);
  }
  const auto& named = std::get<std::optional<FileNames>>(files);
  // A folder and a file stand for the file of that name inside the folder; two folders name no
  // files.
  if (named) {
    auto compared = compared_paths(named->source_path, named->other_path);
    if (auto* names = std::get_if<FileNames>(&compared)) FILE_NAMES.set(std::move(*names));
  }
  return named;
}

void on_start_files(const std::optional<FileNames>& files,
                    const std::function<void(const InitialSetup&)>& before_store) {
  std::variant<InitialSetup, std::string> result;
  try {
    result = read_start_files(files);
  } catch (const std::bad_alloc&) {
    // Reading reports its own shortage; this is one in detection or the diff of two files that
    // did fit in memory by themselves.
    result = std::string("Error: not enough memory to compare the two files");
  }
  if (auto* error = std::get_if<std::string>(&result)) {
    write_error_line(*error);
    // The window and the web view may be starting on the main thread: the process ends here,
    // without running exit handlers under their feet. Nothing was shown yet.
    std::_Exit(1);
  }
  InitialSetup& record = std::get<InitialSetup>(result);
  if (before_store) before_store(record);
  CLI_ARGS.set(std::move(record));
}

}  // namespace twinpane
