/*
 * Decodes base64 key and signature files and checks Ed25519 signatures with libsodium.
 * signature_problem runs both steps: read_signature takes the signature file apart and verifies
 * its trusted comment, then file_signature_problem verifies the data itself. For a prehashed
 * signature that second step goes through FileHasher and hash_signature_problem, which also serve
 * data that arrives in pieces. A SignatureFile from read_signature alone says nothing yet about
 * the data.
 */
#include "updater/update_signature.h"

#include <cstring>
#include <mutex>
#include <vector>

#include <sodium.h>

namespace twinpane::updater {
namespace {

// sodium_init returns 1 when the library was already initialised, so only a negative result is a
// failure. The outcome is kept: a failed first attempt is not repeated.
bool sodium_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = sodium_init() >= 0; });
  return ready;
}

// Lines of a key or signature file; a trailing line break is optional and CR LF is accepted.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // Stopping at empty text keeps a final line break from adding an empty line: two lines that both
  // end in a break give two entries, not three.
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
  std::string out(sodium_base64_encoded_len(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes(data), data.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL that libsodium counts in
  return out;
}

std::optional<std::string> from_base64(std::string_view text) {
  // Room for the longest result: 8 characters get 9 bytes where 6 are needed, and the extra 3
  // cover a last group that is cut short.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  const char* end = nullptr;
  // Because end is passed, libsodium can return 0 after stopping at a foreign character, so
  // comparing end with the text's end is what refuses leftovers. With no ignore list, line breaks
  // count as foreign too.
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
  // The raw key line is two algorithm bytes, the key id and the key. The exact size must hold
  // before the copies below, which read at fixed offsets.
  if (!raw || raw->size() != 2 + key.key_id.size() + key.key.size() ||
      !raw->starts_with(ALGORITHM_PLAIN))
    return std::string("public key line is not an Ed25519 key");
  std::memcpy(key.key_id.data(), raw->data() + 2, key.key_id.size());
  std::memcpy(key.key.data(), raw->data() + 2 + key.key_id.size(), key.key.size());
  return key;
}

std::variant<SignatureFile, std::string> read_signature(const PublicKey& key,
                                                        std::string_view base64_signature_file) {
  if (!sodium_ready()) return std::string("libsodium could not be initialised");
  auto file = from_base64(base64_signature_file);
  if (!file) return std::string("signature is not base64");
  auto lines = lines_of(*file);
  if (lines.size() != 4 || !lines[0].starts_with(UNTRUSTED_COMMENT_PREFIX) ||
      !lines[2].starts_with(TRUSTED_COMMENT_PREFIX))
    return std::string("signature file needs four lines with their comments");

  auto signature_line = from_base64(lines[1]);
  SignatureFile result;
  if (!signature_line ||
      signature_line->size() != 2 + key.key_id.size() + result.file_signature.size())
    return std::string("signature line has the wrong size");
  auto algorithm = std::string_view(*signature_line).substr(0, 2);
  if (algorithm != ALGORITHM_PLAIN && algorithm != ALGORITHM_PREHASHED)
    return std::string("unknown signature algorithm");
  // The id only singles out a wrong key early, with a clearer reason; proof comes from the
  // signature checks.
  if (std::memcmp(signature_line->data() + 2, key.key_id.data(), key.key_id.size()) != 0)
    return std::string("signature was made with another key");
  result.prehashed = algorithm == ALGORITHM_PREHASHED;
  std::memcpy(result.file_signature.data(), signature_line->data() + 2 + key.key_id.size(),
              result.file_signature.size());

  auto global_signature = from_base64(lines[3]);
  if (!global_signature || global_signature->size() != crypto_sign_BYTES)
    return std::string("trusted comment signature has the wrong size");
  auto trusted_comment = lines[2].substr(TRUSTED_COMMENT_PREFIX.size());
  // The signed message is the raw file signature followed by the comment without its prefix; the
  // algorithm bytes and key id are left out. This ties the comment to one file signature: placed
  // beside another, it no longer verifies.
  std::string signed_comment(reinterpret_cast<const char*>(result.file_signature.data()),
                             result.file_signature.size());
  signed_comment += trusted_comment;
  if (crypto_sign_verify_detached(bytes(*global_signature), bytes(signed_comment),
                                  signed_comment.size(), key.key.data()) != 0)
    return std::string("trusted comment signature does not match");
  result.trusted_comment = trusted_comment;
  return result;
}

std::optional<std::string> file_signature_problem(const PublicKey& key,
                                                  const SignatureFile& signature,
                                                  std::span<const unsigned char> data) {
  if (!sodium_ready()) return "libsodium could not be initialised";
  // A prehashed signature covers the hash of the data, a plain one the data itself, so this flag
  // decides what is verified.
  if (signature.prehashed) {
    FileHasher hasher;
    hasher.update(data);
    return hash_signature_problem(key, signature, hasher.finish());
  }
  if (crypto_sign_verify_detached(signature.file_signature.data(), data.data(), data.size(),
                                  key.key.data()) != 0)
    return "signature does not match the file";
  return std::nullopt;
}

std::optional<std::string> hash_signature_problem(const PublicKey& key,
                                                  const SignatureFile& signature,
                                                  const FileHash& hash) {
  if (!sodium_ready()) return "libsodium could not be initialised";
  if (!signature.prehashed) return "a plain signature needs the whole file, not its hash";
  if (crypto_sign_verify_detached(signature.file_signature.data(), hash.data(), hash.size(),
                                  key.key.data()) != 0)
    return "signature does not match the file";
  return std::nullopt;
}

FileHasher::FileHasher() {
  // Hashing needs the library initialised. A constructor has no result to report a failure with,
  // but hash_signature_problem tests the same kept outcome and refuses.
  sodium_ready();
  crypto_generichash_init(&state_, nullptr, 0, FILE_HASH_BYTES);
}

void FileHasher::update(std::span<const unsigned char> data) {
  crypto_generichash_update(&state_, data.data(), data.size());
}

// Ends the hash state: call it once, after the last update.
FileHash FileHasher::finish() {
  FileHash hash;
  crypto_generichash_final(&state_, hash.data(), hash.size());
  return hash;
}

std::optional<std::string> signature_problem(const PublicKey& key,
                                             std::string_view base64_signature_file,
                                             std::span<const unsigned char> data) {
  // Read first, so that a malformed signature file or a wrong key is reported before any data is
  // hashed.
  auto signature = read_signature(key, base64_signature_file);
  if (auto* problem = std::get_if<std::string>(&signature)) return *problem;
  return file_signature_problem(key, std::get<SignatureFile>(signature), data);
}

std::string release_comment(std::string_view product, std::string_view version,
                            std::string_view platform) {
  // Single spaces join the parts: "app", "1.2.3" and "linux-x86_64" give "app 1.2.3 linux-x86_64".
  return std::string(product) + " " + std::string(version) + " " + std::string(platform);
}

}  // namespace twinpane::updater
