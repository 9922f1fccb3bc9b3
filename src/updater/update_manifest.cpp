/*
 * Reads the manifest's JSON into typed values for one platform, and parses and orders versions.
 * parse_update_manifest hands the version text to parse_semantic_version, which cuts the build
 * part and then the pre-release part off the end, leaving the three core numbers. compare_versions
 * relies on the identifier rules enforced there. Bad input comes back as an empty optional or a
 * reason text.
 */
#include "updater/update_manifest.h"

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

namespace twinpane::updater {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Accepts "0" but not "", "01" or a sign. from_chars reports a number above 18446744073709551615
// as out of range, so an oversized part is refused instead of wrapping round.
std::optional<uint64_t> parse_numeric(std::string_view s) {
  if (!is_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  uint64_t value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Keeps empty parts, so "1..2" gives "1", "" and "2" and the callers can refuse them; an empty
// text gives one empty part. The parts are views into s and must not outlive its text.
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    auto at = s.find(separator);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

bool valid_identifiers(const std::vector<std::string_view>& identifiers, bool numeric_rules) {
  for (auto id : identifiers) {
    if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) return false;
    // Build identifiers may start with zeros, as in "+001"; numeric pre-release ones may not,
    // which compare_versions needs to rank digit strings by length.
    if (numeric_rules && is_digits(id) && id.size() > 1 && id.front() == '0') return false;
  }
  return true;
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  // The build part goes first because it may hold hyphens: in "1.0.0+a-b" the search for '-' would
  // otherwise find a pre-release that is not there.
  auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    if (!valid_identifiers(split(text.substr(plus + 1), '.'), false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  SemanticVersion version;
  // Only the first hyphen separates, so "1.0.0-a-b" has the single identifier "a-b". "1.0.0-"
  // yields one empty identifier and is refused.
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    auto identifiers = split(text.substr(dash + 1), '.');
    if (!valid_identifiers(identifiers, true)) return std::nullopt;
    version.pre_release.assign(identifiers.begin(), identifiers.end());
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = parse_numeric(core[0]), minor = parse_numeric(core[1]),
       patch = parse_numeric(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A pre-release sorts before the release it leads up to.
  if (a.pre_release.empty() != b.pre_release.empty())
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  auto count = std::min(a.pre_release.size(), b.pre_release.size());
  for (size_t i = 0; i < count; ++i) {
    const auto& x = a.pre_release[i];
    const auto& y = b.pre_release[i];
    // Identifiers stay text because a digit string here may be too long for uint64_t. "9" ranks
    // below "10" as the shorter one, where plain text order would put it above.
    bool x_numeric = is_digits(x), y_numeric = is_digits(y);
    if (x_numeric && y_numeric) {
      // Equal-length digit strings without leading zeros compare like their numbers.
      if (auto c = x.size() <=> y.size(); c != 0) return c;
      if (auto c = x <=> y; c != 0) return c;
    } else if (x_numeric != y_numeric) {
      return x_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x <=> y; c != 0) {
      return c;
    }
  }
  // When the shared identifiers are equal the longer list wins: "rc" is below "rc.1". Two releases
  // both have empty lists and compare equal.
  return a.pre_release.size() <=> b.pre_release.size();
}

std::variant<UpdateManifest, std::string> parse_update_manifest(std::string_view json_text,
                                                                std::string_view platform) {
  // The false turns exceptions off; a syntax error gives a discarded value instead.
  auto json = nlohmann::json::parse(json_text, nullptr, false);
  if (json.is_discarded()) return std::string("manifest is not JSON");
  if (!json.is_object()) return std::string("manifest is not an object");

  auto version = json.find("version");
  if (version == json.end() || !version->is_string())
    return std::string("manifest has no version text");
  UpdateManifest manifest;
  manifest.version_text = version->get<std::string>();
  auto parsed = parse_semantic_version(manifest.version_text);
  if (!parsed) return "manifest version is not a semantic version: " + manifest.version_text;
  manifest.version = *parsed;

  auto notes = json.find("notes");
  if (notes != json.end()) {
    if (!notes->is_string()) return std::string("manifest notes are not text");
    manifest.notes = notes->get<std::string>();
  }

  auto platforms = json.find("platforms");
  if (platforms == json.end() || !platforms->is_object())
    return std::string("manifest has no platforms object");
  auto entry = platforms->find(std::string(platform));
  // A missing entry is not an error: the caller still gets version and notes, with release empty.
  if (entry == platforms->end()) return manifest;
  auto name = std::string(platform);
  if (!entry->is_object()) return "platform " + name + " is not an object";
  auto url = entry->find("url");
  auto signature = entry->find("signature");
  if (url == entry->end() || !url->is_string() || signature == entry->end() ||
      !signature->is_string())
    return "platform " + name + " needs url and signature texts";
  manifest.release = PlatformRelease{url->get<std::string>(), signature->get<std::string>()};
  return manifest;
}

std::string_view current_platform() {
#if defined(__APPLE__)
  constexpr std::string_view os = "darwin";
#elif defined(_WIN32)
  constexpr std::string_view os = "windows";
#else
  constexpr std::string_view os = "linux";
#endif
#if defined(__x86_64__) || defined(_M_X64)
  constexpr std::string_view arch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  constexpr std::string_view arch = "aarch64";
#else
  constexpr std::string_view arch = "unknown";
#endif
  // Built once on the first call and kept, since the returned view points into it.
  static const std::string name = std::string(os) + "-" + std::string(arch);
  return name;
}

}  // namespace twinpane::updater
