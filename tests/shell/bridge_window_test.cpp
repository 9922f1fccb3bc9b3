// The bridge inside a real web view: the check page posts through it and reports. Run under
// the Xvfb that the test's command starts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "own_config.h"
#include "run_process.h"

namespace {

TEST(BridgeWindow, AnswersTheAppsPageInOrderAndRefusesAFrameOfAnotherOrigin) {
  // The toolkit's own settings of the user (a theme, say) play no part.
  const twinpane::bench::OwnConfig config;
  auto run = twinpane::testing::run_process(
      {"xvfb-run", "-a", "-s", "-screen 0 1280x800x24", TWINPANE_BRIDGE_HARNESS});
  ASSERT_EQ(run.status, 0) << run.err;
  auto report = nlohmann::json::parse(run.out, nullptr, false);
  ASSERT_TRUE(report.is_object()) << run.out << run.err;

  // Answers arrive as JSON text that the page parses into these values.
  EXPECT_EQ(report["echo"],
            nlohmann::json::parse(R"({"resolved":{"list":[1,"two",null],"nested":{"ok":true}}})"));
  // Every kind of plain value arrives as its JSON would (the web view's message copy does not
  // keep the members' order, so the order is not compared).
  EXPECT_EQ(
      report["kinds"],
      nlohmann::json::parse(R"({"resolved":{"2":"index keys first","whole":7,"negative":-3,)"
                            R"("half":0.5,"big":9007199254740992,"zero":0,"yes":true,)"
                            R"("no":false,"text":"é😀\n\"quoted\"","empty":"","nul":"a\u0000b",)"
                            R"("deep":[[[]],{}]}})"));
  EXPECT_TRUE(report["kinds"]["resolved"]["whole"].is_number_unsigned());
  EXPECT_TRUE(report["kinds"]["resolved"]["negative"].is_number_integer());
  EXPECT_EQ(report["asJson"],
            nlohmann::json::parse(R"({"resolved":{"when":"1970-01-01T00:00:00.000Z","kept":1}})"));
  EXPECT_EQ(report["nullAnswer"], nlohmann::json::parse(R"({"resolved":null})"));
  EXPECT_EQ(report["error"], nlohmann::json::parse(R"({"rejected":"failed on purpose: fail"})"));
  EXPECT_TRUE(report["noCommand"].contains("rejected"));
  ASSERT_EQ(report["deep"].size(), 2u) << report["deep"];
  for (const auto& refused : report["deep"]) {
    EXPECT_TRUE(refused.contains("rejected")) << refused;
  }
  EXPECT_EQ(report["afterDeep"], nlohmann::json::parse(R"({"resolved":"still answered"})"));
  std::vector<int> in_order(20);
  for (int i = 0; i < 20; ++i) in_order[i] = i;
  EXPECT_EQ(report["order"], nlohmann::json(in_order));
  EXPECT_EQ(report["superseded"],
            nlohmann::json::parse(R"([{"rejected":"superseded by a newer edit"},)"
                                  R"({"rejected":"superseded by a newer edit"},)"
                                  R"({"resolved":"not cancelled"}])"));
  EXPECT_EQ(report["location"], "twinpane://app/index.html");
  EXPECT_EQ(report["ownFile"], nlohmann::json::parse(R"({"status":200,"type":"text/javascript"})"));
  EXPECT_TRUE(report["diskFile"].contains("blocked")) << report["diskFile"];

  // A sandboxed frame of the page has an origin of its own; its message must not get through.
  EXPECT_EQ(report["frame"],
            nlohmann::json::parse(R"({"rejected":"message refused: not from the app's page"})"));
}

}  // namespace
