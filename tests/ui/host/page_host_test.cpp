#include "page_host.h"

#include "main/command_handler.h"
#include "shell/bridge.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <tuple>

namespace page_host {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t PORT = 43210;
constexpr const char* HOST = "127.0.0.1:43210";

void write(const fs::path& file, std::string_view content) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

// The texts a test command takes, answered back whole.
struct TwoTexts {
  twinpane::shell::TextArg src;
  twinpane::shell::TextArg to_diff;
  static constexpr auto fields() {
    using twinpane::shell::Field;
    return std::tuple{Field{"src", &TwoTexts::src}, Field{"toDiff", &TwoTexts::to_diff}};
  }
};
struct NoArgs {
  static constexpr auto fields() { return std::tuple{}; }
};

class PageHostTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("page-host-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    page_ = root_ / "page";
    write(page_ / "index.html", "<!doctype html>");
    write(page_ / "assets" / "index-abc.js", "export {}");
    write(page_ / "assets" / "index-abc.css", "body{}");
    write(page_ / "other.html", "not part of the page");
    write(root_ / "secret.txt", "outside the page");
    fs::create_directories(page_ / "assets" / "folder");
    fs::create_symlink(root_ / "secret.txt", page_ / "assets" / "escape.js");

    using twinpane::shell::make_command;
    commands_ = {
        make_command<TwoTexts>({"diff_line", true},
                               [this](const TwoTexts& args, const std::atomic<bool>&) {
                                 nlohmann::ordered_json texts{{"src", args.src.view()},
                                                              {"toDiff", args.to_diff.view()}};
                                 calls_.push_back(texts);
                                 return CommandReply::json(texts.dump());
                               }),
        make_command<NoArgs>({"fail"},
                             [this](const NoArgs&, const std::atomic<bool>&) {
                               calls_.push_back("fail");
                               return CommandReply::error("it failed");
                             }),
    };
  }
  void TearDown() override { fs::remove_all(root_); }

  PageHost host(std::vector<std::pair<std::string, std::string_view>> start_texts = {}) {
    return PageHost(page_, "t0ken", PORT, commands_, std::move(start_texts));
  }

  // The response given at once; status 0 when the host holds the request back.
  static HttpResponse respond(PageHost& host, const HttpRequest& request,
                              std::vector<HttpResponse>* later = nullptr) {
    std::optional<HttpResponse> given;
    bool first = true;
    host.respond(request, [&given, &first, later](HttpResponse response) {
      if (first && !later) given = std::move(response);
      if (later) later->push_back(std::move(response));
      first = false;
    });
    return given.value_or(HttpResponse{0, "", ""});
  }

  static HttpRequest request(std::string method, std::string target, std::string host = HOST) {
    HttpRequest request{std::move(method), std::move(target), "HTTP/1.1", {}, {}};
    if (!host.empty()) request.headers["host"] = std::move(host);
    return request;
  }

  static HttpRequest command(std::string body, std::string token = "t0ken",
                             std::string session = "s1") {
    HttpRequest call = request("POST", "/command");
    call.headers["content-type"] = "application/json";
    if (!token.empty()) call.headers["x-twinpane-token"] = std::move(token);
    if (!session.empty()) call.headers["x-twinpane-session"] = std::move(session);
    call.body = std::move(body);
    return call;
  }

  fs::path root_;
  fs::path page_;
  std::vector<twinpane::shell::Command> commands_;
  std::vector<nlohmann::ordered_json> calls_;
};

TEST_F(PageHostTest, ServesOnlyThePagesOwnFiles) {
  struct Case {
    const char* path;
    const char* served;  // file name under the page folder, or null when refused
  };
  const Case cases[] = {
      {"/index.html", "index.html"},
      {"/", "index.html"},
      {"/assets/index-abc.js", "assets/index-abc.js"},
      {"/assets/index%2Dabc.js", "assets/index-abc.js"},
      {"/other.html", nullptr},
      {"/assets/../other.html", nullptr},
      {"/assets/%2e%2e/other.html", nullptr},
      {"/assets/..%2f..%2fsecret.txt", nullptr},
      {"/../secret.txt", nullptr},
      {"/assets/escape.js", nullptr},
      {"/assets/folder", nullptr},
      {"/assets/", nullptr},
      {"/assets//index-abc.js", nullptr},
      {"/assets/missing.js", nullptr},
      {"/assets/index-abc.js%00", nullptr},
      {"/assets/bad%zz", nullptr},
      {"/assets\\..\\other.html", nullptr},
  };
  for (const Case& c : cases) {
    std::optional<fs::path> file = resolve_page_file(page_, c.path);
    if (c.served) {
      ASSERT_TRUE(file) << c.path;
      EXPECT_EQ(*file, fs::canonical(page_ / c.served)) << c.path;
    } else {
      EXPECT_FALSE(file) << c.path << " gave " << file.value_or("");
    }
  }
}

TEST_F(PageHostTest, AnswersOnlyToTheLoopbackAddressItServes) {
  PageHost page_host = host();
  EXPECT_EQ(respond(page_host, request("GET", "/index.html")).status, 200);
  for (const char* wrong : {"", "localhost:43210", "127.0.0.1", "127.0.0.1:43211",
                            "attacker.example:43210", "127.0.0.1:43210.attacker.example"}) {
    EXPECT_EQ(respond(page_host, request("GET", "/index.html", wrong)).status, 421) << wrong;
    HttpRequest call = command(R"({"command":"diff_line"})");
    call.headers["host"] = wrong;
    EXPECT_EQ(respond(page_host, call).status, 421) << wrong;
  }
  EXPECT_TRUE(calls_.empty());
}

TEST_F(PageHostTest, ServesFilesWithTheirContentTypes) {
  PageHost page_host = host();
  HttpResponse page = respond(page_host, request("GET", "/index.html?token=t0ken"));
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  EXPECT_EQ(page.body, "<!doctype html>");
  EXPECT_EQ(respond(page_host, request("GET", "/assets/index-abc.js")).content_type,
            "text/javascript; charset=utf-8");
  EXPECT_EQ(respond(page_host, request("GET", "/assets/index-abc.css")).content_type,
            "text/css; charset=utf-8");
  EXPECT_EQ(content_type_for("icon.SVG"), "image/svg+xml");
  EXPECT_EQ(content_type_for("data.bin"), "application/octet-stream");
  EXPECT_EQ(respond(page_host, request("GET", "/other.html")).status, 404);
  EXPECT_EQ(respond(page_host, request("POST", "/index.html")).status, 405);
  EXPECT_EQ(respond(page_host, request("GET", "/command")).status, 405);
}

TEST_F(PageHostTest, CommandCallsNeedTheRunsToken) {
  PageHost page_host = host();
  const std::string call = R"({"call":1,"command":"fail"})";
  EXPECT_EQ(respond(page_host, command(call, "")).status, 403);
  EXPECT_EQ(respond(page_host, command(call, "t0kem")).status, 403);
  EXPECT_EQ(respond(page_host, command(call, "t0ken-and-more")).status, 403);
  EXPECT_TRUE(calls_.empty());
}

// The event stream: opened with the run's token in its address, it starts with every event
// published before (a run the page started at once loses nothing), or, when the browser
// reconnects, with those after the last it had.
TEST_F(PageHostTest, EventStreamsNeedTheTokenAndReplayWhatTheyMissed) {
  PageHost page_host = host();
  for (const char* refused : {"/events", "/events?token=t0kem", "/events?session=s1&token=t0ke"}) {
    EXPECT_EQ(respond(page_host, request("GET", refused)).status, 403) << refused;
  }
  EXPECT_EQ(respond(page_host, request("POST", "/events?token=t0ken")).status, 405);

  const HttpResponse empty = respond(page_host, request("GET", "/events?token=t0ken"));
  EXPECT_EQ(empty.status, 200);
  EXPECT_TRUE(empty.stream);
  EXPECT_EQ(empty.content_type, "text/event-stream");
  EXPECT_EQ(empty.body, "");

  const std::string first = page_host.publish("folder_rows", {{"run", 1}, {"rows", {"a\nb"}}});
  EXPECT_EQ(
      first,
      "id: 1\ndata: {\"name\":\"folder_rows\",\"data\":{\"run\":1,\"rows\":[\"a\\nb\"]}}\n\n");
  const std::string second =
      page_host.publish("folder_progress", {{"run", 1}, {"files", 1}, {"done", true}});
  EXPECT_TRUE(second.starts_with("id: 2\ndata: {\"name\":\"folder_progress\""));

  const HttpResponse opened = respond(page_host, request("GET", "/events?session=s1&token=t0ken"));
  EXPECT_EQ(opened.body, first + second);
  HttpRequest reconnect = request("GET", "/events?token=t0ken");
  reconnect.headers["last-event-id"] = "1";
  EXPECT_EQ(respond(page_host, reconnect).body, second);
}

TEST_F(PageHostTest, RunsCommandsAndWrapsTheirAnswers) {
  PageHost page_host = host();
  HttpResponse ok = respond(
      page_host, command(R"({"call":1,"command":"diff_line","args":{"src":"a","toDiff":"b"}})"));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.content_type, "application/json");
  EXPECT_EQ(ok.body, R"({"ok":true,"value":{"src":"a","toDiff":"b"}})");
  EXPECT_EQ(respond(page_host, command(R"({"call":2,"command":"fail"})")).body,
            R"({"ok":false,"error":"it failed"})");
  // Unknown commands and argument errors are the call's answer, as over the window's bridge.
  EXPECT_EQ(respond(page_host, command(R"({"call":3,"command":"nope"})")).body,
            R"({"ok":false,"error":"command nope not found"})");
  EXPECT_EQ(
      respond(page_host, command(R"({"call":4,"command":"diff_line","args":{"src":"a"}})")).body,
      R"({"ok":false,"error":"invalid args `toDiff` for command `diff_line`: )"
      R"(command diff_line missing required key toDiff"})");
  EXPECT_EQ(calls_.size(), 2u);
}

TEST_F(PageHostTest, RefusesCallsItCannotPlaceOrRead) {
  PageHost page_host = host();
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  for (const std::string& body :
       {std::string(), std::string("not json"), std::string("[]"),
        std::string(R"({"command":"fail"})"), std::string(R"({"call":"1","command":"fail"})"),
        R"({"call":1,"command":"diff_line","args":{"src":)" + deep + "}}",
        R"({"call":1,"command":"diff_line","texts":{"src":{"id":1,"text":)" + deep + "}}}"}) {
    EXPECT_EQ(respond(page_host, command(body)).status, 400) << body.substr(0, 60);
  }
  EXPECT_EQ(respond(page_host, command(R"({"call":1,"command":"fail"})", "t0ken", "")).status, 400);
  HttpRequest form = command(R"({"call":1,"command":"fail"})");
  form.headers["content-type"] = "application/x-www-form-urlencoded";
  EXPECT_EQ(respond(page_host, form).status, 415);
  EXPECT_TRUE(calls_.empty());
  // A numbered call that the bridge would refuse is answered with the bridge's words, and the
  // next call goes on.
  EXPECT_EQ(respond(page_host, command(R"({"call":1,"command":7})")).body,
            R"({"ok":false,"error":"invalid message: `command` must be a string"})");
  EXPECT_EQ(respond(page_host, command(R"({"call":2,"command":"fail"})")).status, 200);
  // A number used before is refused.
  EXPECT_EQ(respond(page_host, command(R"({"call":2,"command":"fail"})")).status, 400);
  // So is every call of a page whose session was dropped to make room for newer pages: the
  // calls before it are forgotten. A call held back then is answered, not left hanging.
  std::vector<HttpResponse> held;
  respond(page_host, command(R"({"call":4,"command":"fail"})"), &held);
  for (std::size_t page = 0; page < PageHost::KEPT_SESSIONS; ++page) {
    respond(page_host,
            command(R"({"call":1,"command":"fail"})", "t0ken", "new" + std::to_string(page)));
  }
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].status, 410);
  EXPECT_EQ(respond(page_host, command(R"({"call":3,"command":"fail"})")).status, 410);
  EXPECT_EQ(calls_.size(), 1u + PageHost::KEPT_SESSIONS);
}

// Requests may overtake each other over HTTP; the calls still run in the page's order, so a
// change is always read against the text the page last sent before it.
TEST_F(PageHostTest, RunsCallsInTheirNumbersOrderHoldingBackEarlyOnes) {
  PageHost page_host = host();
  std::vector<HttpResponse> third;
  std::vector<HttpResponse> second;
  EXPECT_EQ(respond(page_host,
                    command(R"({"call":3,"command":"diff_line","args":{"toDiff":""},)"
                            R"("texts":{"src":{"id":2,"base":1,"head":5,"tail":0,"middle":"!"}}})"),
                    &third)
                .status,
            0);
  EXPECT_EQ(respond(page_host, command(R"({"call":2,"command":"fail"})"), &second).status, 0);
  EXPECT_TRUE(third.empty());
  EXPECT_TRUE(second.empty());
  EXPECT_TRUE(calls_.empty());
  HttpResponse first =
      respond(page_host, command(R"({"call":1,"command":"diff_line","args":{"toDiff":""},)"
                                 R"("texts":{"src":{"id":1,"text":"hello"}}})"));
  EXPECT_EQ(first.body, R"({"ok":true,"value":{"src":"hello","toDiff":""}})");
  ASSERT_EQ(second.size(), 1u);
  ASSERT_EQ(third.size(), 1u);
  EXPECT_EQ(second[0].body, R"({"ok":false,"error":"it failed"})");
  EXPECT_EQ(third[0].body, R"({"ok":true,"value":{"src":"hello!","toDiff":""}})");
  EXPECT_EQ(calls_,
            (std::vector<nlohmann::ordered_json>{
                {{"src", "hello"}, {"toDiff", ""}}, "fail", {{"src", "hello!"}, {"toDiff", ""}}}));
}

TEST_F(PageHostTest, KeepsTextsPerPageSessionFromTheFilesAsLoaded) {
  const std::string loaded = "aé😀b\nsame end";
  PageHost page_host = host({{"src", loaded}});
  // "é" is two bytes and one UTF-16 unit, the emoji four bytes and two units: keep "aé😀"
  // (4 units) and "\nsame end" (9 units) of the text as loaded, with "X" between them.
  const std::string first_change =
      R"({"call":1,"command":"diff_line","args":{"toDiff":""},)"
      R"("texts":{"src":{"id":1,"base":0,"head":4,"tail":9,"middle":"X"}}})";
  EXPECT_EQ(respond(page_host, command(first_change)).body,
            R"({"ok":true,"value":{"src":"aé😀X\nsame end","toDiff":""}})");
  // A change of a change, keeping nothing at one end.
  EXPECT_EQ(respond(page_host, command(R"({"call":2,"command":"diff_line","args":{"toDiff":""},)"
                                       R"("texts":{"src":{"id":2,"base":1,"head":0,"tail":4,)"
                                       R"("middle":"new"}}})"))
                .body,
            R"({"ok":true,"value":{"src":"new end","toDiff":""}})");
  // Only the last text of a name is held: a change of an older one asks for the whole text.
  const std::string resend =
      R"({"ok":false,"error":"resend whole texts: a change's base is not held"})";
  EXPECT_EQ(respond(page_host, command(R"({"call":3,"command":"diff_line","args":{"toDiff":""},)"
                                       R"("texts":{"src":{"id":3,"base":1,"head":0,"tail":0,)"
                                       R"("middle":""}}})"))
                .body,
            resend);
  // A change that does not fit its base (it runs past its end) asks the same.
  EXPECT_EQ(respond(page_host, command(R"({"call":4,"command":"diff_line","args":{"toDiff":""},)"
                                       R"("texts":{"src":{"id":4,"base":2,"head":8,"tail":0,)"
                                       R"("middle":""}}})"))
                .body,
            resend);
  // Another page starts from the files as loaded, with numbers of its own.
  EXPECT_EQ(respond(page_host, command(first_change, "t0ken", "s2")).body,
            R"({"ok":true,"value":{"src":"aé😀X\nsame end","toDiff":""}})");
  // Texts only under the names the command takes.
  EXPECT_EQ(respond(page_host,
                    command(R"({"call":2,"command":"fail","texts":{"src":{"id":9,"text":"x"}}})",
                            "t0ken", "s2"))
                .body,
            R"({"ok":false,"error":"invalid message: command `fail` takes no text `src`"})");
}

// One recorded sequence of the page's messages, as it posts them, answered by the window's
// bridge (read with its token, run in order) and by this host: the same answer or error text for
// every call, with the program's own commands.
TEST(PageHostAndBridge, AnswerTheSameRecordedMessagesAlike) {
  using Json = nlohmann::ordered_json;
  const std::string source = "alpha\nbeta\ngamma\n";
  const std::string other = "alpha\nBETA\ngamma\ndelta\n";
  const std::vector<std::pair<std::string, std::string_view>> start_texts = {{"src", source},
                                                                             {"toDiff", other}};
  const std::vector<std::string> messages = {
      R"({"call":1,"command":"get_startup_data","args":{}})",
      // The first change of each editor, based on the text as loaded.
      R"({"call":2,"command":"diff_line","args":{},"texts":{)"
      R"("src":{"id":1,"base":0,"head":6,"tail":0,"middle":"beta!\ngamma\n"},)"
      R"("toDiff":{"id":2,"base":0,"head":0,"tail":0,"middle":"x\n"}}})",
      R"({"call":3,"command":"diff_line","args":{"toDiff":"x\ny\n"},"texts":{)"
      R"("src":{"id":3,"base":1,"head":0,"tail":0,"middle":"x\n"}}})",
      // Based on a text no longer held, then resent whole.
      R"({"call":4,"command":"diff_line","args":{"toDiff":""},"texts":{)"
      R"("src":{"id":4,"base":1,"head":0,"tail":0,"middle":""}}})",
      R"({"call":5,"command":"diff_line","args":{"toDiff":""},"texts":{)"
      R"("src":{"id":5,"text":"whole\n"}}})",
      R"({"call":6,"command":"diff_line","args":{"src":1,"toDiff":""}})",
      R"({"call":7,"command":"Diff_line","args":{}})",
      R"({"call":8,"command":"get_file_names"})",
      R"({"call":9,"command":"diff_line","texts":{"msg":{"id":6,"text":"x"}}})",
      R"({"call":10,"command":"diff_line","args":{"src":)" + std::string(50, '[') +
          std::string(50, ']') + R"(,"toDiff":""}})",
  };
  const std::vector<twinpane::shell::Command> commands = twinpane::core_commands();

  // The bridge: an answer is the reply's text, an error its message.
  std::vector<std::pair<bool, Json>> bridge;
  twinpane::shell::SentTexts sent(twinpane::shell::KEPT_TEXTS_PER_NAME);
  for (const auto& [name, text] : start_texts)
    sent.hold(name, twinpane::shell::START_TEXT_ID, text);
  const std::string token = "0123456789abcdef0123456789abcdef";
  for (const std::string& message : messages) {
    auto read = twinpane::shell::read_bridge_message(
        R"({"token":")" + token + R"(","message":)" + message + "}", token,
        "twinpane://app/index.html", commands, sent);
    CommandReply reply;
    if (auto* refused = std::get_if<CommandReply>(&read)) {
      reply = *refused;
    } else {
      reply = twinpane::shell::answer_here(
          std::move(std::get<twinpane::shell::BridgeCall>(read).prepared));
    }
    bridge.emplace_back(reply.ok, reply.ok ? Json::parse(reply.text) : Json(reply.text));
  }

  // The host: the answer inside its reply, or the text of a refusal.
  std::vector<std::pair<bool, Json>> host;
  PageHost page_host(fs::temp_directory_path(), "t0ken", PORT, commands, start_texts);
  for (const std::string& message : messages) {
    HttpRequest call{"POST", "/command", "HTTP/1.1", {}, message};
    call.headers = {{"host", HOST},
                    {"content-type", "application/json"},
                    {"x-twinpane-token", "t0ken"},
                    {"x-twinpane-session", "recorded"}};
    std::optional<HttpResponse> response;
    page_host.respond(call, [&response](HttpResponse given) { response = std::move(given); });
    ASSERT_TRUE(response) << message;
    if (response->status != 200) {
      std::string text = response->body;
      while (!text.empty() && text.back() == '\n') text.pop_back();
      host.emplace_back(false, Json(text));
      continue;
    }
    Json reply = Json::parse(response->body);
    host.emplace_back(reply["ok"].get<bool>(),
                      reply["ok"].get<bool>() ? reply["value"] : reply["error"]);
  }

  ASSERT_EQ(host.size(), bridge.size());
  for (std::size_t i = 0; i < host.size(); ++i) {
    EXPECT_EQ(host[i], bridge[i]) << messages[i].substr(0, 120);
  }
  // The sequence shows what it should: a diff of the changed texts, the request to resend, the
  // whole text taken after it, and the errors.
  EXPECT_TRUE(bridge[2].first);
  EXPECT_EQ(bridge[3], std::make_pair(false, Json(twinpane::shell::RESEND_TEXTS_MESSAGE)));
  EXPECT_TRUE(bridge[4].first);
  EXPECT_EQ(bridge[6], std::make_pair(false, Json("command Diff_line not found")));
  EXPECT_FALSE(bridge[9].first);
}

TEST(ParseRequestHead, ReadsTheRequestLineAndHeaders) {
  std::optional<HttpRequest> parsed = parse_request_head(
      "POST /command HTTP/1.1\r\nHOST: 127.0.0.1:1\r\nX-Twinpane-Token:  abc \r\n");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->method, "POST");
  EXPECT_EQ(parsed->target, "/command");
  EXPECT_EQ(parsed->version, "HTTP/1.1");
  EXPECT_EQ(parsed->headers.at("host"), "127.0.0.1:1");
  EXPECT_EQ(parsed->headers.at("x-twinpane-token"), "abc");
}

TEST(ParseRequestHead, RefusesMalformedOrAmbiguousHeads) {
  for (const char* head : {"GET /index.html", "GET index.html HTTP/1.1", "GET /x SPDY/3",
                           "GET /x HTTP/1.1\r\nno colon here",
                           "GET /x HTTP/1.1\r\nHost: 127.0.0.1:1\r\nhost: evil:1"}) {
    EXPECT_FALSE(parse_request_head(head)) << head;
  }
}

TEST(RandomToken, IsLongAndFreshEachRun) {
  std::set<std::string> tokens;
  for (int i = 0; i < 8; ++i) {
    std::string token = random_token();
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    tokens.insert(token);
  }
  EXPECT_EQ(tokens.size(), 8u);
}

}  // namespace
}  // namespace page_host
