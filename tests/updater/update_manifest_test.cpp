/*
 * Checks how versions are parsed and ordered, and how an update manifest is read for one platform.
 * The version tests pass text through parse_semantic_version and hand the results to
 * compare_versions. The manifest tests call parse_update_manifest, whose result holds either an
 * UpdateManifest or an error string. An absent entry for the wanted platform still gives a
 * manifest, while a broken one fails the parse.
 */
#include "updater/update_manifest.h"

#include <gtest/gtest.h>

namespace twinpane::updater {
namespace {

TEST(SemanticVersion, ComparesByPrecedence) {
  // The pairs sit where text order and version order part ways. As text "0.0.10" sorts before
  // "0.0.9", and beta.11 before beta.2, so numeric parts must be compared as numbers. The last
  // pair ends at the largest unsigned 64-bit value; a signed field could not hold it, and a double
  // would make both sides equal.
  struct Case {
    const char* lower;
    const char* higher;
  };
  // Each pair is strictly ordered; the chain from 1.0.0-alpha to 1.0.0 is the standard example.
  const Case cases[] = {
      {"0.0.3", "0.0.4"},
      {"0.0.9", "0.0.10"},
      {"0.9.9", "0.10.0"},
      {"1.9.9", "2.0.0"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-alpha.beta", "1.0.0-beta"},
      {"1.0.0-beta", "1.0.0-beta.2"},
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-beta.11", "1.0.0-rc.1"},
      {"1.0.0-rc.1", "1.0.0"},
      {"0.0.3", "0.0.4-rc.1"},
      {"18446744073709551614.0.0", "18446744073709551615.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lower) + " < " + c.higher);
    auto lower = parse_semantic_version(c.lower);
    auto higher = parse_semantic_version(c.higher);
    ASSERT_TRUE(lower && higher);
    // Comparing both ways round catches an ordering that gives the same answer whichever version
    // comes first.
    EXPECT_EQ(compare_versions(*lower, *higher), std::strong_ordering::less);
    EXPECT_EQ(compare_versions(*higher, *lower), std::strong_ordering::greater);
  }
}

TEST(SemanticVersion, BuildMetadataTakesNoPartInOrder) {
  auto a = parse_semantic_version("1.2.3+build.7");
  auto b = parse_semantic_version("1.2.3");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(compare_versions(*a, *b), std::strong_ordering::equal);
}

// Among the broken rules are leading zeros, empty identifiers and surrounding spaces. The last
// text is 2^64, one past the highest number the ordering test accepts, so it must be refused
// rather than wrap round to 0.0.0.
TEST(SemanticVersion, RejectsWhatIsNotTheGrammar) {
  for (const char* text :
       {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b",
        "1.2.3+", "1.2.3-a_b", " 1.2.3", "1.2.3 ", "-1.2.3", "1.2.x", "18446744073709551616.0.0"}) {
    // The quotes in the message make an empty text or a stray space visible.
    EXPECT_FALSE(parse_semantic_version(text)) << '"' << text << '"';
  }
}

TEST(UpdateManifest, ReadsVersionNotesAndThisPlatformsEntry) {
  constexpr std::string_view text = R"({
    "version": "0.1.0-rc.2",
    "notes": "Line one\nLine two",
    "platforms": {
      "linux-x86_64": {"url": "https://example.org/a", "signature": "c2ln"},
      "darwin-x86_64": {"url": "https://example.org/b", "signature": "c2lnMg=="}
    }
  })";
  auto parsed = parse_update_manifest(text, "linux-x86_64");
  // The error text is fetched only when the assertion fails, which is when the variant holds a
  // string.
  ASSERT_TRUE(std::holds_alternative<UpdateManifest>(parsed)) << std::get<std::string>(parsed);
  const auto& manifest = std::get<UpdateManifest>(parsed);
  EXPECT_EQ(manifest.version_text, "0.1.0-rc.2");
  EXPECT_EQ(manifest.version.minor, 1u);
  EXPECT_EQ(manifest.notes, "Line one\nLine two");
  ASSERT_TRUE(manifest.release);
  EXPECT_EQ(manifest.release->url, "https://example.org/a");
  EXPECT_EQ(manifest.release->signature, "c2ln");

  auto darwin = parse_update_manifest(text, "darwin-x86_64");
  ASSERT_TRUE(std::holds_alternative<UpdateManifest>(darwin));
  ASSERT_TRUE(std::get<UpdateManifest>(darwin).release);
  EXPECT_EQ(std::get<UpdateManifest>(darwin).release->url, "https://example.org/b");

  // A platform the manifest does not list is no error: parsing succeeds with an empty release, so
  // callers must test release before using its url.
  auto absent = parse_update_manifest(text, "windows-x86_64");
  ASSERT_TRUE(std::holds_alternative<UpdateManifest>(absent));
  EXPECT_FALSE(std::get<UpdateManifest>(absent).release);
}

TEST(UpdateManifest, RejectsMalformedManifests) {
  for (const char* text : {
           "",
           "not json",
           "[]",
           R"({"notes": "x", "platforms": {}})",
           R"({"version": 4, "platforms": {}})",
           R"({"version": "0.4", "platforms": {}})",
           R"({"version": "0.0.4"})",
           R"({"version": "0.0.4", "platforms": []})",
           R"({"version": "0.0.4", "notes": 7, "platforms": {}})",
           R"({"version": "0.0.4", "platforms": {"linux-x86_64": "https://x"}})",
           R"({"version": "0.0.4", "platforms": {"linux-x86_64": {"url": "https://x"}}})",
           R"({"version": "0.0.4", "platforms": {"linux-x86_64": {"url": 1, "signature": "s"}}})",
       }) {
    EXPECT_TRUE(std::holds_alternative<std::string>(parse_update_manifest(text, "linux-x86_64")))
        << text;
  }
}

TEST(UpdateManifest, OtherPlatformsEntriesAreNotRead) {
  constexpr std::string_view ours =
      R"("linux-x86_64": {"url": "https://example.org/a", "signature": "c2ln"})";
  for (std::string_view other : {
           R"("windows-x86_64": "https://example.org/setup.exe")",
           R"("darwin-aarch64": [1, 2, 3])",
           R"("darwin-x86_64": {"url": 7})",
           R"("linux-aarch64": null)",
           R"("linux-riscv64": {"urls": ["https://a", "https://b"], "signatures": {}})",
       }) {
    // With the odd entry first, a reader that validates as it goes would stop before reaching
    // ours; with it last, it would fail after finding ours. These manifests also carry no notes,
    // which shows that notes may be left out.
    for (bool ours_first : {true, false}) {
      auto text = R"({"version": "0.0.4", "platforms": {)" +
                  (ours_first ? std::string(ours) + ", " + std::string(other)
                              : std::string(other) + ", " + std::string(ours)) +
                  "}}";
      auto parsed = parse_update_manifest(text, "linux-x86_64");
      ASSERT_TRUE(std::holds_alternative<UpdateManifest>(parsed))
          << text << ": " << std::get<std::string>(parsed);
      ASSERT_TRUE(std::get<UpdateManifest>(parsed).release) << text;
      EXPECT_EQ(std::get<UpdateManifest>(parsed).release->url, "https://example.org/a");
    }
  }
}

}  // namespace
}  // namespace twinpane::updater
