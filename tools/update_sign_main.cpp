// twinpane-sign: the release tool for the update check.
//
//   twinpane-sign generate PUBLIC_KEY_FILE SECRET_KEY_FILE
//   twinpane-sign sign SECRET_KEY_FILE PROGRAM_FILE --version VERSION --platform PLATFORM
//   twinpane-sign verify PUBLIC_KEY_SETTING PROGRAM_FILE SIGNATURE --version VERSION --platform
//   PLATFORM
//
// generate prints the build's public key setting; sign writes PROGRAM_FILE.sig, whose trusted
// comment names the version and platform, and prints the manifest's "signature" text; verify
// checks a release exactly as the program will when a manifest offers it as that version.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include <fcntl.h>
#include <unistd.h>

#include "tools/update_signing.h"
#include "updater/update_install.h"
#include "updater/update_manifest.h"
#include "updater/update_signature.h"

namespace {

using namespace twinpane::updater;

constexpr std::string_view USAGE =
    "usage: twinpane-sign generate PUBLIC_KEY_FILE SECRET_KEY_FILE\n"
    "       twinpane-sign sign SECRET_KEY_FILE PROGRAM_FILE --version VERSION --platform PLATFORM\n"
    "       twinpane-sign verify PUBLIC_KEY_SETTING PROGRAM_FILE SIGNATURE --version VERSION "
    "--platform PLATFORM\n";

// The product name that trusted comments carry, as the program checks it.
constexpr std::string_view PRODUCT = "twinpane";

struct Release {
  std::string version;
  std::string platform;
};

// Exactly "--version V --platform P", in either order; nothing otherwise.
std::optional<Release> release_options(int count, char** options) {
  if (count != 4) return std::nullopt;
  std::optional<std::string> version, platform;
  for (int i = 0; i < count; i += 2) {
    std::string_view name = options[i];
    auto* slot = name == "--version" ? &version : name == "--platform" ? &platform : nullptr;
    if (!slot || *slot) return std::nullopt;
    *slot = options[i + 1];
  }
  if (!version || !platform) return std::nullopt;
  return Release{*version, *platform};
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return content;
}

// Creates a new file only: an existing key is never overwritten by mistake.
bool write_new_file(const std::string& path, const std::string& content, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  return ::close(fd) == 0 && ok;
}

std::span<const unsigned char> as_bytes(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

int fail(const std::string& message) {
  std::cerr << "twinpane-sign: " << message << "\n";
  return 1;
}

int generate(const std::string& public_path, const std::string& secret_path) {
  auto keys = generate_key_files();
  if (!keys) return fail("no source of randomness");
  if (!write_new_file(secret_path, keys->secret_key_file, 0600))
    return fail("cannot create " + secret_path + " (it must not exist yet)");
  if (!write_new_file(public_path, keys->public_key_file, 0644))
    return fail("cannot create " + public_path + " (it must not exist yet)");
  std::cout << to_base64(keys->public_key_file) << "\n";
  return 0;
}

// What would make the program refuse this file as the release: a version it cannot compare, or
// a file that is not a complete program of the platform (the very check the install makes).
std::optional<std::string> release_problem(const std::string& program_path,
                                           const std::string& program, const Release& release) {
  if (!parse_semantic_version(release.version))
    return release.version + " is not a semantic version (MAJOR.MINOR.PATCH)";
  if (auto problem = executable_problem(as_bytes(program), release.platform))
    return program_path + ": " + *problem;
  return std::nullopt;
}

int sign(const std::string& secret_path, const std::string& program_path, const Release& release) {
  auto secret = read_file(secret_path);
  if (!secret) return fail("cannot read " + secret_path);
  auto program = read_file(program_path);
  if (!program) return fail("cannot read " + program_path);
  if (auto problem = release_problem(program_path, *program, release)) return fail(*problem);
  auto comment = release_comment(PRODUCT, release.version, release.platform);
  auto signature = sign_data(*secret, as_bytes(*program), comment);
  if (!signature)
    return fail("unusable secret key file, or a version or platform with line breaks");
  std::ofstream out(program_path + ".sig", std::ios::binary | std::ios::trunc);
  if (!(out << *signature) || !out.flush()) return fail("cannot write " + program_path + ".sig");
  std::cout << to_base64(*signature) << "\n";
  return 0;
}

int verify(const std::string& key_setting, const std::string& program_path,
           const std::string& signature, const Release& release) {
  auto key = decode_public_key(key_setting);
  if (auto* problem = std::get_if<std::string>(&key)) return fail(*problem);
  auto program = read_file(program_path);
  if (!program) return fail("cannot read " + program_path);
  if (auto problem = release_problem(program_path, *program, release)) return fail(*problem);
  auto read = read_signature(std::get<PublicKey>(key), signature);
  if (auto* problem = std::get_if<std::string>(&read)) return fail(*problem);
  const auto& file = std::get<SignatureFile>(read);
  auto expected = release_comment(PRODUCT, release.version, release.platform);
  if (file.trusted_comment != expected)
    return fail("the trusted comment is \"" + file.trusted_comment + "\", not \"" + expected +
                "\"");
  if (auto problem = file_signature_problem(std::get<PublicKey>(key), file, as_bytes(*program)))
    return fail(*problem);
  std::cout << "signature and trusted comment verified: " << expected << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "generate" && argc == 4) return generate(argv[2], argv[3]);
  if (command == "sign" && argc >= 4) {
    if (auto release = release_options(argc - 4, argv + 4)) return sign(argv[2], argv[3], *release);
  }
  if (command == "verify" && argc >= 5) {
    if (auto release = release_options(argc - 5, argv + 5))
      return verify(argv[2], argv[3], argv[4], *release);
  }
  std::cerr << USAGE;
  return 2;
}
