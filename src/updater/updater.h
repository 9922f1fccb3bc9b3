// The update check: asks the update host for its manifest, offers a strictly newer version,
// downloads it over HTTPS, checks its signature and replaces the program file.
//
// Every failure (no network, bad manifest, bad signature, no write permission) ends the check
// quietly: nothing is shown and nothing on disk changes. The user only ever sees the two
// questions, through the injected UpdateDialogs, and is asked to install only a release whose
// signed trusted comment names exactly the offered version and this platform, into a folder
// the program can write.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "updater/update_fetch.h"
#include "updater/update_install.h"

namespace twinpane::updater {

struct UpdateSettings {
  // "host" or "host:port"; the manifest is https://<host>/latest.json. Empty skips the check.
  std::string host;
  // Base64 of the two-line public key file.
  std::string public_key;
  std::string product_name = "twinpane";
  std::string running_version;
  // The "platforms" key to download; defaults to this build's platform.
  std::string platform;
  // The program file that an install replaces.
  std::filesystem::path install_target;
  // Trusts exactly the certificates in this file instead of the system's; set only by tests.
  std::string ca_file;
  FetchLimits manifest_limits{std::chrono::seconds(15), std::chrono::seconds(30), 1 << 20};
  FetchLimits download_limits{std::chrono::seconds(15), std::chrono::seconds(900), 512u << 20};
  // Lets the program's exit wait for the install; tests give each check a guard of its own.
  InstallGuard* install_guard = &process_install_guard();
};

// The user's side of the check. Thread rule: called on the checking thread, never on the
// window's; each call blocks that thread until the user has answered.
class UpdateDialogs {
 public:
  virtual ~UpdateDialogs() = default;
  // True when the user answers yes.
  virtual bool ask_yes_no(const std::string& title, const std::string& text) = 0;
};

enum class UpdateOutcome {
  Skipped,           // no host configured
  UpToDate,          // the manifest names no newer version
  Declined,          // the user did not want to install
  Installed,         // installed; the user did not want to restart now
  RestartRequested,  // installed and the restart action was called
  Failed,            // quietly gave up; failure says why
};

struct UpdateReport {
  UpdateOutcome outcome;
  std::string failure;
};

// Longer release notes are cut to this many characters and "…" in the install question.
inline constexpr size_t MAX_NOTES_CHARACTERS = 4000;

std::string install_question_title(const std::string& product_name);
std::string install_question_text(const std::string& product_name, const std::string& new_version,
                                  const std::string& running_version, const std::string& notes);
inline constexpr std::string_view RESTART_QUESTION_TITLE = "Ready to Restart";
inline constexpr std::string_view RESTART_QUESTION_TEXT =
    "The installation was successful, do you want to restart the application now?";

// Runs the whole check on the calling thread. restart is called when the user agrees to restart;
// if it returns, the program simply keeps running.
// Thread rule: blocks on the network and on the dialogs; never call it on the window's thread.
UpdateReport run_update_check(const UpdateSettings& settings, UpdateDialogs& dialogs,
                              const std::function<void()>& restart);

// Runs the check on a background thread of its own and returns at once; does nothing when
// settings.host is empty. Returns whether a check was started. The check first removes the
// temporary files that earlier installs left beside the program.
bool start_update_check(UpdateSettings settings, std::shared_ptr<UpdateDialogs> dialogs,
                        std::function<void()> restart);

// Called once the window is gone, before the process exits: abandons an update download in
// progress, and waits for an install already replacing the program file to finish, so that no
// temporary file is left behind. Thread rule: any thread but a checking one.
void settle_installs_before_exit();

// The settings this build was configured with (host and public key), for the running program.
UpdateSettings configured_update_settings(const std::string& running_version);

}  // namespace twinpane::updater
