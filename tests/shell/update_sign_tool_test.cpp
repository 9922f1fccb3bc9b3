// The release tool as a release manager runs it: generate once, sign each release, verify.
#include <gtest/gtest.h>

#include "update_test_support.h"

namespace twinpane::updater {
namespace {

using namespace testing;

// Key files are written once and reused by each later step, so the order of the runs matters.
TEST(SignTool, SignedReleaseVerifiesAndTamperedOneDoesNot) {
  TempDir dir;
  auto pub = (dir.path() / "release.pub").string();
  auto secret = (dir.path() / "release.key").string();
  auto program = (dir.path() / "twinpane").string();
  write_file(program, "the release build");

  ASSERT_EQ(run_program({SIGN_TOOL, "generate", pub, secret}), 0);
  EXPECT_EQ(std::filesystem::status(secret).permissions(), std::filesystem::perms(0600));
  // The files from the first run already exist, so this run must fail and leave them for the
  // signing below.
  EXPECT_NE(run_program({SIGN_TOOL, "generate", pub, secret}), 0) << "overwrote a key";
  auto key_setting = base64(read_file(pub));
  // The setting is base64 of the whole public key file, so 152 characters stand for 112 to 114
  // bytes.
  EXPECT_EQ(key_setting.size(), 152u);

  ASSERT_EQ(run_program({SIGN_TOOL, "sign", secret, program, "release 0.0.4"}), 0);
  auto signature = base64(read_file(program + ".sig"));
  EXPECT_NE(read_file(program + ".sig").find("\ntrusted comment: release 0.0.4\n"),
            std::string::npos);
  EXPECT_EQ(run_program({SIGN_TOOL, "verify", key_setting, program, signature}), 0);

  // Only the program changes here, so exit status 1 comes from its content. An unknown command
  // gives 2 instead.
  write_file(program, "the release build, altered");
  EXPECT_EQ(run_program({SIGN_TOOL, "verify", key_setting, program, signature}), 1);
  EXPECT_EQ(run_program({SIGN_TOOL, "frobnicate"}), 2);
}

}  // namespace
}  // namespace twinpane::updater
