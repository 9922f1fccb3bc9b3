#include "shell/bridge.h"

#include <gtest/gtest.h>

#include <optional>

#include "shell/embedded_file.h"

namespace twinpane::shell {
namespace {

constexpr std::string_view TOKEN = "0123456789abcdef0123456789abcdef";
constexpr std::string_view PAGE = "twinpane://app/index.html";

// The call a message makes, or a failure naming the reply it got instead.
BridgeCall call_of(std::string_view message) {
  SentTexts sent(BRIDGE_KEPT_TEXTS);
  auto read = read_bridge_message(message, TOKEN, PAGE, sent);
  if (auto* reply = std::get_if<CommandReply>(&read)) {
    ADD_FAILURE() << message << " answered " << reply->text;
    return {};
  }
  return std::get<BridgeCall>(read);
}

// The reply a message gets instead of making a call.
std::optional<CommandReply> refusal_of(std::string_view message, std::string_view view_uri = PAGE) {
  SentTexts sent(BRIDGE_KEPT_TEXTS);
  auto read = read_bridge_message(message, TOKEN, view_uri, sent);
  if (auto* reply = std::get_if<CommandReply>(&read)) return *reply;
  return std::nullopt;
}

TEST(BridgeOrigin, OnlyTheAppsOwnOriginIsTheApp) {
  for (std::string_view uri :
       {"twinpane://app/index.html", "twinpane://app/assets/x.js", "twinpane://app"}) {
    EXPECT_TRUE(is_app_uri(uri)) << uri;
  }
  for (std::string_view uri :
       {"twinpane://application/index.html", "twinpane://app.evil/index.html",
        "twinpane://app:8080/index.html", "http://app/index.html", "file:///index.html", "",
        "about:blank", "data:text/html,<p>", "twinpane:app/index.html"}) {
    EXPECT_FALSE(is_app_uri(uri)) << uri;
  }
}

TEST(BridgeOrigin, NavigationStaysOnTheAppAndItsOwnEmptyFrames) {
  for (std::string_view uri : {"twinpane://app/index.html", "about:blank", "about:srcdoc"}) {
    EXPECT_TRUE(may_navigate_to(uri)) << uri;
  }
  for (std::string_view uri :
       {"https://example.com/", "file:///etc/passwd", "data:text/html,<script>1</script>",
        "blob:twinpane://app/1", "javascript:alert(1)", "twinpane://other/index.html"}) {
    EXPECT_FALSE(may_navigate_to(uri)) << uri;
  }
}

TEST(BridgeMessage, DeliversCommandAndArgumentsFromTheAppsPage) {
  std::string message = R"({"token":")" + std::string(TOKEN) +
                        R"(","message":{"command":"diff_line","args":{"src":"a","toDiff":"b"}}})";
  BridgeCall call = call_of(message);
  EXPECT_EQ(call.command, "diff_line");
  EXPECT_EQ(call.args.dump(), R"({"src":"a","toDiff":"b"})");
}

TEST(BridgeMessage, MissingArgumentsReachTheHandlerAsAnEmptyObject) {
  std::string message =
      R"({"token":")" + std::string(TOKEN) + R"(","message":{"command":"get_startup_data"}})";
  EXPECT_EQ(call_of(message).args, nlohmann::ordered_json::object());
}

TEST(BridgeMessage, RefusesMessagesThatDoNotProveTheirOrigin) {
  const std::string good_token(TOKEN);
  struct Case {
    std::string message;
    std::string_view view_uri;
  };
  const std::vector<Case> cases = {
      // what a frame of another origin can send: the bare message
      {R"({"command":"get_startup_data","args":{}})", PAGE},
      {R"({"token":"guess","message":{"command":"get_startup_data","args":{}}})", PAGE},
      {R"({"token":1,"message":{"command":"get_startup_data","args":{}}})", PAGE},
      // the right token, but the view shows another origin
      {R"({"token":")" + good_token + R"(","message":{"command":"warn","args":{"msg":"x"}}})",
       "https://example.com/"},
      {"", PAGE},
      {"not json", PAGE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal_of(c.message, c.view_uri), CommandReply::error(std::string(REFUSED_MESSAGE)))
        << c.message;
  }
}

TEST(BridgeMessage, MalformedMessagesFromThePageAreErrorsWithoutACall) {
  for (std::string_view body : {R"("message":{"args":{}})", R"("message":{"command":7})",
                                R"("message":"get_startup_data")"}) {
    std::string message = R"({"token":")" + std::string(TOKEN) + R"(",)" + std::string(body) + "}";
    std::optional<CommandReply> reply = refusal_of(message);
    ASSERT_TRUE(reply) << message;
    EXPECT_FALSE(reply->ok);
    EXPECT_TRUE(reply->text.starts_with("invalid message: ")) << reply->text;
  }
}

// Long texts arrive apart from the arguments, each numbered by the page: the first whole, the
// next as a change of the one before under the same name. A change of a text the bridge no
// longer holds asks the page to send its texts whole.
TEST(BridgeMessage, KeepsTheTextsThePageSentAndReadsChangesOfThem) {
  SentTexts sent(BRIDGE_KEPT_TEXTS);
  auto read = [&](std::string_view body) {
    return read_bridge_message(
        R"({"token":")" + std::string(TOKEN) + R"(","message":)" + std::string(body) + "}", TOKEN,
        PAGE, sent);
  };
  auto whole_texts = [](const BridgeCall& call) {
    std::vector<std::pair<std::string, std::string>> texts;
    for (const auto& [name, text] : call.texts) {
      texts.emplace_back(name, text->text() ? std::string(*text->text()) : "(not whole)");
    }
    return texts;
  };
  using Texts = std::vector<std::pair<std::string, std::string>>;

  auto first = read(R"({"command":"diff_line","args":{},"texts":{)"
                    R"("src":{"id":1,"text":"caf\u00e9\r\nend"},"toDiff":{"id":2,"text":"b"}}})");
  ASSERT_TRUE(std::holds_alternative<BridgeCall>(first));
  EXPECT_EQ(std::get<BridgeCall>(first).args, nlohmann::ordered_json::object());
  EXPECT_EQ(whole_texts(std::get<BridgeCall>(first)),
            (Texts{{"src", "café\r\nend"}, {"toDiff", "b"}}));

  // "café" kept (4 units), "\r\nend" kept (5 units).
  auto second = read(R"({"command":"diff_line","args":{},"texts":{)"
                     R"("src":{"id":3,"base":1,"head":4,"tail":5,"middle":"!"}}})");
  ASSERT_TRUE(std::holds_alternative<BridgeCall>(second));
  EXPECT_EQ(whole_texts(std::get<BridgeCall>(second)), (Texts{{"src", "café!\r\nend"}}));

  const CommandReply resend = CommandReply::error(std::string(RESEND_TEXTS_MESSAGE));
  // Based on a text that is no longer the last under its name, or on another name's.
  for (std::string_view stale : {R"({"src":{"id":4,"base":1,"head":0,"tail":0,"middle":""}})",
                                 R"({"toDiff":{"id":5,"base":3,"head":0,"tail":0,"middle":""}})"}) {
    auto refused = read(R"({"command":"diff_line","args":{},"texts":)" + std::string(stale) + "}");
    ASSERT_TRUE(std::holds_alternative<CommandReply>(refused)) << stale;
    EXPECT_EQ(std::get<CommandReply>(refused), resend);
  }

  for (std::string_view malformed : {
           R"({"command":"x","args":{"src":"a"},"texts":{"src":{"id":6,"text":"b"}}})",
           R"({"command":"x","args":[],"texts":{"src":{"id":6,"text":"b"}}})",
           R"({"command":"x","texts":{"src":{"text":"no number"}}})",
           R"({"command":"x","texts":{"src":{"id":6,"text":7}}})",
           R"({"command":"x","texts":[]})",
       }) {
    auto refused = read(malformed);
    ASSERT_TRUE(std::holds_alternative<CommandReply>(refused)) << malformed;
    EXPECT_TRUE(std::get<CommandReply>(refused).text.starts_with("invalid message: "))
        << std::get<CommandReply>(refused).text;
  }
}

TEST(BridgeScript, CarriesTheTokenAndTouchesOnlyTheAppsHandler) {
  std::string token = make_bridge_token();
  EXPECT_EQ(token.size(), 32u);
  EXPECT_NE(token, make_bridge_token());
  std::string script = bridge_script(token);
  EXPECT_NE(script.find('"' + token + '"'), std::string::npos);
  EXPECT_NE(script.find("window.webkit.messageHandlers.twinpane"), std::string::npos);
  EXPECT_NE(script.find(R"(location.protocol !== "twinpane:")"), std::string::npos);
}

TEST(EmbeddedFiles, FindsAFileByItsExactPath) {
  static const unsigned char bytes[] = {'<', 'p', '>'};
  const EmbeddedFile files[] = {{"/index.html", "text/html", bytes},
                                {"/assets/index.js", "text/javascript", bytes}};
  auto found = find_embedded_file(files, "/assets/index.js");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->content_type, "text/javascript");
  EXPECT_FALSE(find_embedded_file(files, "/assets/"));
  EXPECT_FALSE(find_embedded_file(files, "index.html"));
  EXPECT_FALSE(find_embedded_file(files, "/../index.html"));
}

}  // namespace
}  // namespace twinpane::shell
