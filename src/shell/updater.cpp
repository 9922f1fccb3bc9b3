/*
 * Looks for a newer release and, with the user's consent, downloads, verifies and installs it.
 * run_update_check does the steps in a fixed order, and the first one that fails ends it with a
 * Failed report giving the reason. start_update_check runs it on a thread of its own, and
 * configured_update_settings fills in settings from the build's configuration and the running
 * process. Nothing is written to the install target before the signature has been checked.
 */
#include "shell/updater.h"

#include <system_error>
#include <thread>
#include <utility>

#include "shell/update_config.h"
#include "shell/update_install.h"
#include "shell/update_manifest.h"
#include "shell/update_signature.h"

namespace twinpane::updater {
namespace {

UpdateReport failed(std::string why) {
  return {UpdateOutcome::Failed, std::move(why)};
}

std::span<const unsigned char> as_bytes(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

}  // namespace

std::string install_question_title(const std::string& product_name) {
  return "A new version of " + product_name + " is available! ";
}

std::string install_question_text(const std::string& product_name, const std::string& new_version,
                                  const std::string& running_version, const std::string& notes) {
  return product_name + " " + new_version + " is now available -- you have " + running_version +
         ".\n\nWould you like to install it now?\n\nRelease Notes:\n" + notes;
}

// Blocks through downloads and dialogs, and calls restart on the calling thread, so it belongs on
// a thread that may wait.
UpdateReport run_update_check(const UpdateSettings& settings, UpdateDialogs& dialogs,
                              const std::function<void()>& restart) {
  // An empty host means that updates are switched off, which is reported as Skipped rather than as
  // a failure.
  if (settings.host.empty()) return {UpdateOutcome::Skipped, {}};
  auto running = parse_semantic_version(settings.running_version);
  if (!running) return failed("running version is not a semantic version");
  // The key is decoded before any network use, so a bad setting is reported without a download.
  auto key = decode_public_key(settings.public_key);
  if (auto* problem = std::get_if<std::string>(&key)) return failed(*problem);
  auto user_agent = settings.product_name + "/" + settings.running_version;

  auto manifest_body = fetch_https("https://" + settings.host + "/latest.json",
                                   settings.manifest_limits, settings.ca_file, user_agent);
  if (auto* error = std::get_if<FetchError>(&manifest_body))
    return failed("manifest download: " + error->message);
  auto parsed = parse_update_manifest(std::get<std::string>(manifest_body));
  if (auto* problem = std::get_if<std::string>(&parsed)) return failed(*problem);
  const auto& manifest = std::get<UpdateManifest>(parsed);

  // The same or an older version ends here: running 1.3.0, a manifest with 1.3.0 or 1.2.9 offers
  // nothing, so the check never downgrades.
  if (compare_versions(manifest.version, *running) <= 0) return {UpdateOutcome::UpToDate, {}};
  auto platform = settings.platform.empty() ? std::string(current_platform()) : settings.platform;
  auto release = manifest.platforms.find(platform);
  if (release == manifest.platforms.end()) return failed("manifest has no " + platform + " entry");
  // Checked before asking, so the user is never offered what cannot be fetched safely.
  if (!release->second.url.starts_with("https://")) return failed("download address is not HTTPS");

  if (!dialogs.ask_yes_no(install_question_title(settings.product_name),
                          install_question_text(settings.product_name, manifest.version_text,
                                                settings.running_version, manifest.notes)))
    return {UpdateOutcome::Declined, {}};

  auto download =
      fetch_https(release->second.url, settings.download_limits, settings.ca_file, user_agent);
  if (auto* error = std::get_if<FetchError>(&download))
    return failed("program download: " + error->message);
  // A reference into download, which therefore has to live until install_file is done.
  const auto& program = std::get<std::string>(download);
  // The bytes checked here are the very ones in memory that install_file writes next; keep this
  // order, or an unverified program could replace the installed one.
  if (auto problem =
          signature_problem(std::get<PublicKey>(key), release->second.signature, as_bytes(program)))
    return failed(*problem);
  if (auto problem = install_file(settings.install_target, as_bytes(program)))
    return failed(*problem);

  // The new file is already in place, so answering no only leaves the old program running until it
  // is next started.
  if (!dialogs.ask_yes_no(std::string(RESTART_QUESTION_TITLE), std::string(RESTART_QUESTION_TEXT)))
    return {UpdateOutcome::Installed, {}};
  restart();
  return {UpdateOutcome::RestartRequested, {}};
}

bool start_update_check(UpdateSettings settings, std::shared_ptr<UpdateDialogs> dialogs,
                        std::function<void()> restart) {
  if (settings.host.empty()) return false;
  // Detached: the check must never hold up closing the window, and it owns everything it uses.
  try {
    // The thread takes the settings and callback by move and holds a share of dialogs, so they
    // stay alive after this function and its caller have returned.
    std::thread([settings = std::move(settings), dialogs = std::move(dialogs),
                 restart = std::move(restart)] {
      // The report is dropped here, so a failed check shows the user nothing.
      run_update_check(settings, *dialogs, restart);
    }).detach();
  } catch (const std::system_error&) {
    return false;  // no thread to spare: the check is skipped like any other failure
  }
  // True says only that the check was started, not how it ended.
  return true;
}

UpdateSettings configured_update_settings(const std::string& running_version) {
  // Fields not assigned below, such as the limits and ca_file, keep the defaults of
  // UpdateSettings.
  UpdateSettings settings;
  settings.host = CONFIGURED_UPDATE_HOST;
  settings.public_key = CONFIGURED_UPDATE_PUBKEY;
  settings.running_version = running_version;
  settings.platform = current_platform();
  settings.install_target = running_executable();
  return settings;
}

}  // namespace twinpane::updater
