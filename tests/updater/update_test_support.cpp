/*
 * Gives the updater tests scratch directories, child processes, a local HTTPS server, throwaway
 * keys and minimal ELF files. Directories and the server live as long as their objects: TempDir
 * deletes its tree, and HttpsServer kills and reaps its process. The server needs the files from
 * make_test_certificate, so that call comes first. Keys come from make_test_key, which initialises
 * libsodium before sign_release signs with them. Both formats are put together here byte by byte,
 * so the tests do not depend on the updater's own encoder.
 */
#include "update_test_support.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <arpa/inet.h>
#include <elf.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace twinpane::updater::testing {
namespace {

// The pointers lead into the caller's strings, which must outlive the result. The closing null is
// how the spawn call finds the end of the list.
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

std::string bytes(const unsigned char* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "twinpane-update-XXXXXX");
  // mkdtemp writes the chosen name over the X's in place, so pattern holds the real path
  // afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Passing an error code keeps remove_all from throwing out of a destructor on a file system
  // error.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// Returns the exit status, or -1 when the program could not be started or was ended by a signal.
// Exit statuses run from 0 to 255, so -1 cannot be mistaken for one.
int run_program(const std::vector<std::string>& argv, std::string* error_output) {
  TempDir scratch;
  auto error_file = (scratch.path() / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // Errors go to a file rather than a pipe: a full pipe would block the child while waitpid below
  // waits for it to end.
  posix_spawn_file_actions_addopen(&actions, 2, error_output ? error_file.c_str() : "/dev/null",
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid;
  auto args = c_argv(argv);
  int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  if (error_output) *error_output = read_file(error_file);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void make_test_certificate(const std::filesystem::path& directory) {
  // The address is listed as a subjectAltName because clients match an IP address against that
  // field. -nodes leaves the key unencrypted, so the server can load it without a passphrase.
  int status = run_program(
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
       "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
       "-keyout", (directory / "key.pem").string(), "-out", (directory / "cert.pem").string()});
  if (status != 0) throw std::runtime_error("openssl could not make the test certificate");
}

HttpsServer::HttpsServer(const std::filesystem::path& root,
                         const std::filesystem::path& certificate_dir) {
  int out[2];
  // Close-on-exec keeps both pipe ends out of the child; only the copy made at descriptor 1
  // survives. Once the parent closes its own write end, a server that dies early shows up as end
  // of file instead of a long wait.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> command = {"python3", UPDATE_TEST_SERVER, root.string(),
                                      (certificate_dir / "cert.pem").string(),
                                      (certificate_dir / "key.pem").string()};
  auto args = c_argv(command);
  int error = posix_spawnp(&pid_, "python3", &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (error != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start python3");
  }
  // The server prints its port only once it is listening, so no retry loop is needed.
  std::string line;
  pollfd reader{out[0], POLLIN, 0};
  // The port may arrive in pieces, such as "43" and then "817\n", so reading goes on until the
  // newline. A timeout of 30 seconds or an early end leaves the line incomplete; an empty one
  // becomes port 0 and is refused below.
  while (line.find('\n') == std::string::npos && ::poll(&reader, 1, 30000) == 1) {
    char buffer[64];
    ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<size_t>(n));
  }
  ::close(out[0]);
  port_ = std::atoi(line.c_str());
  // A constructor that throws never gets its destructor run, so the child has to be killed and
  // reaped here.
  if (port_ <= 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error("the test HTTPS server did not start");
  }
}

HttpsServer::~HttpsServer() {
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

int closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port stays zero, which asks the system to pick a free one; getsockname then reads back
  // which it was.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);  // bound but never listening, and now released: connections are refused
  return ntohs(address.sin_port);
}

// A file that cannot be opened reads as an empty string, with no error raised.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string base64(std::string_view data) {
  std::string out(sodium_base64_encoded_len(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(data.data()),
                    data.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts a terminating zero, which must not stay in the string: "abc" gives a
  // length of 5 and the text "YWJj".
  out.pop_back();
  return out;
}

TestKey make_test_key() {
  // sodium_init returns 1 when it has already run, so only a negative result is a failure.
  if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
  TestKey key;
  crypto_sign_keypair(key.public_key.data(), key.secret_key.data());
  randombytes_buf(key.key_id.data(), key.key_id.size());
  return key;
}

std::string TestKey::setting() const {
  // The key line is the letters "Ed", the key id and the public key in base64. The file around it
  // is encoded once more to fit in one setting. The number in the comment is fixed text, not this
  // key's id.
  auto line = base64("Ed" + bytes(key_id.data(), key_id.size()) +
                     bytes(public_key.data(), public_key.size()));
  return base64("untrusted comment: twinpane public key 0123456789ABCDEF\n" + line + "\n");
}

std::string sign_release(const TestKey& key, std::string_view data, bool prehashed,
                         std::string_view trusted_comment) {
  const auto* message = reinterpret_cast<const unsigned char*>(data.data());
  size_t length = data.size();
  unsigned char hash[64];
  if (prehashed) {
    // A prehashed signature covers this 64-byte BLAKE2b hash, so message and length are redirected
    // to it and the signing call below serves both kinds.
    crypto_generichash(hash, sizeof hash, message, length, nullptr, 0);
    message = hash;
    length = sizeof hash;
  }
  unsigned char signature[64];
  crypto_sign_detached(signature, nullptr, message, length, key.secret_key.data());
  // Signing the first signature together with the comment ties the comment to this data; neither
  // can be swapped alone.
  auto comment_message = bytes(signature, 64) + std::string(trusted_comment);
  unsigned char global_signature[64];
  crypto_sign_detached(global_signature, nullptr,
                       reinterpret_cast<const unsigned char*>(comment_message.data()),
                       comment_message.size(), key.secret_key.data());
  std::string file = "untrusted comment: signature for the test\n" +
                     base64(std::string(prehashed ? "ED" : "Ed") +
                            bytes(key.key_id.data(), key.key_id.size()) + bytes(signature, 64)) +
                     "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
                     base64(bytes(global_signature, 64)) + "\n";
  return base64(file);
}

std::string fake_program(std::string_view marker, unsigned machine) {
  Elf64_Ehdr header{};
  const unsigned char ident[] = {ELFMAG0,    ELFMAG1,     ELFMAG2,   ELFMAG3,
                                 ELFCLASS64, ELFDATA2LSB, EV_CURRENT};
  std::memcpy(header.e_ident, ident, sizeof ident);
  header.e_type = ET_DYN;  // a position-independent executable
  header.e_machine = static_cast<Elf64_Half>(machine);
  header.e_version = EV_CURRENT;
  // The single program header follows the ELF header directly, so its offset equals the header's
  // size.
  header.e_phoff = sizeof header;
  header.e_ehsize = sizeof header;
  header.e_phentsize = sizeof(Elf64_Phdr);
  header.e_phnum = 1;
  // One segment mapping the whole file, marker included: cutting any byte off breaks it.
  Elf64_Phdr segment{};
  segment.p_type = PT_LOAD;
  segment.p_flags = PF_R | PF_X;
  // With the 9-byte marker "arm build" this is 64 + 56 + 9 = 129, exactly the length of the
  // returned string.
  segment.p_filesz = segment.p_memsz = sizeof header + sizeof segment + marker.size();
  segment.p_align = 0x1000;
  return bytes(reinterpret_cast<const unsigned char*>(&header), sizeof header) +
         bytes(reinterpret_cast<const unsigned char*>(&segment), sizeof segment) +
         std::string(marker);
}

}  // namespace twinpane::updater::testing
