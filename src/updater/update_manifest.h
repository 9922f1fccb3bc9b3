// The update manifest: which version is newest and where each platform downloads it.
//
// The manifest is a small JSON document served at "/latest.json" on the update host:
//
//   {
//     "version": "0.0.4",
//     "notes": "What changed, shown to the user as is.",
//     "platforms": {
//       "linux-x86_64": { "url": "https://...", "signature": "<base64 signature file>" }
//     }
//   }
//
// Only this build's platform entry is read: entries for other platforms may take any form, so a
// later manifest can describe them differently without breaking this build.
//
// Versions are semantic versions (MAJOR.MINOR.PATCH, optional pre-release and build parts) and are
// compared by semantic-version precedence. Everything here is pure: no network, no files.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace twinpane::updater {

struct SemanticVersion {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  // Dot-separated pre-release identifiers ("rc", "1" for "-rc.1"); empty for a release.
  std::vector<std::string> pre_release;
};

// Accepts exactly the semantic-version grammar; anything else ("1.2", "v1.2.3", "01.2.3") is
// rejected rather than guessed at, since a misread version could offer a downgrade.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence order; build metadata takes no part.
std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b);

struct PlatformRelease {
  std::string url;
  std::string signature;  // base64 of the signature file text
};

struct UpdateManifest {
  SemanticVersion version;
  std::string version_text;
  std::string notes;
  // The entry for the platform asked for; empty when the manifest has none.
  std::optional<PlatformRelease> release;
};

// The manifest as seen by the given platform, or the reason it is unusable.
std::variant<UpdateManifest, std::string> parse_update_manifest(std::string_view json_text,
                                                                std::string_view platform);

// The key under "platforms" that this build downloads, e.g. "linux-x86_64".
std::string_view current_platform();

}  // namespace twinpane::updater
