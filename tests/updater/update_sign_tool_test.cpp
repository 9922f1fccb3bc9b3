// The release tool as a release manager runs it: generate once, sign each release for its version
// and platform, verify.
#include <gtest/gtest.h>

#include "update_test_support.h"

namespace twinpane::updater {
namespace {

using namespace testing;

// After one good signature, each further check changes a single thing: the version, the platform
// or the file's bytes. The tool exits with 0 when it accepts and 1 when it refuses.
TEST(SignTool, SignedReleaseVerifiesOnlyAsWhatItWasSignedFor) {
  TempDir dir;
  auto pub = (dir.path() / "release.pub").string();
  auto secret = (dir.path() / "release.key").string();
  auto program = (dir.path() / "twinpane").string();
  write_file(program, fake_program("the release build"));

  ASSERT_EQ(run_program({SIGN_TOOL, "generate", pub, secret}), 0);
  // Compares the complete permission set, so a secret key that group or others could read fails
  // here.
  EXPECT_EQ(std::filesystem::status(secret).permissions(), std::filesystem::perms(0600));
  // A second run on the same paths must fail, since replacing the secret key would lose the one
  // that matches the public key already handed out.
  EXPECT_NE(run_program({SIGN_TOOL, "generate", pub, secret}), 0) << "overwrote a key";
  auto key_setting = base64(read_file(pub));
  // Base64 makes four characters of three bytes, so 152 characters stand for a key file of 112 to
  // 114 bytes.
  EXPECT_EQ(key_setting.size(), 152u);

  ASSERT_EQ(run_program({SIGN_TOOL, "sign", secret, program, "--platform", "linux-x86_64",
                         "--version", "0.0.4"}),
            0);
  EXPECT_NE(read_file(program + ".sig").find("\ntrusted comment: twinpane 0.0.4 linux-x86_64\n"),
            std::string::npos);
  auto signature = base64(read_file(program + ".sig"));
  auto verify = [&](const char* version, const char* platform) {
    return run_program({SIGN_TOOL, "verify", key_setting, program, signature, "--version", version,
                        "--platform", platform});
  };
  EXPECT_EQ(verify("0.0.4", "linux-x86_64"), 0);
  EXPECT_EQ(verify("0.0.5", "linux-x86_64"), 1) << "accepted for another version";
  EXPECT_EQ(verify("0.0.4", "linux-aarch64"), 1) << "accepted for another platform";

  // The signature was read before this change, so the version and platform still match and only
  // the contents can cause the refusal.
  write_file(program, fake_program("the release build, altered"));
  EXPECT_EQ(verify("0.0.4", "linux-x86_64"), 1) << "accepted an altered file";
}

TEST(SignTool, RefusesWhatTheProgramWouldRefuse) {
  TempDir dir;
  auto pub = (dir.path() / "release.pub").string();
  auto secret = (dir.path() / "release.key").string();
  ASSERT_EQ(run_program({SIGN_TOOL, "generate", pub, secret}), 0);
  auto text = (dir.path() / "notes.txt").string();
  write_file(text, "not a program\n");
  auto arm = (dir.path() / "twinpane-arm").string();
  // The number lands in the ELF header's machine field. The last call of this test shows that such
  // a file can be signed for linux-aarch64.
  write_file(arm, fake_program("arm build", 183));
  // Starts like a program, with nothing the system could load behind its header.
  auto header_only = (dir.path() / "twinpane-header").string();
  // 64 bytes are exactly the ELF header, which still announces one program header that the cut
  // removed.
  write_file(header_only, fake_program("").substr(0, 64));
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
  };
  // Status 2 marks a command line of the wrong shape, 1 a well-formed one whose file, version or
  // platform is refused. The bad version is paired with the platform that fits the file, so
  // nothing else is wrong there.
  const Case cases[] = {
      {"text file", {"sign", secret, text, "--version", "0.0.4", "--platform", "linux-x86_64"}, 1},
      {"ELF header alone",
       {"sign", secret, header_only, "--version", "0.0.4", "--platform", "linux-x86_64"},
       1},
      {"program for another machine",
       {"sign", secret, arm, "--version", "0.0.4", "--platform", "linux-x86_64"},
       1},
      {"version not semantic",
       {"sign", secret, arm, "--version", "v0.0.4", "--platform", "linux-aarch64"},
       1},
      {"unknown platform",
       {"sign", secret, arm, "--version", "0.0.4", "--platform", "beos-m68k"},
       1},
      {"no platform", {"sign", secret, arm, "--version", "0.0.4"}, 2},
      {"free trusted comment", {"sign", secret, arm, "release 0.0.4"}, 2},
      {"option twice", {"sign", secret, arm, "--version", "0.0.4", "--version", "0.0.5"}, 2},
      {"unknown command", {"frobnicate"}, 2},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {SIGN_TOOL};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(run_program(argv), c.status) << c.name;
  }
  // A refused run must not leave a signature file behind.
  EXPECT_FALSE(std::filesystem::exists(text + ".sig"));
  EXPECT_FALSE(std::filesystem::exists(arm + ".sig"));
  EXPECT_FALSE(std::filesystem::exists(header_only + ".sig"));
  std::string error;
  EXPECT_EQ(run_program({SIGN_TOOL, "sign", secret, header_only, "--version", "0.0.4", "--platform",
                         "linux-x86_64"},
                        &error),
            1);
  EXPECT_EQ(error, "twinpane-sign: " + header_only +
                       ": the ELF file ends before its program headers do\n");
  // Comes after the checks for leftover files, because it writes one itself. Its success shows
  // that the arm file was refused above for its arguments, not its contents.
  ASSERT_EQ(run_program({SIGN_TOOL, "sign", secret, arm, "--version", "0.0.4", "--platform",
                         "linux-aarch64"}),
            0);
}

}  // namespace
}  // namespace twinpane::updater
