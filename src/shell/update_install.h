// Replacing the program's file on disk, and starting the new one.
//
// The new file is written beside the old one and renamed over it, so the installed program is at
// every moment either the complete old file or the complete new one. A running process keeps
// its own copy open, so replacing the file never disturbs it.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace twinpane::updater {

// Writes data as the new content of target, keeping target's permission bits. On failure the
// target is unchanged, no temporary file is left behind, and the reason is returned.
// Thread rule: any thread; blocks on disk writes.
std::optional<std::string> install_file(const std::filesystem::path& target,
                                        std::span<const unsigned char> data);

// Where this process was started from, as the system reports it; empty when unknown.
std::filesystem::path running_executable();

// The arguments this process was started with, program name first.
std::vector<std::string> running_arguments();

// Replaces this process with the program at path, run with the given arguments. Returns only
// when that fails, leaving this process running as before.
void exec_in_place(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace twinpane::updater
