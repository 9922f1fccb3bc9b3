/*
 * Checks that a signature holds for the data, comment and key it was made with and fails once one
 * of them changes. The helpers split a base64 signature file into lines and join it again, so that
 * a test can damage one part and keep the others. signature_problem checks in one call;
 * read_signature checks the trusted comment first and leaves the data to file_signature_problem or
 * hash_signature_problem. An empty result from the problem functions means the signature holds.
 * The last test signs with the release tool's own functions.
 */
#include "updater/update_signature.h"

#include <gtest/gtest.h>

#include "tools/update_signing.h"
#include "update_test_support.h"

namespace twinpane::updater {
namespace {

using testing::base64;
using testing::make_test_key;
using testing::sign_release;

// Views the characters without copying them, so the span is good only while the string lives. A
// temporary such as data + "x" lasts to the end of the full call, which is enough.
std::span<const unsigned char> as_bytes(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// ASSERT_TRUE cannot be used in a function that returns a value, so a bad setting is recorded as a
// failure and an empty key is returned for the test to go on with.
PublicKey decoded(const std::string& setting) {
  auto key = decode_public_key(setting);
  EXPECT_TRUE(std::holds_alternative<PublicKey>(key));
  return std::holds_alternative<PublicKey>(key) ? std::get<PublicKey>(key) : PublicKey{};
}

// Takes valid base64 only. Each line ends at its newline and anything after the last newline is
// dropped; joined puts a newline after every line, so a round trip restores the file.
std::vector<std::string> lines_of(const std::string& base64_signature) {
  auto file = *from_base64(base64_signature);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = file.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(file.substr(start, end - start));
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string file;
  for (const auto& line : lines) file += line + "\n";
  return base64(file);
}

// The signature file with one of its four lines replaced.
std::string with_line(const std::string& base64_signature, size_t index, const std::string& line) {
  auto lines = lines_of(base64_signature);
  lines.at(index) = line;
  return joined(lines);
}

// The signature file with the first byte of its signature line (the algorithm) replaced.
std::string with_algorithm_byte(const std::string& base64_signature, size_t at, char value) {
  auto raw = *from_base64(lines_of(base64_signature).at(1));
  // Positions 0 and 1 hold the algorithm letters, "Ed" for plain and "ED" for prehashed. Changing
  // position 1 relabels the signature while its key id and signature bytes stay as they were.
  raw[at] = value;
  return with_line(base64_signature, 1, base64(raw));
}

TEST(UpdateSignature, AcceptsPlainAndPrehashedSignatures) {
  auto key = make_test_key();
  std::string data = "the new program\n";
  for (bool prehashed : {false, true}) {
    EXPECT_EQ(signature_problem(decoded(key.setting()), sign_release(key, data, prehashed),
                                as_bytes(data)),
              std::nullopt)
        << "prehashed=" << prehashed;
  }
}

TEST(UpdateSignature, RejectsEveryAlteration) {
  auto key = make_test_key();
  auto other_key = make_test_key();
  auto impostor = make_test_key();
  impostor.key_id = key.key_id;  // claims to be our key but signs with another secret
  std::string data = "the new program\n";
  auto good = sign_release(key, data);
  auto good_lines = lines_of(good);

  struct Case {
    const char* name;
    std::string signature;
    std::string data;
  };
  // The trusted comment has its own signature, made over the data signature followed by the
  // comment. Changing the comment breaks it, and so does borrowing that line from another release,
  // whose data signature differs. The two relabelled cases fail because a plain signature covers
  // the data and a prehashed one covers its 64-byte hash.
  const Case cases[] = {
      {"other data", good, "the new program!\n"},
      {"truncated data", good, data.substr(0, 8)},
      {"other key", sign_release(other_key, data), data},
      {"impostor under our key id", sign_release(impostor, data), data},
      {"trusted comment changed", with_line(good, 2, "trusted comment: timestamp:1800000000"),
       data},
      {"trusted comment signature of another release",
       with_line(good, 3, lines_of(sign_release(key, "another program")).at(3)), data},
      {"plain signature marked prehashed",
       with_algorithm_byte(sign_release(key, data, false), 1, 'D'), data},
      {"prehashed signature marked plain", with_algorithm_byte(good, 1, 'd'), data},
      {"unknown algorithm", with_algorithm_byte(good, 0, 'X'), data},
      {"missing trusted comment", joined({good_lines[0], good_lines[1]}), data},
      {"not base64", "%%%", data},
      {"empty", "", data},
  };
  for (const auto& c : cases) {
    EXPECT_NE(signature_problem(decoded(key.setting()), c.signature, as_bytes(c.data)),
              std::nullopt)
        << c.name;
  }
}

TEST(UpdateSignature, ReadsTheTrustedCommentBeforeTheFileIsThere) {
  auto key = make_test_key();
  auto signature = read_signature(
      decoded(key.setting()), sign_release(key, "program", true, "twinpane 0.0.4 linux-x86_64"));
  ASSERT_TRUE(std::holds_alternative<SignatureFile>(signature)) << std::get<std::string>(signature);
  EXPECT_EQ(std::get<SignatureFile>(signature).trusted_comment, "twinpane 0.0.4 linux-x86_64");
  EXPECT_TRUE(std::get<SignatureFile>(signature).prehashed);
  // An altered comment is caught without the file.
  auto altered =
      with_line(sign_release(key, "program"), 2, "trusted comment: twinpane 9.9.9 linux-x86_64");
  EXPECT_TRUE(std::holds_alternative<std::string>(read_signature(decoded(key.setting()), altered)));
  EXPECT_EQ(release_comment("twinpane", "0.0.4", "linux-x86_64"), "twinpane 0.0.4 linux-x86_64");
}

TEST(UpdateSignature, HashFedInPiecesChecksPrehashedSignatures) {
  auto key = make_test_key();
  auto public_key = decoded(key.setting());
  std::string data(300000, '\0');
  // The pattern repeats every 251 bytes, which divides none of the piece sizes below, so
  // neighbouring pieces differ and a hasher that dropped or swapped some would give another hash.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7919 % 251);
  auto hash_of = [](std::string_view text, size_t piece) {
    FileHasher hasher;
    // substr clips the last piece: 300000 bytes in steps of 16384 make 18 full pieces and one of
    // 5088. A piece of 1 << 20 takes everything in one update.
    for (size_t at = 0; at < text.size(); at += piece)
      hasher.update(as_bytes(text.substr(at, piece)));
    return hasher.finish();
  };
  auto prehashed = std::get<SignatureFile>(read_signature(public_key, sign_release(key, data)));
  for (size_t piece : {size_t{1} << 20, size_t{16384}, size_t{1000}, size_t{7}}) {
    EXPECT_EQ(hash_signature_problem(public_key, prehashed, hash_of(data, piece)), std::nullopt)
        << piece;
  }
  auto altered = data;
  // Flips a single bit, far from either end of the data.
  altered[123456] ^= 1;
  EXPECT_NE(hash_signature_problem(public_key, prehashed, hash_of(altered, 16384)), std::nullopt);
  // A plain signature covers the bytes themselves, so no hash can stand in for them.
  auto plain = std::get<SignatureFile>(read_signature(public_key, sign_release(key, data, false)));
  EXPECT_NE(hash_signature_problem(public_key, plain, hash_of(data, 16384)), std::nullopt);
  EXPECT_EQ(file_signature_problem(public_key, plain, as_bytes(data)), std::nullopt);
}

TEST(UpdateSignature, RejectsMalformedPublicKeys) {
  auto key = make_test_key();
  auto file = *from_base64(key.setting());
  // Drops the comment line and, below, the final newline, leaving the bare base64 of the key. The
  // cases then rebuild the file with one part wrong. The last one writes "ED", which marks
  // prehashed signatures and is refused in a key.
  auto key_line = file.substr(file.find('\n') + 1);
  key_line.pop_back();
  auto raw = *from_base64(key_line);
  for (const auto& [name, setting] : std::vector<std::pair<std::string, std::string>>{
           {"not base64", "not base64!"},
           {"key line only", base64(key_line + "\n")},
           {"no comment prefix", base64("comment\n" + key_line + "\n")},
           {"short key", base64("untrusted comment: k\n" + base64(raw.substr(0, 41)) + "\n")},
           {"other algorithm",
            base64("untrusted comment: k\n" + base64("ED" + raw.substr(2)) + "\n")},
       }) {
    EXPECT_TRUE(std::holds_alternative<std::string>(decode_public_key(setting))) << name;
  }
}

TEST(UpdateSigning, ReleaseToolKeysAndSignaturesVerify) {
  auto keys = generate_key_files();
  ASSERT_TRUE(keys);
  auto setting = to_base64(keys->public_key_file);
  EXPECT_EQ(setting.size(), 152u);  // the documented length of the public key setting
  std::string data(100000, 'p');
  for (auto kind : {SignatureKind::Plain, SignatureKind::Prehashed}) {
    auto signature = sign_data(keys->secret_key_file, as_bytes(data), "file:twinpane", kind);
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature_problem(decoded(setting), to_base64(*signature), as_bytes(data)),
              std::nullopt);
    EXPECT_NE(signature_problem(decoded(setting), to_base64(*signature), as_bytes(data + "x")),
              std::nullopt);
  }
  // The signature file is read line by line, so a newline inside the trusted comment would shift
  // the lines after it; signing refuses it.
  EXPECT_FALSE(sign_data(keys->secret_key_file, as_bytes(data), "two\nlines"));
  // Passing the wrong one of the two key files must give no signature.
  EXPECT_FALSE(sign_data(keys->public_key_file, as_bytes(data), "public key is no secret key"));
}

}  // namespace
}  // namespace twinpane::updater
