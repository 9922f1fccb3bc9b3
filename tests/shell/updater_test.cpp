// The whole check against a local HTTPS server: manifest, question, download, signature,
// install, restart question. Every failing case must leave the installed program as it was,
// leave no file beside it, ask nothing beyond the install question, and never restart.
#include "shell/updater.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>

#include "shell/update_install.h"
#include "update_test_support.h"

namespace twinpane::updater {
namespace {

using namespace testing;

// Both programs are 19 bytes long, so only their content tells them apart. The tests compare them
// byte for byte and never run them.
constexpr std::string_view OLD_PROGRAM = "#!/bin/sh\necho old\n";
constexpr std::string_view NEW_PROGRAM = "#!/bin/sh\necho new\n";
constexpr std::string_view NOTES = "Faster diffs.\nFewer bugs.";

struct Question {
  std::string title;
  std::string text;
};

// Stands in for the user: gives the prepared answers in order and keeps each question, so a test
// can check both the wording and how many were asked.
class ScriptedDialogs : public UpdateDialogs {
 public:
  explicit ScriptedDialogs(std::vector<bool> answers) : answers_(std::move(answers)) {}
  bool ask_yes_no(const std::string& title, const std::string& text) override {
    questions.push_back({title, text});
    // The question is stored first, so its number is the new size. With answers {true}, question 1
    // reads answers_[0] and gives yes; question 2 is past the end and gives no.
    return questions.size() <= answers_.size() && answers_[questions.size() - 1];
  }
  std::vector<Question> questions;

 private:
  std::vector<bool> answers_;
};

// Gives each test its own served directory, HTTPS server, key pair and installed program. A test
// publishes a release, calls check() with scripted answers, then looks at the report, the
// questions and the installed directory.
class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(www());
    std::filesystem::create_directories(installed_dir());
    // The certificate is written before the server starts, because the server is handed the same
    // directory. The settings come last, since the port is known only once the server exists.
    make_test_certificate(dir_.path());
    server_.emplace(www(), dir_.path());
    write_file(program(), OLD_PROGRAM);
    // An install has to carry this mode over to the new file; the success test compares it
    // afterwards.
    std::filesystem::permissions(program(), std::filesystem::perms(0750));

    settings_.host = "127.0.0.1:" + std::to_string(server_->port());
    settings_.public_key = key_.setting();
    settings_.running_version = "0.0.3";
    settings_.platform = "linux-x86_64";
    settings_.install_target = program();
    settings_.ca_file = (dir_.path() / "cert.pem").string();
  }

  std::filesystem::path www() const { return dir_.path() / "www"; }
  std::filesystem::path installed_dir() const { return dir_.path() / "installed"; }
  std::filesystem::path program() const { return installed_dir() / "twinpane"; }
  std::string url(std::string_view path) const {
    return "https://" + settings_.host + "/" + std::string(path);
  }

  // Serves payload as "release" and a manifest pointing at download_path with the signature.
  void publish(std::string_view version, std::string_view payload, const std::string& signature,
               std::string_view download_path = "release") {
    write_file(www() / "release", payload);
    // In the raw string the \n of the notes stays a JSON escape, so it is the manifest parser that
    // turns it into the line break seen in the question.
    write_file(www() / "latest.json", R"({"version": ")" + std::string(version) +
                                          R"(", "notes": "Faster diffs.\nFewer bugs.",)" +
                                          R"("platforms": {"linux-x86_64": {"url": ")" +
                                          url(download_path) + R"(", "signature": ")" + signature +
                                          R"("}}})");
  }
  // A release with nothing wrong in it. Tests that expect a failure start from this and break one
  // other thing, so the failure can be put down to that.
  void publish_good(std::string_view version = "0.0.4") {
    publish(version, NEW_PROGRAM, sign_release(key_, NEW_PROGRAM));
  }

  // The restart callback only counts, so the test process survives a requested restart and can
  // check how often it was asked for.
  UpdateReport check(ScriptedDialogs& dialogs) {
    return run_update_check(settings_, dialogs, [this] { ++restarts_; });
  }

  // Compares the complete directory listing, so a temporary file left beside the program fails the
  // test just as changed content does. The restart count is never reset, so in a loop it covers
  // the earlier cases too.
  void expect_untouched() {
    EXPECT_EQ(read_file(program()), OLD_PROGRAM);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(installed_dir()))
      names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"twinpane"});
    EXPECT_EQ(restarts_, 0);
  }

  // Members are destroyed in reverse order, so the server goes away before the directory it serves
  // from. Keep dir_ declared ahead of server_.
  TempDir dir_;
  TestKey key_ = make_test_key();
  // Optional because the server can only be built in SetUp, after its directories and certificate
  // are there.
  std::optional<HttpsServer> server_;
  UpdateSettings settings_;
  int restarts_ = 0;
};

TEST_F(UpdateCheckTest, InstallsNewerSignedVersionAndRestartsOnYes) {
  publish_good();
  ScriptedDialogs dialogs({true, true});
  auto report = check(dialogs);

  EXPECT_EQ(report.outcome, UpdateOutcome::RestartRequested) << report.failure;
  EXPECT_EQ(restarts_, 1);
  EXPECT_EQ(read_file(program()), NEW_PROGRAM);
  // The replaced file has the mode set in SetUp, not a default one.
  EXPECT_EQ(std::filesystem::status(program()).permissions(), std::filesystem::perms(0750));
  ASSERT_EQ(dialogs.questions.size(), 2u);
  // The space at the end of the title is part of the expected text.
  EXPECT_EQ(dialogs.questions[0].title, "A new version of twinpane is available! ");
  EXPECT_EQ(dialogs.questions[0].text,
            "twinpane 0.0.4 is now available -- you have 0.0.3.\n\nWould you like to install it "
            "now?\n\nRelease Notes:\nFaster diffs.\nFewer bugs.");
  EXPECT_EQ(dialogs.questions[1].title, "Ready to Restart");
  EXPECT_EQ(dialogs.questions[1].text,
            "The installation was successful, do you want to restart the application now?");
  // One entry means that the new program took the old one's place and nothing else stayed behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(installed_dir()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(UpdateCheckTest, PlainSignatureInstallsAndNoToRestartKeepsRunning) {
  // A pre-release ranks below its own release only: 0.1.0-rc.1 comes before 0.1.0 but is still
  // newer than 0.0.3, so it is offered.
  publish("0.1.0-rc.1", NEW_PROGRAM, sign_release(key_, NEW_PROGRAM, false));
  ScriptedDialogs dialogs({true, false});
  auto report = check(dialogs);
  EXPECT_EQ(report.outcome, UpdateOutcome::Installed) << report.failure;
  EXPECT_EQ(read_file(program()), NEW_PROGRAM);
  EXPECT_EQ(dialogs.questions.size(), 2u);
  // Saying no to the second question does not undo the install; the outcome is Installed and the
  // callback is not called.
  EXPECT_EQ(restarts_, 0);
}

TEST_F(UpdateCheckTest, UserSaysNoToInstall) {
  publish_good();
  ScriptedDialogs dialogs({false});
  EXPECT_EQ(check(dialogs).outcome, UpdateOutcome::Declined);
  EXPECT_EQ(dialogs.questions.size(), 1u);
  expect_untouched();
}

TEST_F(UpdateCheckTest, OlderOrEqualVersionIsNotOffered) {
  // Against the running 0.0.3 these are equal, older, a pre-release that ranks below 0.0.3, and
  // the same version with build metadata, which semantic versioning ignores when ordering.
  for (const char* version : {"0.0.3", "0.0.2", "0.0.3-rc.1", "0.0.3+rebuild"}) {
    SCOPED_TRACE(version);
    publish_good(version);
    ScriptedDialogs dialogs({true, true});
    EXPECT_EQ(check(dialogs).outcome, UpdateOutcome::UpToDate);
    EXPECT_TRUE(dialogs.questions.empty());
    expect_untouched();
  }
}

// These manifests are all usable, so the user is asked and agrees; the fault shows only in the
// download or the signature check that follows.
TEST_F(UpdateCheckTest, BadReleasesFailAfterTheQuestionAndChangeNothing) {
  auto other_key = make_test_key();
  struct Case {
    const char* name;
    std::string payload;
    std::string signature;
    const char* download_path;
    const char* failure;  // a word the reason must contain: the case fails where intended
  };
  // The first two cases differ in what is wrong: a signature by the right key over other content,
  // and a signature over the right content by a key that the settings do not hold.
  const Case cases[] = {
      {"bad signature", std::string(NEW_PROGRAM), sign_release(key_, "some other program"),
       "release", "signature"},
      {"wrong key", std::string(NEW_PROGRAM), sign_release(other_key, NEW_PROGRAM), "release",
       "another key"},
      {"signature not base64", std::string(NEW_PROGRAM), "bm90IGEgc2lnbmF0dXJl", "release",
       "signature"},
      {"truncated download", std::string(NEW_PROGRAM), sign_release(key_, NEW_PROGRAM),
       "truncated/release", "program download"},
      {"missing download", std::string(NEW_PROGRAM), sign_release(key_, NEW_PROGRAM),
       "no-such-file", "program download"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish("0.0.4", c.payload, c.signature, c.download_path);
    // A second yes is ready, so a count of one shows that the restart question was never reached,
    // not that it was refused.
    ScriptedDialogs dialogs({true, true});
    auto report = check(dialogs);
    EXPECT_EQ(report.outcome, UpdateOutcome::Failed);
    EXPECT_NE(report.failure.find(c.failure), std::string::npos) << report.failure;
    EXPECT_EQ(dialogs.questions.size(), 1u);
    expect_untouched();
  }
}

TEST_F(UpdateCheckTest, OversizedDownloadIsAbandoned) {
  std::string big(64 * 1024, 'x');
  // The signature matches the big payload, so the size limit is the only reason to fail: 64 KiB
  // are served where 16 KiB are allowed.
  publish("0.0.4", big, sign_release(key_, big));
  settings_.download_limits.max_bytes = 16 * 1024;
  ScriptedDialogs dialogs({true, true});
  auto report = check(dialogs);
  EXPECT_EQ(report.outcome, UpdateOutcome::Failed);
  EXPECT_NE(report.failure.find("program download"), std::string::npos) << report.failure;
  expect_untouched();
}

// Whatever can be judged from the manifest alone has to be judged before the user is bothered, so
// each case must fail with no question recorded.
TEST_F(UpdateCheckTest, UnusableManifestsAskNothing) {
  auto release = url("release");
  auto signature = sign_release(key_, NEW_PROGRAM);
  const std::pair<const char*, std::string> cases[] = {
      {"not json", "<html>update</html>"},
      {"no platforms", R"({"version": "0.0.4", "notes": ""})"},
      {"version not semantic", R"({"version": "0.4", "platforms": {}})"},
      {"no entry for this platform",
       R"({"version": "0.0.4", "platforms": {"windows-x86_64": {"url": ")" + release +
           R"(", "signature": ")" + signature + R"("}}})"},
      {"plain HTTP download",
       R"({"version": "0.0.4", "platforms": {"linux-x86_64": {"url": "http://127.0.0.1:)" +
           std::to_string(server_->port()) + R"(/release", "signature": ")" + signature +
           R"("}}})"},
  };
  // The release file is really there, so a missing download cannot be what makes a case fail.
  write_file(www() / "release", NEW_PROGRAM);
  for (const auto& [name, manifest] : cases) {
    SCOPED_TRACE(name);
    write_file(www() / "latest.json", manifest);
    ScriptedDialogs dialogs({true, true});
    EXPECT_EQ(check(dialogs).outcome, UpdateOutcome::Failed);
    // For the plain HTTP case this is the telling check: an address refused only when downloading
    // would have led to a question first.
    EXPECT_TRUE(dialogs.questions.empty());
    expect_untouched();
  }
}

TEST_F(UpdateCheckTest, UnreachableOrUntrustedServerAsksNothing) {
  publish_good();
  struct Case {
    const char* name;
    std::string host;
    std::string ca_file;
  };
  // The last two cases talk to the running server. One lacks the test certificate as a trusted
  // root, the other reaches the server by a name the certificate is not for.
  const Case cases[] = {
      {"server down", "127.0.0.1:" + std::to_string(closed_port()), settings_.ca_file},
      {"certificate not trusted", settings_.host, ""},
      {"certificate for another name", "localhost:" + std::to_string(server_->port()),
       settings_.ca_file},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Works on a copy, so one case's host and certificate file do not carry over to the next. That
    // is also why check(), which uses settings_, is not called here.
    auto settings = settings_;
    settings.host = c.host;
    settings.ca_file = c.ca_file;
    ScriptedDialogs dialogs({true, true});
    auto report = run_update_check(settings, dialogs, [this] { ++restarts_; });
    EXPECT_EQ(report.outcome, UpdateOutcome::Failed);
    EXPECT_NE(report.failure.find("manifest download"), std::string::npos) << report.failure;
    EXPECT_TRUE(dialogs.questions.empty());
    expect_untouched();
  }
}

// The release on the server is good, so the unusable key must be noticed on its own and before the
// install question.
TEST_F(UpdateCheckTest, BrokenPublicKeySettingAsksNothing) {
  publish_good();
  settings_.public_key = "AAAA";
  ScriptedDialogs dialogs({true, true});
  EXPECT_EQ(check(dialogs).outcome, UpdateOutcome::Failed);
  EXPECT_TRUE(dialogs.questions.empty());
  expect_untouched();
}

TEST_F(UpdateCheckTest, FailedInstallLeavesNoTemporaryFile) {
  publish_good();
  // A directory in the program's place cannot be renamed over, so the install fails after the
  // new file was written beside it.
  std::filesystem::remove(program());
  std::filesystem::create_directory(program());
  // The file inside lets the test see that the failed install did not remove or empty the
  // directory.
  write_file(program() / "inside", OLD_PROGRAM);
  ScriptedDialogs dialogs({true, true});
  auto report = check(dialogs);
  EXPECT_EQ(report.outcome, UpdateOutcome::Failed);
  // The install question was answered yes, but a failed install must not go on to offer a restart.
  EXPECT_EQ(dialogs.questions.size(), 1u);
  EXPECT_EQ(read_file(program() / "inside"), OLD_PROGRAM);
  // The one entry is the directory standing in the program's place; a leftover new file would make
  // it two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(installed_dir()),
                          std::filesystem::directory_iterator()),
            1);
}

// Settings without a host switch the check off: the direct call reports Skipped, which is not a
// failure, and the starting call returns false.
TEST(UpdateCheck, WithoutHostNothingIsAsked) {
  UpdateSettings settings;
  ScriptedDialogs dialogs({true, true});
  EXPECT_EQ(run_update_check(settings, dialogs, [] { FAIL() << "restarted"; }).outcome,
            UpdateOutcome::Skipped);
  EXPECT_TRUE(dialogs.questions.empty());
  EXPECT_FALSE(
      start_update_check(settings, std::make_shared<ScriptedDialogs>(std::vector<bool>{}), [] {}));
}

TEST(InstallFile, ReplacesContentAndKeepsMode) {
  TempDir dir;
  auto target = dir.path() / "program";
  write_file(target, OLD_PROGRAM);
  std::filesystem::permissions(target, std::filesystem::perms(0700));
  std::string_view data = NEW_PROGRAM;
  // install_file returns nothing on success and a value when it fails, so nullopt is the good
  // result here and the bad one in the next test.
  ASSERT_EQ(
      install_file(target, {reinterpret_cast<const unsigned char*>(data.data()), data.size()}),
      std::nullopt);
  EXPECT_EQ(read_file(target), NEW_PROGRAM);
  EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0700));
}

TEST(InstallFile, MissingTargetIsAnError) {
  TempDir dir;
  std::string_view data = NEW_PROGRAM;
  EXPECT_NE(install_file(dir.path() / "absent",
                         {reinterpret_cast<const unsigned char*>(data.data()), data.size()}),
            std::nullopt);
  // Replacing needs an existing file. Without one neither the target nor a temporary file may
  // appear.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Runs body in a child process and returns the child's exit status.
template <class Body>
int exit_status_of_child(Body body) {
  // exec replaces the calling process when it works, so it has to be tried in a child for the test
  // program to live on.
  pid_t pid = fork();
  if (pid == 0) {
    body();
    // Reached only if body returns, so 3 means that exec did not happen. _exit skips the exit
    // handlers and buffered output that the child inherited from the test program.
    _exit(3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status and gives -1, which no exit status can equal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ExecInPlace, ReplacesTheProcessWithTheGivenArguments) {
  EXPECT_EQ(exit_status_of_child([] {
              // With sh -c, the argument after the script becomes $0, so the shell exits with 7.
              // That shows the program was started and that its arguments arrived in order.
              exec_in_place("/bin/sh", {"sh", "-c", "exit $0", "7"});
            }),
            7);
}

TEST(ExecInPlace, FailureReturnsAndTheProcessGoesOn) {
  // The path does not exist, so exec_in_place returns and the child goes on to its own exit status
  // of 3.
  EXPECT_EQ(exit_status_of_child([] { exec_in_place("/nonexistent/twinpane", {"twinpane"}); }), 3);
}

TEST(RunningProcess, NamesItsProgramAndArguments) {
  // Tied to the name of the test binary, so renaming that binary means changing this test.
  EXPECT_EQ(running_executable().filename(), "updater_test");
  auto arguments = running_arguments();
  ASSERT_FALSE(arguments.empty());
  EXPECT_NE(arguments[0].find("updater_test"), std::string::npos);
}

}  // namespace
}  // namespace twinpane::updater
