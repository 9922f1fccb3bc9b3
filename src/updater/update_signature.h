// Release signatures: Ed25519 over the downloaded file, checked with libsodium.
//
// Both texts travel base64-wrapped, so each fits on one line of a build option or a JSON string.
//
// Public key file (two lines):
//   untrusted comment: <free text>
//   base64( "Ed" | key id (8 bytes) | Ed25519 public key (32 bytes) )
//
// Signature file (four lines):
//   untrusted comment: <free text>
//   base64( algorithm (2 bytes) | key id (8 bytes) | Ed25519 signature (64 bytes) )
//   trusted comment: <text>
//   base64( Ed25519 signature over the 64 signature bytes followed by the trusted comment text )
//
// The algorithm "Ed" signs the file's bytes themselves; "ED" signs their BLAKE2b-512 hash, which
// lets a signer stream a large file. The untrusted comments are ignored; the trusted comment is
// covered by its own signature, so it cannot be swapped without the key.
//
// A release's trusted comment names what the signer released, "<product> <version> <platform>"
// (see release_comment), so that a file signed for one version or platform cannot be offered
// as another.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <sodium.h>

namespace twinpane::updater {

inline constexpr std::string_view UNTRUSTED_COMMENT_PREFIX = "untrusted comment: ";
inline constexpr std::string_view TRUSTED_COMMENT_PREFIX = "trusted comment: ";
inline constexpr std::string_view ALGORITHM_PLAIN = "Ed";
inline constexpr std::string_view ALGORITHM_PREHASHED = "ED";

using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<unsigned char, 32> key{};
};

// Strict base64 (standard alphabet, padded), so that a mangled setting is an error, not a
// different key.
std::string to_base64(std::string_view bytes);
std::optional<std::string> from_base64(std::string_view text);

// The key from its base64-wrapped public key file, or why it is unusable.
std::variant<PublicKey, std::string> decode_public_key(std::string_view base64_key_file);

inline constexpr size_t FILE_HASH_BYTES = 64;
using FileHash = std::array<unsigned char, FILE_HASH_BYTES>;

// A signature file whose trusted comment has been verified; the signature over the file is still
// to be checked.
struct SignatureFile {
  bool prehashed = true;
  std::array<unsigned char, 64> file_signature{};
  std::string trusted_comment;
};

// Reads a base64-wrapped signature file and checks everything that does not need the signed
// file: the format, the key id, and the trusted comment's signature. Lets a caller reject a
// release before downloading it.
std::variant<SignatureFile, std::string> read_signature(const PublicKey& key,
                                                        std::string_view base64_signature_file);

// Whether the file signature holds for the data itself; nothing when it does.
std::optional<std::string> file_signature_problem(const PublicKey& key,
                                                  const SignatureFile& signature,
                                                  std::span<const unsigned char> data);

// The same for a prehashed signature, given the file's BLAKE2b-512 hash (see FileHasher); a
// plain signature cannot be checked from a hash and is reported as a problem.
std::optional<std::string> hash_signature_problem(const PublicKey& key,
                                                  const SignatureFile& signature,
                                                  const FileHash& hash);

// The hash that prehashed signatures sign, fed piece by piece as a file streams in.
class FileHasher {
 public:
  FileHasher();
  void update(std::span<const unsigned char> data);
  FileHash finish();

 private:
  crypto_generichash_state state_;
};

// Checks a base64-wrapped signature file against the data. Returns nothing when the signature
// and its trusted comment were both made by the key, otherwise what is wrong.
std::optional<std::string> signature_problem(const PublicKey& key,
                                             std::string_view base64_signature_file,
                                             std::span<const unsigned char> data);

// The trusted comment of a release, e.g. "twinpane 0.0.4 linux-x86_64".
std::string release_comment(std::string_view product, std::string_view version,
                            std::string_view platform);

}  // namespace twinpane::updater
