// Making keys and release signatures in the formats that update_signature.h checks. Used by the
// release tool twinpane-sign; the running program only verifies.
//
// Secret key file (two lines, unencrypted: keep it off shared machines):
//   untrusted comment: <free text>
//   base64( "Ed" | key id (8 bytes) | Ed25519 secret key (64 bytes) )
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace twinpane::updater {

struct KeyFiles {
  std::string public_key_file;  // two lines; its base64 is the build's public key setting
  std::string secret_key_file;
};

// Nothing when libsodium finds no entropy source.
std::optional<KeyFiles> generate_key_files();

enum class SignatureKind { Plain, Prehashed };

// The signature file text for the data, or nothing when the secret key file is unusable.
// The trusted comment must be one line.
std::optional<std::string> sign_data(std::string_view secret_key_file,
                                     std::span<const unsigned char> data,
                                     std::string_view trusted_comment,
                                     SignatureKind kind = SignatureKind::Prehashed);

}  // namespace twinpane::updater
