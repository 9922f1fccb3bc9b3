// Helpers for the updater tests: a scratch directory, child processes, a test certificate and
// a local HTTPS server, and release keys and signatures made directly with libsodium (not with
// the program's own signing code, so that a shared mistake cannot hide).
#pragma once

#include <sys/types.h>

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace twinpane::updater::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs a program to completion with its output discarded, or its standard error kept in
// error_output when given; returns its exit status.
int run_program(const std::vector<std::string>& argv, std::string* error_output = nullptr);

// Writes cert.pem (a self-signed certificate for 127.0.0.1, also usable as the CA file) and
// key.pem into directory.
void make_test_certificate(const std::filesystem::path& directory);

class HttpsServer {
 public:
  HttpsServer(const std::filesystem::path& root, const std::filesystem::path& certificate_dir);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens.
int closed_port();

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view content);

struct TestKey {
  std::array<unsigned char, 32> public_key;
  std::array<unsigned char, 64> secret_key;
  std::array<unsigned char, 8> key_id;
  // The build setting: base64 of the two-line public key file.
  std::string setting() const;
};

TestKey make_test_key();

// The manifest's signature text (base64 of the four-line signature file).
std::string sign_release(const TestKey& key, std::string_view data, bool prehashed = true,
                         std::string_view trusted_comment = "twinpane 0.0.4 linux-x86_64");

// The smallest file the updater takes for a program: a 64-bit little-endian position-independent
// ELF header for the given machine (x86-64 by default), one loadable segment spanning the whole
// file, then marker so that files can be told apart. Nothing that could run: it is never started.
std::string fake_program(std::string_view marker, unsigned machine = 62);

std::string base64(std::string_view data);

}  // namespace twinpane::updater::testing
