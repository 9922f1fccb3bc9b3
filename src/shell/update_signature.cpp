/*
 * Checks data against an Ed25519 signature with libsodium, and converts between raw bytes and
 * base64. Keys and signatures arrive as base64 of a small text file whose payload lines are base64
 * again, so decoding runs twice: from_base64 on the whole, lines_of to split it, then from_base64
 * on each payload line. decode_public_key yields the key that signature_problem needs. Problems
 * come back as text; from signature_problem, an empty optional means that both the data and the
 * trusted comment passed.
 */
#include "shell/update_signature.h"

#include <cstring>
#include <mutex>
#include <vector>

#include <sodium.h>

namespace twinpane::updater {
namespace {

bool sodium_ready() {
  static std::once_flag once;
  static bool ready = false;
  // sodium_init returns 1 when the library was already initialised, hence the test for >= 0.
  // Concurrent callers wait for the first one, and its result is kept, so a failure is not tried
  // again.
  std::call_once(once, [] { ready = sodium_init() >= 0; });
  return ready;
}

// Lines of a key or signature file; a trailing line break is optional and CR LF is accepted.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into text, so the caller must keep the decoded file alive while using them.
  // "a\r\nb\n" gives "a" and "b"; "a\n\n" gives "a" and an empty line.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

std::string to_base64(std::string_view data) {
  // Three bytes need four characters plus the NUL, so out starts at 5 and ends at 4.
  std::string out(sodium_base64_encoded_len(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes(data), data.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL that libsodium counts in
  return out;
}

std::optional<std::string> from_base64(std::string_view text) {
  // Room for three bytes per four characters, with 3 to spare for an incomplete group: 8
  // characters get 9 bytes, though they decode to at most 6.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium reports success even when it stops early at a foreign
  // character, so end must also have reached the end of the text. No characters are skipped, line
  // breaks included.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

std::variant<PublicKey, std::string> decode_public_key(std::string_view base64_key_file) {
  auto file = from_base64(base64_key_file);
  if (!file) return std::string("public key is not base64");
  auto lines = lines_of(*file);
  if (lines.size() != 2 || !lines[0].starts_with(UNTRUSTED_COMMENT_PREFIX))
    return std::string("public key file needs a comment line and a key line");
  auto raw = from_base64(lines[1]);
  PublicKey key;
  // The layout is two algorithm bytes, the key id, then the key. The exact size test keeps both
  // copies below within raw.
  if (!raw || raw->size() != 2 + key.key_id.size() + key.key.size() ||
      !raw->starts_with(ALGORITHM_PLAIN))
    return std::string("public key line is not an Ed25519 key");
  std::memcpy(key.key_id.data(), raw->data() + 2, key.key_id.size());
  std::memcpy(key.key.data(), raw->data() + 2 + key.key_id.size(), key.key.size());
  return key;
}

std::optional<std::string> signature_problem(const PublicKey& key,
                                             std::string_view base64_signature_file,
                                             std::span<const unsigned char> data) {
  if (!sodium_ready()) return "libsodium could not be initialised";
  auto file = from_base64(base64_signature_file);
  if (!file) return "signature is not base64";
  auto lines = lines_of(*file);
  if (lines.size() != 4 || !lines[0].starts_with(UNTRUSTED_COMMENT_PREFIX) ||
      !lines[2].starts_with(TRUSTED_COMMENT_PREFIX))
    return "signature file needs four lines with their comments";

  auto signature_line = from_base64(lines[1]);
  if (!signature_line || signature_line->size() != 2 + key.key_id.size() + crypto_sign_BYTES)
    return "signature line has the wrong size";
  auto algorithm = std::string_view(*signature_line).substr(0, 2);
  if (algorithm != ALGORITHM_PLAIN && algorithm != ALGORITHM_PREHASHED)
    return "unknown signature algorithm";
  // The id only picks out a mismatched key early, with a clearer message; the proof is the
  // verification below.
  if (std::memcmp(signature_line->data() + 2, key.key_id.data(), key.key_id.size()) != 0)
    return "signature was made with another key";
  const auto* signature = bytes(*signature_line) + 2 + key.key_id.size();

  int verified;
  // A prehashed signature covers the 64-byte BLAKE2b hash of the data, a plain one the data
  // itself. The hash length must equal the signer's, or nothing would verify.
  if (algorithm == ALGORITHM_PREHASHED) {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, data.data(), data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature, hash, sizeof hash, key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature, data.data(), data.size(), key.key.data());
  }
  if (verified != 0) return "signature does not match the file";

  auto global_signature = from_base64(lines[3]);
  if (!global_signature || global_signature->size() != crypto_sign_BYTES)
    return "trusted comment signature has the wrong size";
  auto trusted_comment = lines[2].substr(TRUSTED_COMMENT_PREFIX.size());
  // The second signature covers the first signature's bytes followed by the comment without its
  // prefix. That ties the comment to this signature, so one taken from another release fails here.
  std::string signed_comment(reinterpret_cast<const char*>(signature), crypto_sign_BYTES);
  signed_comment += trusted_comment;
  if (crypto_sign_verify_detached(bytes(*global_signature), bytes(signed_comment),
                                  signed_comment.size(), key.key.data()) != 0)
    return "trusted comment signature does not match";
  return std::nullopt;
}

}  // namespace twinpane::updater
