#include "updater/updater.h"

#include <system_error>
#include <thread>
#include <utility>

#include "updater/update_config.h"
#include "updater/update_install.h"
#include "updater/update_manifest.h"
#include "updater/update_signature.h"

namespace twinpane::updater {
namespace {

UpdateReport failed(std::string why) {
  return {UpdateOutcome::Failed, std::move(why)};
}

}  // namespace

std::string install_question_title(const std::string& product_name) {
  return "A new version of " + product_name + " is available! ";
}

std::string install_question_text(const std::string& product_name, const std::string& new_version,
                                  const std::string& running_version, const std::string& notes) {
  // Counted in characters, not bytes, so that the cut never splits one. The manifest parser only
  // lets valid UTF-8 through, where every byte but a continuation byte starts a character.
  size_t characters = 0, cut = notes.size();
  for (size_t i = 0; i < notes.size(); ++i) {
    if ((static_cast<unsigned char>(notes[i]) & 0xC0) == 0x80) continue;
    if (characters++ == MAX_NOTES_CHARACTERS) {
      cut = i;
      break;
    }
  }
  auto shown = cut < notes.size() ? notes.substr(0, cut) + "\u2026" : notes;
  return product_name + " " + new_version + " is now available -- you have " + running_version +
         ".\n\nWould you like to install it now?\n\nRelease Notes:\n" + shown;
}

namespace {

// Streams the release into a file beside the program, checks it and renames it over the program.
// Every way out before the rename removes the file again.
std::optional<std::string> download_and_install(const UpdateSettings& settings,
                                                const PublicKey& key,
                                                const SignatureFile& signature,
                                                const std::string& url, const std::string& platform,
                                                const std::string& user_agent) {
  auto& guard = *settings.install_guard;
  auto pass = guard.enter();
  if (!pass) return "the program is closing";
  auto created = NewProgramFile::create(settings.install_target);
  if (auto* problem = std::get_if<std::string>(&created)) return *problem;
  auto& file = std::get<NewProgramFile>(created);

  FileHasher hasher;
  std::optional<std::string> write_problem;
  auto fetch_error = fetch_https_to(
      url, settings.download_limits, settings.ca_file, user_agent,
      [&](std::span<const unsigned char> piece) {
        if (signature.prehashed) hasher.update(piece);
        write_problem = file.append(piece);
        return !write_problem;
      },
      [&guard] { return guard.closing(); });
  if (write_problem) return *write_problem;
  if (fetch_error) return "program download: " + fetch_error->message;

  auto problem = signature.prehashed ? hash_signature_problem(key, signature, hasher.finish())
                                     : file.inspect([&](std::span<const unsigned char> content) {
                                         return file_signature_problem(key, signature, content);
                                       });
  if (problem) return problem;
  if (auto not_runnable = file.inspect([&](std::span<const unsigned char> content) {
        return executable_problem(content, platform);
      }))
    return not_runnable;
  // Past this point the install completes even when the window closes: the exit waits for it.
  if (guard.closing()) return "the program is closing";
  return file.replace_target();
}

}  // namespace

UpdateReport run_update_check(const UpdateSettings& settings, UpdateDialogs& dialogs,
                              const std::function<void()>& restart) {
  if (settings.host.empty()) return {UpdateOutcome::Skipped, {}};
  auto running = parse_semantic_version(settings.running_version);
  if (!running) return failed("running version is not a semantic version");
  auto decoded_key = decode_public_key(settings.public_key);
  if (auto* problem = std::get_if<std::string>(&decoded_key)) return failed(*problem);
  const auto& key = std::get<PublicKey>(decoded_key);
  auto user_agent = settings.product_name + "/" + settings.running_version;
  auto platform = settings.platform.empty() ? std::string(current_platform()) : settings.platform;
  // Left by an install whose process ended half-way; only this program's own are touched.
  remove_stale_update_files(settings.install_target);

  auto manifest_body = fetch_https("https://" + settings.host + "/latest.json",
                                   settings.manifest_limits, settings.ca_file, user_agent);
  if (auto* error = std::get_if<FetchError>(&manifest_body))
    return failed("manifest download: " + error->message);
  auto parsed = parse_update_manifest(std::get<std::string>(manifest_body), platform);
  if (auto* problem = std::get_if<std::string>(&parsed)) return failed(*problem);
  const auto& manifest = std::get<UpdateManifest>(parsed);

  if (compare_versions(manifest.version, *running) <= 0) return {UpdateOutcome::UpToDate, {}};
  if (!manifest.release) return failed("manifest has no " + platform + " entry");
  const auto& release = *manifest.release;
  // All checked before asking, so the user is never offered what cannot be fetched safely or
  // installed: the address, the signature's own trusted comment and the program's folder.
  if (!release.url.starts_with("https://")) return failed("download address is not HTTPS");
  auto read = read_signature(key, release.signature);
  if (auto* problem = std::get_if<std::string>(&read)) return failed(*problem);
  const auto& signature = std::get<SignatureFile>(read);
  // Binds the signed file to what the manifest offers: an old or foreign build signed with the
  // same key cannot be passed off as this version for this platform.
  auto expected_comment = release_comment(settings.product_name, manifest.version_text, platform);
  if (signature.trusted_comment != expected_comment)
    return failed("signature is for \"" + signature.trusted_comment + "\", not \"" +
                  expected_comment + "\"");
  if (auto problem = install_target_problem(settings.install_target)) return failed(*problem);

  if (!dialogs.ask_yes_no(install_question_title(settings.product_name),
                          install_question_text(settings.product_name, manifest.version_text,
                                                settings.running_version, manifest.notes)))
    return {UpdateOutcome::Declined, {}};

  if (auto problem =
          download_and_install(settings, key, signature, release.url, platform, user_agent))
    return failed(*problem);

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
    std::thread([settings = std::move(settings), dialogs = std::move(dialogs),
                 restart = std::move(restart)] {
      run_update_check(settings, *dialogs, restart);
    }).detach();
  } catch (const std::system_error&) {
    return false;  // no thread to spare: the check is skipped like any other failure
  }
  return true;
}

void settle_installs_before_exit() {
  process_install_guard().close_and_wait();
}

UpdateSettings configured_update_settings(const std::string& running_version) {
  UpdateSettings settings;
  settings.host = CONFIGURED_UPDATE_HOST;
  settings.public_key = CONFIGURED_UPDATE_PUBKEY;
  settings.running_version = running_version;
  settings.platform = current_platform();
  settings.install_target = running_executable();
  return settings;
}

}  // namespace twinpane::updater
