// The whole check against a local HTTPS server: manifest, question, download, signature,
// install, restart question. Every failing case must leave the installed program as it was,
// leave no file beside it, ask nothing beyond the install question, and never restart.
#include "updater/updater.h"

#include <elf.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <optional>
#include <thread>

#include "update_test_support.h"
#include "updater/update_install.h"
#include "updater/update_manifest.h"

namespace twinpane::updater {
namespace {

using namespace testing;

// A shell script rather than an ELF file: only the downloaded program has to look like one, not
// the copy being replaced. It differs from NEW_PROGRAM, so reading the file back tells which of
// the two is installed.
constexpr std::string_view OLD_PROGRAM = "#!/bin/sh\necho old\n";
// Built for the default machine, x86-64, which is what the fixture's platform "linux-x86_64" asks
// for.
const std::string NEW_PROGRAM = fake_program("echo new");

// The trusted comment that releases of version for this test's platform carry.
std::string release_for(std::string_view version) {
  // For "0.0.4" this gives "twinpane 0.0.4 linux-x86_64", the same text sign_release uses by
  // default. Tests that publish any other version as acceptable must therefore pass this comment
  // explicitly.
  return "twinpane " + std::string(version) + " linux-x86_64";
}

struct Question {
  std::string title;
  std::string text;
};

// Stands in for the user: records each question and replies from a list by position, the install
// answer first and the restart answer second.
class ScriptedDialogs : public UpdateDialogs {
 public:
  explicit ScriptedDialogs(std::vector<bool> answers) : answers_(std::move(answers)) {}
  bool ask_yes_no(const std::string& title, const std::string& text) override {
    questions.push_back({title, text});
    // The question is already recorded, so the size is its number counted from one. With answers
    // {true, false} the second question reads answers_[1]; a third stops at the size comparison
    // and gets a no, so an unexpected question shows up in the record without indexing past the
    // list.
    return questions.size() <= answers_.size() && answers_[questions.size() - 1];
  }
  std::vector<Question> questions;

 private:
  std::vector<bool> answers_;
};

// Each test gets its own directory, key, server and installed program. The program's folder is
// separate from the served one, so everything found beside the program was put there by the
// updater or by the test itself.
class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(www());
    std::filesystem::create_directories(installed_dir());
    make_test_certificate(dir_.path());
    // The server is given the two directories prepared above, so they are filled first. Its port
    // is known only from here on, and the host setting below needs it.
    server_.emplace(www(), dir_.path());
    write_file(program(), OLD_PROGRAM);
    // An uncommon mode, so that the install test can tell a mode carried over from the old program
    // from a default one.
    std::filesystem::permissions(program(), std::filesystem::perms(0750));

    // The address must be the one the certificate names. The localhost case further down reaches
    // the same server under another name and has to fail.
    settings_.host = "127.0.0.1:" + std::to_string(server_->port());
    settings_.public_key = key_.setting();
    settings_.running_version = "0.0.3";
    settings_.platform = "linux-x86_64";
    settings_.install_target = program();
    // The certificate is self-signed, so it serves as its own authority.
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
               std::string_view download_path = "release", std::string_view other_platforms = "") {
    // The payload always goes to www/release, whatever download_path says; only the manifest
    // carries that path. A case can thus point the updater at a file that was never written.
    write_file(www() / "release", payload);
    // In these raw strings \n stays a backslash and an n, which JSON turns into a line break. The
    // signature goes in unescaped, which base64 allows, and other_platforms must bring its own
    // trailing comma because the linux entry follows it directly.
    write_file(www() / "latest.json", R"({"version": ")" + std::string(version) +
                                          R"(", "notes": "Faster diffs.\nFewer bugs.",)" +
                                          R"("platforms": {)" + std::string(other_platforms) +
                                          R"("linux-x86_64": {"url": ")" + url(download_path) +
                                          R"(", "signature": ")" + signature + R"("}}})");
  }
  // The version goes into both the manifest and the signed comment. If the two differed, the
  // release would be refused before any question.
  void publish_good(std::string_view version = "0.0.4") {
    publish(version, NEW_PROGRAM, sign_release(key_, NEW_PROGRAM, true, release_for(version)));
  }
  std::vector<std::string> files_beside_program() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(installed_dir()))
      names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to compare them with a
    // fixed list. Names beginning with a dot are included, which is how leftover temporary files
    // are noticed.
    std::sort(names.begin(), names.end());
    return names;
  }

  UpdateReport check(ScriptedDialogs& dialogs) {
    // The restart action only counts, so the test process carries on and can inspect the result.
    return run_update_check(settings_, dialogs, [this] { ++restarts_; });
  }

  // The shared check for every case that must change nothing: same content, no extra file, no
  // restart. The restart count is not reset between the cases of a loop, so a restart in one case
  // also fails those after it.
  void expect_untouched() {
    EXPECT_EQ(read_file(program()), OLD_PROGRAM);
    EXPECT_EQ(files_beside_program(), std::vector<std::string>{"twinpane"});
    EXPECT_EQ(restarts_, 0);
  }

  // Declared before server_, so it is destroyed after it: the server goes before the directory it
  // serves from.
  TempDir dir_;
  TestKey key_ = make_test_key();
  std::optional<HttpsServer> server_;
  UpdateSettings settings_;
  int restarts_ = 0;
};

TEST_F(UpdateCheckTest, InstallsNewerSignedVersionAndRestartsOnYes) {
  publish_good();
  // Yes to installing, then yes to restarting.
  ScriptedDialogs dialogs({true, true});
  auto report = check(dialogs);

  EXPECT_EQ(report.outcome, UpdateOutcome::RestartRequested) << report.failure;
  EXPECT_EQ(restarts_, 1);
  EXPECT_EQ(read_file(program()), NEW_PROGRAM);
  // The new file takes over the mode of the one it replaces, set to 0750 in SetUp.
  EXPECT_EQ(std::filesystem::status(program()).permissions(), std::filesystem::perms(0750));
  ASSERT_EQ(dialogs.questions.size(), 2u);
  EXPECT_EQ(dialogs.questions[0].title, "A new version of twinpane is available! ");
  EXPECT_EQ(dialogs.questions[0].text,
            "twinpane 0.0.4 is now available -- you have 0.0.3.\n\nWould you like to install it "
            "now?\n\nRelease Notes:\nFaster diffs.\nFewer bugs.");
  EXPECT_EQ(dialogs.questions[1].title, "Ready to Restart");
  EXPECT_EQ(dialogs.questions[1].text,
            "The installation was successful, do you want to restart the application now?");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(installed_dir()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(UpdateCheckTest, PlainSignatureInstallsAndNoToRestartKeepsRunning) {
  publish("0.1.0-rc.1", NEW_PROGRAM,
          sign_release(key_, NEW_PROGRAM, false, release_for("0.1.0-rc.1")));
  ScriptedDialogs dialogs({true, false});
  auto report = check(dialogs);
  EXPECT_EQ(report.outcome, UpdateOutcome::Installed) << report.failure;
  EXPECT_EQ(read_file(program()), NEW_PROGRAM);
  EXPECT_EQ(dialogs.questions.size(), 2u);
  EXPECT_EQ(restarts_, 0);
}

TEST_F(UpdateCheckTest, UserSaysNoToInstall) {
  publish_good();
  ScriptedDialogs dialogs({false});
  EXPECT_EQ(check(dialogs).outcome, UpdateOutcome::Declined);
  // One question only: after a no to installing, the restart question must not follow.
  EXPECT_EQ(dialogs.questions.size(), 1u);
  expect_untouched();
}

TEST_F(UpdateCheckTest, OlderOrEqualVersionIsNotOffered) {
  // Besides the equal and the lower version, 0.0.3-rc.1 comes before 0.0.3 in semantic versioning,
  // and build metadata such as +rebuild does not count in the ordering. The scripted answers are
  // yes, so a wrongly offered version would be installed and noticed.
  for (const char* version : {"0.0.3", "0.0.2", "0.0.3-rc.1", "0.0.3+rebuild"}) {
    SCOPED_TRACE(version);
    publish_good(version);
    ScriptedDialogs dialogs({true, true});
    EXPECT_EQ(check(dialogs).outcome, UpdateOutcome::UpToDate);
    EXPECT_TRUE(dialogs.questions.empty());
    expect_untouched();
  }
}

// These releases all carry a signed comment that fits version 0.0.4, so they pass the check made
// before asking. The fault appears only once the program is fetched, hence exactly one question
// per case.
TEST_F(UpdateCheckTest, BadReleasesFailAfterTheQuestionAndChangeNothing) {
  struct Case {
    const char* name;
    std::string payload;
    std::string signature;
    const char* download_path;
    const char* failure;  // a word the reason must contain: the case fails where intended
  };
  auto good_signature = sign_release(key_, NEW_PROGRAM);
  // Padded to 86 bytes, more than the 64 of an ELF header, so it is refused for its content and
  // not for being too short.
  const std::string text = "#!/bin/sh\nrm -rf \"$HOME\"\n" + std::string(60, '#') + "\n";
  // 183 is the ELF machine number of AArch64.
  const std::string arm_program = fake_program("echo new", 183);
  // Where the payload itself is at fault, it is signed correctly with the right key. The signature
  // then passes, and the refusal must come from the program check. The signature cases do the
  // opposite: a good program with a signature made over other data.
  const Case cases[] = {
      {"bad signature", NEW_PROGRAM, sign_release(key_, "some other program"), "release",
       "signature"},
      {"plain signature of another file", NEW_PROGRAM,
       sign_release(key_, "some other program", false), "release", "signature"},
      {"truncated download", NEW_PROGRAM, good_signature, "truncated/release", "program download"},
      {"missing download", NEW_PROGRAM, good_signature, "no-such-file", "program download"},
      {"signed file that is no program", text, sign_release(key_, text), "release", "ELF"},
      {"signed ELF header with nothing behind it", NEW_PROGRAM.substr(0, sizeof(Elf64_Ehdr)),
       sign_release(key_, NEW_PROGRAM.substr(0, sizeof(Elf64_Ehdr))), "release", "program headers"},
      {"signed program for another machine", arm_program, sign_release(key_, arm_program),
       "release", "another machine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish("0.0.4", c.payload, c.signature, c.download_path);
    ScriptedDialogs dialogs({true, true});
    auto report = check(dialogs);
    EXPECT_EQ(report.outcome, UpdateOutcome::Failed);
    // Looking for a word in the reason keeps a case from passing because it failed at some other
    // step.
    EXPECT_NE(report.failure.find(c.failure), std::string::npos) << report.failure;
    EXPECT_EQ(dialogs.questions.size(), 1u);
    expect_untouched();
  }
}

// The signature file is checked before asking: a release whose signed trusted comment does not
// name exactly the offered version and this platform is never offered.
TEST_F(UpdateCheckTest, ReleasesSignedForSomethingElseAreNotOffered) {
  auto other_key = make_test_key();
  struct Case {
    const char* name;
    const char* version;  // what the manifest offers
    std::string signature;
    const char* failure;
  };
  // Except for the last entry these are real signatures over the program that is served; what is
  // wrong is the signed comment or the key. The 9.9.9 case shows why the comment matters: a true
  // signature of 0.0.2 could otherwise be presented as an upgrade. The +rebuild case shows that
  // the version must match exactly here, although build metadata is ignored when versions are
  // ordered.
  const Case cases[] = {
      {"signed older build offered as newer", "9.9.9",
       sign_release(key_, NEW_PROGRAM, true, release_for("0.0.2")), "0.0.2"},
      {"signed for another platform", "0.0.4",
       sign_release(key_, NEW_PROGRAM, true, "twinpane 0.0.4 linux-aarch64"), "linux-aarch64"},
      {"signed without naming a release", "0.0.4",
       sign_release(key_, NEW_PROGRAM, true, "timestamp:1700000000\tfile:twinpane"), "timestamp"},
      {"signed for another build of the version", "0.0.4",
       sign_release(key_, NEW_PROGRAM, true, release_for("0.0.4+rebuild")), "rebuild"},
      {"comment with more after it", "0.0.4",
       sign_release(key_, NEW_PROGRAM, true, release_for("0.0.4") + " beta"), "beta"},
      {"other product", "0.0.4",
       sign_release(key_, NEW_PROGRAM, true, "otherpane 0.0.4 linux-x86_64"), "otherpane"},
      {"wrong key", "0.0.4", sign_release(other_key, NEW_PROGRAM), "another key"},
      {"signature not base64", "0.0.4", "bm90IGEgc2lnbmF0dXJl", "signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish(c.version, NEW_PROGRAM, c.signature);
    ScriptedDialogs dialogs({true, true});
    auto report = check(dialogs);
    EXPECT_EQ(report.outcome, UpdateOutcome::Failed);
    EXPECT_NE(report.failure.find(c.failure), std::string::npos) << report.failure;
    // No question at all, unlike the bad downloads above, which fail after the first one.
    EXPECT_TRUE(dialogs.questions.empty());
    expect_untouched();
  }
}

// One foreign entry is a string where an object is expected, the other has a number as its url and
// no signature. Both stand before the linux entry, so a parser that validated every platform would
// stop before reaching it.
TEST_F(UpdateCheckTest, MalformedEntryOfAnotherPlatformDoesNotBlockThisOne) {
  publish("0.0.4", NEW_PROGRAM, sign_release(key_, NEW_PROGRAM), "release",
          R"("windows-x86_64": "https://example.org/setup.exe", "darwin-x86_64": {"url": 1},)");
  ScriptedDialogs dialogs({true, false});
  auto report = check(dialogs);
  EXPECT_EQ(report.outcome, UpdateOutcome::Installed) << report.failure;
  EXPECT_EQ(read_file(program()), NEW_PROGRAM);
}

TEST_F(UpdateCheckTest, MegabyteOfNotesIsCutInTheQuestion) {
  publish_good();
  auto manifest = read_file(www() / "latest.json");
  auto notes_at = manifest.find("Faster diffs.");
  // The doubled backslash matches the two characters of the JSON escape in the file, so 13 + 2 +
  // 11 = 26 characters are replaced and the JSON stays valid. The signature covers the program and
  // not the notes, so nothing has to be signed again.
  manifest.replace(notes_at, std::string_view("Faster diffs.\\nFewer bugs.").size(),
                   std::string(1000000, 'n'));
  write_file(www() / "latest.json", manifest);
  ScriptedDialogs dialogs({false});
  EXPECT_EQ(check(dialogs).outcome, UpdateOutcome::Declined);
  ASSERT_EQ(dialogs.questions.size(), 1u);
  const auto& text = dialogs.questions[0].text;
  // The heading in front and the ellipsis behind pin the length from both sides: exactly
  // MAX_NOTES_CHARACTERS letters must lie between them. The last three bytes are the ellipsis
  // U+2026 in UTF-8.
  EXPECT_TRUE(text.ends_with("\nRelease Notes:\n" + std::string(MAX_NOTES_CHARACTERS, 'n') +
                             "\xE2\x80\xA6"))
      << text.size();
}

TEST_F(UpdateCheckTest, CrawlingDownloadIsAbandoned) {
  publish("0.0.4", NEW_PROGRAM, sign_release(key_, NEW_PROGRAM), "slow/release");
  // Five bytes a second is far below the floor; a short window keeps the test quick.
  settings_.download_limits.low_speed_time = std::chrono::seconds(2);
  ScriptedDialogs dialogs({true, true});
  auto report = check(dialogs);
  EXPECT_EQ(report.outcome, UpdateOutcome::Failed);
  // The reason must name the speed, so that a lost connection or a missing file does not pass for
  // this case.
  EXPECT_NE(report.failure.find("too slow"), std::string::npos) << report.failure;
  expect_untouched();
}

TEST_F(UpdateCheckTest, OversizedDownloadIsAbandoned) {
  // 64 KiB against a limit of 16 KiB. The content is no program either, but the reason expected
  // below is the download, which shows that the size limit acts before the file is examined.
  std::string big(64 * 1024, 'x');
  publish("0.0.4", big, sign_release(key_, big));
  settings_.download_limits.max_bytes = 16 * 1024;
  ScriptedDialogs dialogs({true, true});
  auto report = check(dialogs);
  EXPECT_EQ(report.outcome, UpdateOutcome::Failed);
  EXPECT_NE(report.failure.find("program download"), std::string::npos) << report.failure;
  expect_untouched();
}

TEST_F(UpdateCheckTest, UnusableManifestsAskNothing) {
  // The address and signature are good ones, so that in the plain HTTP case the scheme of the link
  // is the only fault.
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
  // The program is really there to be fetched, so a manifest accepted by mistake could go on to an
  // install and be noticed.
  write_file(www() / "release", NEW_PROGRAM);
  for (const auto& [name, manifest] : cases) {
    SCOPED_TRACE(name);
    write_file(www() / "latest.json", manifest);
    ScriptedDialogs dialogs({true, true});
    EXPECT_EQ(check(dialogs).outcome, UpdateOutcome::Failed);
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
  // Each entry breaks the connection at a different point: nothing listening, a certificate
  // without its authority, and the right server and certificate reached under a name the
  // certificate does not cover.
  const Case cases[] = {
      {"server down", "127.0.0.1:" + std::to_string(closed_port()), settings_.ca_file},
      {"certificate not trusted", settings_.host, ""},
      {"certificate for another name", "localhost:" + std::to_string(server_->port()),
       settings_.ca_file},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Works on a copy so that one case's host and ca_file do not carry over into the next. For the
    // same reason the check is called directly, since check() uses settings_.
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

TEST_F(UpdateCheckTest, BrokenPublicKeySettingAsksNothing) {
  publish_good();
  // The release itself is good; only the setting is unusable, being far too short for a two-line
  // key file.
  settings_.public_key = "AAAA";
  ScriptedDialogs dialogs({true, true});
  EXPECT_EQ(check(dialogs).outcome, UpdateOutcome::Failed);
  EXPECT_TRUE(dialogs.questions.empty());
  expect_untouched();
}

TEST_F(UpdateCheckTest, ProgramThatIsNotAFileIsNotOffered) {
  publish_good();
  std::filesystem::remove(program());
  // A directory now has the program's name. This must be noticed before asking, not when the
  // rename fails after a download.
  std::filesystem::create_directory(program());
  ScriptedDialogs dialogs({true, true});
  auto report = check(dialogs);
  EXPECT_EQ(report.outcome, UpdateOutcome::Failed);
  EXPECT_TRUE(dialogs.questions.empty());
  // The usual expect_untouched would compare the program's content, and a directory has none, so
  // only the names are compared.
  EXPECT_EQ(files_beside_program(), std::vector<std::string>{"twinpane"});
}

// Makes a folder unwritable for this process, root included (through the immutable flag), and
// writable again when it goes.
class UnwritableFolder {
 public:
  // Mode 0555 is enough for ordinary users, but root passes over permission bits, so for root the
  // immutable flag is added. The flag may be refused, for example on a file system without it;
  // immutable_ records whether it was really set, and holds() tells whether the folder ended up
  // unwritable.
  explicit UnwritableFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::permissions(folder_, std::filesystem::perms(0555));
    if (::geteuid() == 0) immutable_ = set_immutable(true);
  }
  // The flag has to go first, because the mode of an immutable folder cannot be changed, and the
  // exception from that failure would end the process as it left a destructor. In the test this
  // object is a local variable, so the folder is writable again before the fixture's directory
  // goes.
  ~UnwritableFolder() {
    if (immutable_) set_immutable(false);
    std::filesystem::permissions(folder_, std::filesystem::perms(0755));
  }
  bool holds() const { return ::access(folder_.c_str(), W_OK) != 0; }

 private:
  // Reads the present flags and changes only the immutable bit, so other attributes of the folder
  // survive. If reading fails, nothing is written, and any failure gives false.
  bool set_immutable(bool on) {
    int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
  }
  std::filesystem::path folder_;
  bool immutable_ = false;
};

TEST_F(UpdateCheckTest, NothingIsOfferedWhenTheProgramsFolderIsNotWritable) {
  publish_good();
  UnwritableFolder folder(installed_dir());
  // Skips where neither the mode nor the flag had an effect; the test would otherwise fail for a
  // reason that lies in its surroundings.
  if (!folder.holds()) GTEST_SKIP() << "this process can write to any folder";
  ScriptedDialogs dialogs({true, true});
  auto report = check(dialogs);
  EXPECT_EQ(report.outcome, UpdateOutcome::Failed);
  EXPECT_NE(report.failure.find("not writable"), std::string::npos) << report.failure;
  EXPECT_TRUE(dialogs.questions.empty());
  expect_untouched();
}

TEST_F(UpdateCheckTest, ClosingDuringTheDownloadLeavesNoTemporaryFile) {
  publish("0.0.4", NEW_PROGRAM, sign_release(key_, NEW_PROGRAM), "slow/release");
  // Declared before the future below, so it outlives the check. If an assertion returns early, the
  // destructor of a future from std::async waits for its thread, while the guard and the dialogs
  // that thread uses still exist.
  InstallGuard guard;
  settings_.install_guard = &guard;
  ScriptedDialogs dialogs({true, true});
  auto report = std::async(std::launch::async, [&] { return check(dialogs); });

  // The temporary file exists from the first byte of the download on.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Two names mean the program and its temporary file. The slow download keeps that state long
  // enough to be seen, and the deadline ends the wait if no download starts.
  while (files_beside_program().size() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(files_beside_program().size(), 2u) << "the download never started";
  guard.close_and_wait();
  // Once the exit may go on, nothing is left beside the program.
  EXPECT_EQ(read_file(program()), OLD_PROGRAM);
  // Looked at before report.get(), on purpose: the cleanup must be finished when close_and_wait
  // returns, not merely when the checking thread ends.
  EXPECT_EQ(files_beside_program(), std::vector<std::string>{"twinpane"});

  auto result = report.get();
  EXPECT_EQ(result.outcome, UpdateOutcome::Failed);
  EXPECT_NE(result.failure.find("abandoned"), std::string::npos) << result.failure;
  // The install question was asked and answered yes; the abandoned download must not lead to the
  // restart question.
  EXPECT_EQ(dialogs.questions.size(), 1u);

  // And no install starts after the window has gone.
  publish_good();
  // settings_ still points to the closed guard. The release is now good and quick to fetch, so the
  // guard is the only thing left to refuse the install.
  ScriptedDialogs later({true, true});
  result = check(later);
  EXPECT_EQ(result.outcome, UpdateOutcome::Failed);
  EXPECT_NE(result.failure.find("closing"), std::string::npos) << result.failure;
  expect_untouched();
}

TEST_F(UpdateCheckTest, StaleTemporaryFilesAreRemovedAtStart) {
  publish_good("0.0.3");  // nothing newer: only the cleanup does anything
  // To be removed, a name needs the leading dot, this program's name and exactly six characters
  // after the dash. The last three each break one of these rules: another program, seven
  // characters, no dot. InUse1 fits the pattern and is kept only because of its lock.
  for (const char* name :
       {".twinpane.update-Ab12Cd", ".twinpane.update-zzzzzz", ".twinpane.update-InUse1",
        ".other.update-Ab12Cd", ".twinpane.update-toolong", "twinpane.update-Ab12Cd"})
    write_file(installed_dir() / name, "partial program");
  // An install of another instance still writing its file holds it locked.
  int in_use = ::open((installed_dir() / ".twinpane.update-InUse1").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(in_use, 0);
  // A flock lock belongs to the open file, not to the process. The updater opens the file anew, so
  // it meets this lock as a conflict even though both run in the same process.
  ASSERT_EQ(::flock(in_use, LOCK_EX), 0);

  ScriptedDialogs dialogs({true, true});
  EXPECT_EQ(check(dialogs).outcome, UpdateOutcome::UpToDate);
  ::close(in_use);
  // The two unlocked files that fit the pattern are gone, the rest stay. The list is in byte
  // order, as files_beside_program returns it, so names with a leading dot come first.
  EXPECT_EQ(
      files_beside_program(),
      (std::vector<std::string>{".other.update-Ab12Cd", ".twinpane.update-InUse1",
                                ".twinpane.update-toolong", "twinpane", "twinpane.update-Ab12Cd"}));
  EXPECT_EQ(read_file(program()), OLD_PROGRAM);
}

TEST(InstallQuestion, LongNotesAreCutToTheirFirstCharacters) {
  const std::string intro =
      "twinpane 0.0.4 is now available -- you have 0.0.3.\n\nWould you like to install it "
      "now?\n\nRelease Notes:\n";
  // Two and three bytes long in UTF-8, but one character each.
  const std::string e_acute = "\xC3\xA9", ellipsis = "\xE2\x80\xA6";
  auto repeat = [](const std::string& text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
  };
  struct Case {
    const char* name;
    std::string notes;
    std::string shown;
  };
  // Notes of exactly the limit get no ellipsis; one more character brings it. In the last case a
  // cut that counted bytes would keep only half as many letters. Empty notes still leave the
  // heading in place.
  const Case cases[] = {
      {"empty", "", ""},
      {"exactly the limit", std::string(MAX_NOTES_CHARACTERS, 'n'),
       std::string(MAX_NOTES_CHARACTERS, 'n')},
      {"one more", std::string(MAX_NOTES_CHARACTERS + 1, 'n'),
       std::string(MAX_NOTES_CHARACTERS, 'n') + ellipsis},
      {"1 MB", std::string(1000000, 'n'), std::string(MAX_NOTES_CHARACTERS, 'n') + ellipsis},
      {"two-byte characters counted as characters", repeat(e_acute, 500000),
       repeat(e_acute, MAX_NOTES_CHARACTERS) + ellipsis},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(install_question_text("twinpane", "0.0.4", "0.0.3", c.notes), intro + c.shown)
        << c.name;
  }
}

// Settings left at their defaults name no host, which turns the check off: the outcome is Skipped,
// not Failed, and start_update_check reports false.
TEST(UpdateCheck, WithoutHostNothingIsAsked) {
  UpdateSettings settings;
  ScriptedDialogs dialogs({true, true});
  EXPECT_EQ(run_update_check(settings, dialogs, [] { FAIL() << "restarted"; }).outcome,
            UpdateOutcome::Skipped);
  EXPECT_TRUE(dialogs.questions.empty());
  EXPECT_FALSE(
      start_update_check(settings, std::make_shared<ScriptedDialogs>(std::vector<bool>{}), [] {}));
}

// Gives no value on success and the problem otherwise, so callers compare with std::nullopt.
std::optional<std::string> install_new_program(const std::filesystem::path& target) {
  std::string_view data = NEW_PROGRAM;
  return install_file(target, {reinterpret_cast<const unsigned char*>(data.data()), data.size()});
}

TEST(InstallFile, ReplacesContentKeepingPermissionsButNeverSetuidSetgidOrSticky) {
  // Mode before and mode expected after. The nine permission bits are kept and the three special
  // bits dropped: 07775 becomes 0775.
  const std::pair<unsigned, unsigned> modes[] = {
      {0700, 0700}, {0751, 0751}, {04755, 0755}, {02755, 0755}, {07775, 0775}};
  for (auto [before, after] : modes) {
    // Printed in decimal when a check fails, so 04755 appears as 2541.
    SCOPED_TRACE(before);
    TempDir dir;
    auto target = dir.path() / "program";
    write_file(target, OLD_PROGRAM);
    ASSERT_EQ(::chmod(target.c_str(), before), 0);
    ASSERT_EQ(install_new_program(target), std::nullopt);
    EXPECT_EQ(read_file(target), NEW_PROGRAM);
    // The status includes the setuid, setgid and sticky bits, so one left over would break the
    // equality.
    EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(after));
  }
}

TEST(InstallFile, FailedRenameLeavesNoTemporaryFile) {
  TempDir dir;
  auto target = dir.path() / "program";
  write_file(target, OLD_PROGRAM);
  // Goes through the steps one by one, create, append, replace_target, because the obstacle has to
  // be put in place between writing and renaming.
  auto created = NewProgramFile::create(target);
  ASSERT_TRUE(std::holds_alternative<NewProgramFile>(created));
  auto& file = std::get<NewProgramFile>(created);
  std::string_view data = NEW_PROGRAM;
  ASSERT_EQ(file.append({reinterpret_cast<const unsigned char*>(data.data()), data.size()}),
            std::nullopt);
  EXPECT_TRUE(std::filesystem::exists(file.path()));
  // A directory in the program's place cannot be renamed over.
  std::filesystem::remove(target);
  std::filesystem::create_directory(target);
  // Lets the test see that the directory in the way kept its content.
  write_file(target / "inside", OLD_PROGRAM);
  EXPECT_NE(file.replace_target(), std::nullopt);
  EXPECT_EQ(read_file(target / "inside"), OLD_PROGRAM);
  // Only the directory may be left. The count is taken while file is still in scope, so the
  // temporary file must be removed by the failed rename itself and not just by the destructor.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(InstallFile, ChecksTheProgramIsForThisPlatform) {
  struct Case {
    const char* name;
    std::string file;
    const char* platform;
    bool runs;
  };
  // The file with the little-endian value written over size bytes at offset at.
  auto with = [](std::string file, size_t at, uint64_t value, size_t size = 1) {
    // Writes the lowest byte first: the value 48 with size 2 gives the bytes 48 and 0. The file is
    // passed by value, so x86 stays intact for the other cases. One byte is enough for e_type,
    // whose values here are all below 256.
    for (size_t i = 0; i < size; ++i) file[at + i] = static_cast<char>(value >> (8 * i));
    return file;
  };
  const auto x86 = fake_program("x"), arm = fake_program("x", 183);
  const size_t header = sizeof(Elf64_Ehdr);
  const size_t segment = header;  // the one program header follows the ELF header
  const auto header_only = x86.substr(0, header);
  // Apart from a few whole files, each case alters one field or length of a good program, so one
  // check decides it. The value ~0 - 8 is 2^64 - 9: adding the 56 bytes of a program header wraps
  // around to 47, which looks like a position inside the file. Bounds must therefore be compared
  // without such a sum. Both position-independent and fixed-address programs are accepted.
  const Case cases[] = {
      {"x86-64 program", x86, "linux-x86_64", true},
      {"aarch64 program", arm, "linux-aarch64", true},
      {"aarch64 program on x86-64", arm, "linux-x86_64", false},
      {"x86-64 program on aarch64", x86, "linux-aarch64", false},
      {"script", "#!/bin/sh\necho new\n" + std::string(64, ' '), "linux-x86_64", false},
      {"header cut short", x86.substr(0, 40), "linux-x86_64", false},
      {"32-bit", with(x86, EI_CLASS, ELFCLASS32), "linux-x86_64", false},
      {"big-endian", with(x86, EI_DATA, ELFDATA2MSB), "linux-x86_64", false},
      {"fixed-address executable", with(x86, offsetof(Elf64_Ehdr, e_type), ET_EXEC), "linux-x86_64",
       true},
      {"relocatable object", with(x86, offsetof(Elf64_Ehdr, e_type), ET_REL), "linux-x86_64",
       false},
      {"core dump", with(x86, offsetof(Elf64_Ehdr, e_type), ET_CORE), "linux-x86_64", false},
      {"another system", with(x86, EI_OSABI, 9), "linux-x86_64", false},
      {"ELF header alone", header_only, "linux-x86_64", false},
      {"ELF header and text", header_only + "#!/bin/sh\necho new\n" + std::string(26, '#'),
       "linux-x86_64", false},
      {"program headers far past the end",
       with(x86, offsetof(Elf64_Ehdr, e_phoff), ~uint64_t{0} - 8, 8), "linux-x86_64", false},
      {"program header entries of another size",
       with(x86, offsetof(Elf64_Ehdr, e_phentsize), sizeof(Elf64_Phdr) - 8, 2), "linux-x86_64",
       false},
      {"segment reaching past the end", x86.substr(0, x86.size() - 1), "linux-x86_64", false},
      {"segment offset wrapping around",
       with(x86, segment + offsetof(Elf64_Phdr, p_offset), ~uint64_t{0} - 8, 8), "linux-x86_64",
       false},
      {"no loadable segment", with(x86, segment + offsetof(Elf64_Phdr, p_type), PT_NOTE),
       "linux-x86_64", false},
      {"unknown platform", x86, "darwin-x86_64", false},
      {"empty", "", "linux-x86_64", false},
  };
  for (const auto& c : cases) {
    auto problem = executable_problem(
        {reinterpret_cast<const unsigned char*>(c.file.data()), c.file.size()}, c.platform);
    // No problem reported means the file would be accepted. On a mismatch the reason is printed,
    // or nothing if the file was wrongly accepted.
    EXPECT_EQ(!problem, c.runs) << c.name << ": " << problem.value_or("");
  }
  // The test binary itself is a real program of the machine it runs on.
  auto self = read_file(running_executable());
  EXPECT_EQ(executable_problem({reinterpret_cast<const unsigned char*>(self.data()), self.size()},
                               current_platform()),
            std::nullopt);
}

TEST(InstallFile, MissingTargetIsAnError) {
  TempDir dir;
  std::string_view data = NEW_PROGRAM;
  EXPECT_NE(install_file(dir.path() / "absent",
                         {reinterpret_cast<const unsigned char*>(data.data()), data.size()}),
            std::nullopt);
  // The failed install must neither create the target nor leave a temporary file.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Runs body in a child process and returns the child's exit status.
template <class Body>
int exit_status_of_child(Body body) {
  pid_t pid = fork();
  if (pid == 0) {
    body();
    // Leaves with _exit so that the child does not run the exit handlers or flush the buffers it
    // inherited from the test process.
    _exit(3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Root keeps a user's copy that user's; a process that may not give files away still installs,
// and the new file is its own.
TEST(InstallFile, KeepsOwnerAndGroupWhereThisProcessMaySetThem) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give the copy to another user";
  // Bare numbers are enough: file ownership and setuid need no account behind them.
  constexpr uid_t USER = 12345;
  constexpr gid_t GROUP = 23456;
  {
    TempDir dir;
    auto target = dir.path() / "program";
    write_file(target, OLD_PROGRAM);
    ASSERT_EQ(::chown(target.c_str(), USER, GROUP), 0);
    // Must come after chown, which clears the setuid and setgid bits of a program. The install
    // then has to keep owner and group but drop those bits, so 06750 ends as 0750.
    ASSERT_EQ(::chmod(target.c_str(), 06750), 0);
    ASSERT_EQ(install_new_program(target), std::nullopt);
    struct stat installed;
    ASSERT_EQ(::stat(target.c_str(), &installed), 0);
    EXPECT_EQ(installed.st_uid, USER);
    EXPECT_EQ(installed.st_gid, GROUP);
    EXPECT_EQ(installed.st_mode & 07777, 0750u);
    EXPECT_EQ(read_file(target), NEW_PROGRAM);
  }
  {
    TempDir dir;
    // The child runs as USER in root's folder and needs write permission there to create the new
    // file and rename it over the old one.
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0777));
    auto target = dir.path() / "program";
    write_file(target, OLD_PROGRAM);  // root's own
    ASSERT_EQ(::chmod(target.c_str(), 0755), 0);
    EXPECT_EQ(exit_status_of_child([&] {
                // Groups first and the user last: once setuid has given up root, the process may
                // no longer change its groups. Exit status 2 marks a failure here, apart from 1
                // for a failed install.
                if (::setgroups(0, nullptr) != 0 || ::setgid(GROUP) != 0 || ::setuid(USER) != 0)
                  _exit(2);
                _exit(install_new_program(target) ? 1 : 0);
              }),
              0);
    struct stat installed;
    ASSERT_EQ(::stat(target.c_str(), &installed), 0);
    // The old file was root's. The child cannot give its new file to root, so the file stays with
    // the child's user and group, and the install still counts as a success with the mode kept.
    EXPECT_EQ(installed.st_uid, USER);
    EXPECT_EQ(installed.st_gid, GROUP);
    EXPECT_EQ(installed.st_mode & 07777, 0755u);
    EXPECT_EQ(read_file(target), NEW_PROGRAM);
  }
}

TEST(ExecInPlace, ReplacesTheProcessWithTheGivenArguments) {
  EXPECT_EQ(exit_status_of_child([] {
              // With sh -c, the argument after the command text becomes $0, so the shell exits
              // with 7. That proves the arguments arrived in order; had the call returned, the
              // status would be 3.
              exec_in_place("/bin/sh", {"sh", "-c", "exit $0", "7"});
            }),
            7);
}

TEST(ExecInPlace, FailureReturnsAndTheProcessGoesOn) {
  // Status 3 comes from the line after body() in the helper, so it shows that the call returned
  // and the child went on running.
  EXPECT_EQ(exit_status_of_child([] { exec_in_place("/nonexistent/twinpane", {"twinpane"}); }), 3);
}

TEST(RunningProcess, NamesItsProgramAndArguments) {
  // Tied to the name of the test binary: renaming it means changing this test too.
  EXPECT_EQ(running_executable().filename(), "updater_test");
  auto arguments = running_arguments();
  ASSERT_FALSE(arguments.empty());
  // Searched instead of compared, since the first argument holds whatever path the test was
  // started with.
  EXPECT_NE(arguments[0].find("updater_test"), std::string::npos);
}

}  // namespace
}  // namespace twinpane::updater
