#include "shell/bridge.h"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <vector>

#include "shell/embedded_file.h"

namespace twinpane::shell {
namespace {

constexpr std::string_view TOKEN = "0123456789abcdef0123456789abcdef";
constexpr std::string_view PAGE = "twinpane://app/index.html";

// A small table of the bridge's own, shaped as the program's commands are.
struct TwoTexts {
  TextArg src;
  TextArg to_diff;
  static constexpr auto fields() {
    return std::tuple{Field{"src", &TwoTexts::src}, Field{"toDiff", &TwoTexts::to_diff}};
  }
};
struct Message {
  std::string msg;
  static constexpr auto fields() { return std::tuple{Field{"msg", &Message::msg}}; }
};
struct NoArgs {
  static constexpr auto fields() { return std::tuple{}; }
};
struct MaybeMessage {
  std::optional<std::string> msg;
  static constexpr auto fields() { return std::tuple{Field{"msg", &MaybeMessage::msg}}; }
};

const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
      make_command<TwoTexts>({"diff_line", true, RunsOn::CommandThread},
                             [](const TwoTexts& args, const std::atomic<bool>&) {
                               return CommandReply::json(nlohmann::ordered_json{
                                   {"src", args.src.view()},
                                   {"toDiff",
                                    args.to_diff.view()}}.dump());
                             }),
      make_command<Message>({"warn", false, RunsOn::CommandThread},
                            [](const Message& args, const std::atomic<bool>&) {
                              return CommandReply::json(nlohmann::ordered_json(args.msg).dump());
                            }),
      make_command<MaybeMessage>({"maybe"},
                                 [](const MaybeMessage& args, const std::atomic<bool>&) {
                                   return CommandReply::json(
                                       nlohmann::ordered_json(args.msg.value_or("(none)")).dump());
                                 }),
      make_command<NoArgs>(
          {"get_startup_data", false, RunsOn::CommandThread},
          [](const NoArgs&, const std::atomic<bool>&) { return CommandReply::json("null"); }),
  };
  return table;
}

// What a call read from a message answers, run here.
CommandReply answer_of(BridgeCall& call) {
  return answer_here(std::move(call.prepared));
}

std::string envelope(std::string_view message) {
  return R"({"token":")" + std::string(TOKEN) + R"(","message":)" + std::string(message) + "}";
}

// The answer to the call a message makes, or a failure naming the refusal it got instead.
CommandReply answer_to(std::string_view message, SentTexts& sent) {
  auto read = read_bridge_message(message, TOKEN, PAGE, commands(), sent);
  if (auto* reply = std::get_if<CommandReply>(&read)) {
    ADD_FAILURE() << message << " refused: " << reply->text;
    return *reply;
  }
  return answer_of(std::get<BridgeCall>(read));
}

CommandReply answer_to(std::string_view message) {
  SentTexts sent(KEPT_TEXTS_PER_NAME);
  return answer_to(message, sent);
}

// The reply a message gets instead of making a call.
std::optional<CommandReply> refusal_of(std::string_view message, std::string_view view_uri = PAGE) {
  SentTexts sent(KEPT_TEXTS_PER_NAME);
  auto read = read_bridge_message(message, TOKEN, view_uri, commands(), sent);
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

TEST(BridgeMessage, RunsTheNamedCommandWithItsTypedArguments) {
  EXPECT_EQ(answer_to(envelope(R"({"command":"diff_line","args":{"src":"a","toDiff":"b"}})")),
            CommandReply::json(R"({"src":"a","toDiff":"b"})"));
  // Missing arguments read as an empty object; extra keys are ignored.
  EXPECT_EQ(answer_to(envelope(R"({"command":"get_startup_data"})")), CommandReply::json("null"));
  EXPECT_EQ(answer_to(envelope(R"({"call":7,"command":"warn","args":{"msg":"hi","x":1}})")),
            CommandReply::json(R"("hi")"));
  // An argument that may be left out is empty then, and keeps its type when given.
  EXPECT_EQ(answer_to(envelope(R"({"command":"maybe","args":{}})")),
            CommandReply::json(R"x("(none)")x"));
  EXPECT_EQ(answer_to(envelope(R"({"command":"maybe","args":{"msg":"given"}})")),
            CommandReply::json(R"("given")"));
  EXPECT_EQ(
      answer_to(envelope(R"({"command":"maybe","args":{"msg":false}})")),
      CommandReply::error("invalid args `msg` for command `maybe`: [json.exception.type_error.302] "
                          "type must be string, but is boolean"));
}

TEST(BridgeMessage, ArgumentErrorsAndUnknownCommandsAreTheCallsAnswer) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"command":"Warn","args":{"msg":"x"}})", "command Warn not found"},
      {R"({"command":"","args":{}})", "command  not found"},
      {R"({"command":"warn","args":{}})",
       "invalid args `msg` for command `warn`: command warn missing required key msg"},
      {R"({"command":"diff_line","args":{"src":1,"toDiff":2}})",
       "invalid args `src` for command `diff_line`: [json.exception.type_error.302] type must be "
       "string, but is number"},
      {R"({"command":"diff_line","args":{"src":"a"},"texts":{}})",
       "invalid args `toDiff` for command `diff_line`: command diff_line missing required key "
       "toDiff"},
  };
  for (const auto& [message, error] : cases) {
    EXPECT_EQ(answer_to(envelope(message)), CommandReply::error(std::string(error))) << message;
  }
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
      {R"({"token":")" + good_token + R"(","message":{"command":"warn","args":{"msg":"x"}})", PAGE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal_of(c.message, c.view_uri), CommandReply::error(std::string(REFUSED_MESSAGE)))
        << c.message;
  }
}

// Long texts arrive apart from the arguments, each numbered by the page: the first whole, the
// next as a change of the one before under the same name. A change of a text the bridge no
// longer holds asks the page to send its texts whole.
TEST(BridgeMessage, KeepsTheTextsThePageSentAndReadsChangesOfThem) {
  SentTexts sent(KEPT_TEXTS_PER_NAME);
  auto answer = [&](std::string_view message) { return answer_to(envelope(message), sent); };
  auto texts = [](std::string_view src, std::string_view to_diff) {
    return CommandReply::json(nlohmann::ordered_json{{"src", src}, {"toDiff", to_diff}}.dump());
  };

  EXPECT_EQ(answer(R"({"command":"diff_line","args":{},"texts":{)"
                   R"("src":{"id":1,"text":"caf\u00e9\r\nend"},"toDiff":{"id":2,"text":"b"}}})"),
            texts("café\r\nend", "b"));
  // "café" kept (4 units), "\r\nend" kept (5 units); a short text may still come in `args`.
  EXPECT_EQ(answer(R"({"command":"diff_line","args":{"toDiff":"c"},"texts":{)"
                   R"("src":{"id":3,"base":1,"head":4,"tail":5,"middle":"!"}}})"),
            texts("café!\r\nend", "c"));

  const CommandReply resend = CommandReply::error(std::string(RESEND_TEXTS_MESSAGE));
  // Based on a text that is no longer the last under its name, or on another name's.
  for (
      std::string_view stale :
      {R"("args":{"toDiff":""},"texts":{"src":{"id":4,"base":1,"head":0,"tail":0,"middle":""}})",
       R"("args":{"src":""},"texts":{"toDiff":{"id":5,"base":3,"head":0,"tail":0,"middle":""}})"}) {
    EXPECT_EQ(answer(R"({"command":"diff_line",)" + std::string(stale) + "}"), resend) << stale;
  }
}

// A hostile page may send anything; every message is refused or answered, none crashes the
// bridge or makes it hold more than the texts its commands take.
TEST(BridgeMessage, RefusesMalformedAndHostileMessagesAndAnswersTheNextCall) {
  SentTexts sent(KEPT_TEXTS_PER_NAME);
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const std::string deep = nested(10000);
  const std::string cases[] = {
      R"({"args":{}})",
      R"({"command":7})",
      R"("get_startup_data")",
      R"({"command":"diff_line","args":{"src":"a"},"texts":{"src":{"id":6,"text":"b"}}})",
      R"({"command":"diff_line","args":[],"texts":{"src":{"id":6,"text":"b"}}})",
      R"({"command":"diff_line","texts":{"src":{"text":"no number"}}})",
      R"({"command":"diff_line","texts":{"src":{"id":6,"text":7}}})",
      R"({"command":"diff_line","texts":[]})",
      R"({"call":-1,"command":"warn","args":{"msg":"x"}})",
      // Texts only under the names the command takes as texts.
      R"({"command":"diff_line","texts":{"other":{"id":6,"text":"b"}}})",
      R"({"command":"warn","texts":{"msg":{"id":6,"text":"b"}}})",
      // Nested past the limit, under the arguments and under the texts.
      R"({"command":"diff_line","args":{"src":)" + deep + R"(,"toDiff":""}})",
      R"({"command":"diff_line","texts":{"src":{"id":6,"text":)" + deep + "}}}",
      R"({"command":"diff_line","args":{"src":)" + nested(40) + R"(,"toDiff":""}})",
  };
  for (const std::string& message : cases) {
    auto read = read_bridge_message(envelope(message), TOKEN, PAGE, commands(), sent);
    ASSERT_TRUE(std::holds_alternative<CommandReply>(read)) << message.substr(0, 80);
    const CommandReply& refusal = std::get<CommandReply>(read);
    EXPECT_FALSE(refusal.ok);
    EXPECT_TRUE(refusal.text.starts_with("invalid message: ")) << refusal.text;
  }
  EXPECT_EQ(refusal_of(envelope(R"({"command":"warn","args":{"msg":)" + deep + "}}")),
            CommandReply::error("invalid message: nested deeper than " +
                                std::to_string(protocol::MAX_DEPTH) + " levels"));
  // Nothing refused was held: a change of the undeclared or refused texts finds no base.
  EXPECT_EQ(answer_to(envelope(R"({"command":"diff_line","args":{"toDiff":""},"texts":{)"
                               R"("src":{"id":7,"base":6,"head":0,"tail":0,"middle":""}}})"),
                      sent),
            CommandReply::error(std::string(RESEND_TEXTS_MESSAGE)));
  EXPECT_EQ(answer_to(envelope(R"({"command":"warn","args":{"msg":"still here"}})"), sent),
            CommandReply::json(R"("still here")"));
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
