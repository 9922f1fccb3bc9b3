// twinpane-sign: the release tool for the update check.
//
//   twinpane-sign generate PUBLIC_KEY_FILE SECRET_KEY_FILE
//   twinpane-sign sign SECRET_KEY_FILE PROGRAM_FILE [TRUSTED_COMMENT]
//   twinpane-sign verify PUBLIC_KEY_SETTING PROGRAM_FILE SIGNATURE
//
// generate prints the build's public key setting; sign writes PROGRAM_FILE.sig and prints the
// manifest's "signature" text; verify checks a release exactly as the program will.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include <fcntl.h>
#include <unistd.h>

#include "shell/update_signature.h"
#include "shell/update_signing.h"

namespace {

using namespace twinpane::updater;

constexpr std::string_view USAGE =
    "usage: twinpane-sign generate PUBLIC_KEY_FILE SECRET_KEY_FILE\n"
    "       twinpane-sign sign SECRET_KEY_FILE PROGRAM_FILE [TRUSTED_COMMENT]\n"
    "       twinpane-sign verify PUBLIC_KEY_SETTING PROGRAM_FILE SIGNATURE\n";

// Gives the whole file, byte for byte; binary mode matters because the signature covers the exact
// bytes. An empty file gives an empty string, while nullopt means the file could not be opened or
// a read failed part way.
std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return content;
}

// Creates a new file only: an existing key is never overwritten by mistake.
bool write_new_file(const std::string& path, const std::string& content, mode_t mode) {
  // O_EXCL with O_CREAT makes the existence test and the creation one step, so a file that appears
  // just before the call is still kept. The umask can narrow mode further.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  // close comes first in the condition so that the descriptor is released even when the write
  // failed.
  return ::close(fd) == 0 && ok;
}

// The span borrows the string's storage, so the string must outlive it and stay unmodified
// meanwhile.
std::span<const unsigned char> as_bytes(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

int fail(const std::string& message) {
  std::cerr << "twinpane-sign: " << message << "\n";
  return 1;
}

// The secret key goes first: if its file already exists, no public key is written either, and an
// existing pair is not mixed with a new one.
int generate(const std::string& public_path, const std::string& secret_path) {
  auto keys = generate_key_files();
  if (!keys) return fail("no source of randomness");
  if (!write_new_file(secret_path, keys->secret_key_file, 0600))
    return fail("cannot create " + secret_path + " (it must not exist yet)");
  if (!write_new_file(public_path, keys->public_key_file, 0644))
    return fail("cannot create " + public_path + " (it must not exist yet)");
  // The whole key file is encoded, comment line included, because decode_public_key expects both
  // lines back from the setting.
  std::cout << to_base64(keys->public_key_file) << "\n";
  return 0;
}

int sign(const std::string& secret_path, const std::string& program_path,
         std::optional<std::string> trusted_comment) {
  auto secret = read_file(secret_path);
  if (!secret) return fail("cannot read " + secret_path);
  auto program = read_file(program_path);
  if (!program) return fail("cannot read " + program_path);
  if (!trusted_comment) {
    auto now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // Only the file name is kept, not its folder: build/app signed at second 1700000000 gives
    // "timestamp:1700000000", a tab, then "file:app".
    trusted_comment = "timestamp:" + std::to_string(now.count()) +
                      "\tfile:" + std::filesystem::path(program_path).filename().string();
  }
  auto signature = sign_data(*secret, as_bytes(*program), *trusted_comment);
  if (!signature) return fail("unusable secret key file, or a trusted comment with line breaks");
  // Unlike the key files, an earlier signature is replaced, so a program can be signed again after
  // a rebuild.
  std::ofstream out(program_path + ".sig", std::ios::binary | std::ios::trunc);
  // Flushing here brings a late write error to light; left to the destructor, it would go
  // unnoticed and the signature would be printed as if saved.
  if (!(out << *signature) || !out.flush()) return fail("cannot write " + program_path + ".sig");
  std::cout << to_base64(*signature) << "\n";
  return 0;
}

// Goes through the same decode_public_key and signature_problem as run_update_check. The signature
// argument is the base64 text that sign prints, not the path of the .sig file.
int verify(const std::string& key_setting, const std::string& program_path,
           const std::string& signature) {
  auto key = decode_public_key(key_setting);
  if (auto* problem = std::get_if<std::string>(&key)) return fail(*problem);
  auto program = read_file(program_path);
  if (!program) return fail("cannot read " + program_path);
  if (auto problem = signature_problem(std::get<PublicKey>(key), signature, as_bytes(*program)))
    return fail(*problem);
  std::cout << "signature and trusted comment verified\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // argc counts the program name, so sign with two arguments has argc 4, and 5 with a trusted
  // comment. The exit status is 0 for success, 1 for a failed command and 2 for wrong usage.
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "generate" && argc == 4) return generate(argv[2], argv[3]);
  if (command == "sign" && (argc == 4 || argc == 5))
    return sign(argv[2], argv[3], argc == 5 ? std::optional<std::string>(argv[4]) : std::nullopt);
  if (command == "verify" && argc == 5) return verify(argv[2], argv[3], argv[4]);
  std::cerr << USAGE;
  return 2;
}
