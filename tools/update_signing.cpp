/*
 * Makes Ed25519 key pairs and signs data with them, using libsodium, and returns everything as
 * text without touching the file system. The secret key text from generate_key_files is what
 * sign_data later parses, so the layout written by one must match the offsets read by the other.
 * The same random key id goes into both key files and is copied into each signature, which ties
 * the three together.
 */
#include "tools/update_signing.h"

#include <cctype>
#include <cstring>
#include <string>

#include <sodium.h>

#include "updater/update_signature.h"

namespace twinpane::updater {
namespace {

std::string as_chars(const unsigned char* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// sodium_bin2hex also writes a terminating NUL, so the buffer has one extra place that pop_back
// then drops: an 8-byte id needs 17 characters and gives 16.
std::string hex_id(const KeyId& id) {
  std::string hex(id.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), id.data(), id.size());
  hex.pop_back();
  for (auto& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

}  // namespace

std::optional<KeyFiles> generate_key_files() {
  // A repeated sodium_init returns 1, so only a negative result is a failure.
  if (sodium_init() < 0) return std::nullopt;
  unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(public_key, secret_key);
  KeyId id;
  randombytes_buf(id.data(), id.size());

  auto prefix = std::string(ALGORITHM_PLAIN) + as_chars(id.data(), id.size());
  KeyFiles files;
  files.public_key_file = std::string(UNTRUSTED_COMMENT_PREFIX) + "twinpane public key " +
                          hex_id(id) + "\n" +
                          to_base64(prefix + as_chars(public_key, sizeof public_key)) + "\n";
  files.secret_key_file = std::string(UNTRUSTED_COMMENT_PREFIX) + "twinpane secret key " +
                          hex_id(id) + "\n" +
                          to_base64(prefix + as_chars(secret_key, sizeof secret_key)) + "\n";
  sodium_memzero(secret_key, sizeof secret_key);
  return files;
}

std::optional<std::string> sign_data(std::string_view secret_key_file,
                                     std::span<const unsigned char> data,
                                     std::string_view trusted_comment, SignatureKind kind) {
  if (sodium_init() < 0) return std::nullopt;
  // A line break here would add lines to the signature text, where each item has its own line.
  if (trusted_comment.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
  auto newline = secret_key_file.find('\n');
  if (!secret_key_file.starts_with(UNTRUSTED_COMMENT_PREFIX) || newline == std::string_view::npos)
    return std::nullopt;
  auto key_line = secret_key_file.substr(newline + 1);
  while (!key_line.empty() && (key_line.back() == '\n' || key_line.back() == '\r'))
    key_line.remove_suffix(1);
  auto raw = from_base64(key_line);
  KeyId id;
  // Tag, id and key must fill the data exactly: 2 + 8 + 64 = 74 bytes. This check makes the fixed
  // offsets below valid.
  if (!raw || raw->size() != 2 + id.size() + crypto_sign_SECRETKEYBYTES ||
      !raw->starts_with(ALGORITHM_PLAIN))
    return std::nullopt;
  std::memcpy(id.data(), raw->data() + 2, id.size());
  const auto* secret_key = reinterpret_cast<const unsigned char*>(raw->data()) + 2 + id.size();

  unsigned char signature[crypto_sign_BYTES];
  // Prehashed signs the 64-byte unkeyed hash instead of the data; the algorithm tag chosen below
  // must agree with this branch.
  if (kind == SignatureKind::Prehashed) {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, data.data(), data.size(), nullptr, 0);
    crypto_sign_detached(signature, nullptr, hash, sizeof hash, secret_key);
  } else {
    crypto_sign_detached(signature, nullptr, data.data(), data.size(), secret_key);
  }
  // The second signature covers the first one plus the comment, so a comment cannot be altered or
  // moved to another signature unnoticed.
  auto comment_message = as_chars(signature, sizeof signature) + std::string(trusted_comment);
  unsigned char global_signature[crypto_sign_BYTES];
  crypto_sign_detached(global_signature, nullptr,
                       reinterpret_cast<const unsigned char*>(comment_message.data()),
                       comment_message.size(), secret_key);
  // secret_key points into raw, so the wipe has to follow both signing calls.
  sodium_memzero(raw->data(), raw->size());

  auto algorithm = kind == SignatureKind::Prehashed ? ALGORITHM_PREHASHED : ALGORITHM_PLAIN;
  return std::string(UNTRUSTED_COMMENT_PREFIX) + "signature from twinpane secret key " +
         hex_id(id) + "\n" +
         to_base64(std::string(algorithm) + as_chars(id.data(), id.size()) +
                   as_chars(signature, sizeof signature)) +
         "\n" + std::string(TRUSTED_COMMENT_PREFIX) + std::string(trusted_comment) + "\n" +
         to_base64(as_chars(global_signature, sizeof global_signature)) + "\n";
}

}  // namespace twinpane::updater
