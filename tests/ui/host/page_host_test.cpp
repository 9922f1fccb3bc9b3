#include "page_host.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace page_host {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t PORT = 43210;
constexpr const char* HOST = "127.0.0.1:43210";

void write(const fs::path& file, std::string_view content) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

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
  }
  void TearDown() override { fs::remove_all(root_); }

  PageHost host() {
    return PageHost(page_, "t0ken", PORT,
                    [this](std::string_view name, const nlohmann::ordered_json& args) {
                      calls_.emplace_back(std::string(name), args);
                      if (name == "fail") return CommandReply::error("it failed");
                      return CommandReply::json(nlohmann::ordered_json{{"echo", args}}.dump());
                    });
  }

  static HttpRequest request(std::string method, std::string target, std::string host = HOST) {
    HttpRequest request{std::move(method), std::move(target), "HTTP/1.1", {}, {}};
    if (!host.empty()) request.headers["host"] = std::move(host);
    return request;
  }

  static HttpRequest command(std::string body, std::string token = "t0ken") {
    HttpRequest call = request("POST", "/command");
    call.headers["content-type"] = "application/json";
    if (!token.empty()) call.headers["x-twinpane-token"] = std::move(token);
    call.body = std::move(body);
    return call;
  }

  fs::path root_;
  fs::path page_;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> calls_;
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
  EXPECT_EQ(page_host.respond(request("GET", "/index.html")).status, 200);
  for (const char* wrong : {"", "localhost:43210", "127.0.0.1", "127.0.0.1:43211",
                            "attacker.example:43210", "127.0.0.1:43210.attacker.example"}) {
    EXPECT_EQ(page_host.respond(request("GET", "/index.html", wrong)).status, 421) << wrong;
    HttpRequest call = command(R"({"command":"diff_line"})");
    call.headers["host"] = wrong;
    EXPECT_EQ(page_host.respond(call).status, 421) << wrong;
  }
  EXPECT_TRUE(calls_.empty());
}

TEST_F(PageHostTest, ServesFilesWithTheirContentTypes) {
  PageHost page_host = host();
  HttpResponse page = page_host.respond(request("GET", "/index.html?token=t0ken"));
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  EXPECT_EQ(page.body, "<!doctype html>");
  EXPECT_EQ(page_host.respond(request("GET", "/assets/index-abc.js")).content_type,
            "text/javascript; charset=utf-8");
  EXPECT_EQ(page_host.respond(request("GET", "/assets/index-abc.css")).content_type,
            "text/css; charset=utf-8");
  EXPECT_EQ(content_type_for("icon.SVG"), "image/svg+xml");
  EXPECT_EQ(content_type_for("data.bin"), "application/octet-stream");
  EXPECT_EQ(page_host.respond(request("GET", "/other.html")).status, 404);
  EXPECT_EQ(page_host.respond(request("POST", "/index.html")).status, 405);
  EXPECT_EQ(page_host.respond(request("GET", "/command")).status, 405);
}

TEST_F(PageHostTest, CommandCallsNeedTheRunsToken) {
  PageHost page_host = host();
  EXPECT_EQ(page_host.respond(command(R"({"command":"x"})", "")).status, 403);
  EXPECT_EQ(page_host.respond(command(R"({"command":"x"})", "t0kem")).status, 403);
  EXPECT_EQ(page_host.respond(command(R"({"command":"x"})", "t0ken-and-more")).status, 403);
  EXPECT_TRUE(calls_.empty());
}

TEST_F(PageHostTest, PassesCommandsToTheHandlerAndWrapsItsAnswer) {
  PageHost page_host = host();
  HttpResponse ok =
      page_host.respond(command(R"({"command":"diff_line","args":{"src":"a","toDiff":"b"}})"));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.content_type, "application/json");
  EXPECT_EQ(ok.body, R"({"ok":true,"value":{"echo":{"src":"a","toDiff":"b"}}})");
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].first, "diff_line");

  EXPECT_EQ(page_host.respond(command(R"({"command":"fail"})")).body,
            R"({"ok":false,"error":"it failed"})");
  // A call without arguments hands the handler an empty object.
  EXPECT_EQ(calls_.back().second, nlohmann::ordered_json::object());
}

TEST_F(PageHostTest, RefusesMalformedCommandCalls) {
  PageHost page_host = host();
  for (const char* body : {"", "not json", "[]", R"({"args":{}})", R"({"command":7})"}) {
    EXPECT_EQ(page_host.respond(command(body)).status, 400) << body;
  }
  HttpRequest form = command(R"({"command":"x"})");
  form.headers["content-type"] = "application/x-www-form-urlencoded";
  EXPECT_EQ(page_host.respond(form).status, 415);
  EXPECT_TRUE(calls_.empty());
}

TEST_F(PageHostTest, RebuildsTextsSentAsChangesOfEarlierOnes) {
  PageHost page_host = host();
  // "é" is two bytes and one UTF-16 unit, the emoji four bytes and two units.
  HttpResponse first = page_host.respond(command(
      R"({"command":"diff_line","args":{"n":1},"texts":{"src":{"text":"aé😀b\nsame end"}}})"));
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.body, R"({"ok":true,"value":{"echo":{"n":1,"src":"aé😀b\nsame end"}},)"
                        R"("texts":{"src":1}})");
  // Keep "aé😀" (4 units) and "\nsame end" (9 units), put "X" between them.
  HttpResponse second = page_host.respond(command(
      R"({"command":"diff_line","texts":{"src":{"base":1,"head":4,"tail":9,"middle":"X"}}})"));
  ASSERT_EQ(second.status, 200);
  EXPECT_EQ(calls_.back().second["src"], "aé😀X\nsame end");
  EXPECT_EQ(nlohmann::json::parse(second.body)["texts"]["src"], 2);
  // A change of a change, keeping nothing at one end.
  page_host.respond(command(
      R"({"command":"diff_line","texts":{"src":{"base":2,"head":0,"tail":4,"middle":"new"}}})"));
  EXPECT_EQ(calls_.back().second["src"], "new end");
}

TEST_F(PageHostTest, AsksForTheWholeTextWhenItNoLongerHoldsTheBase) {
  PageHost page_host = host();
  const std::string delta =
      R"({"command":"diff_line","texts":{"src":{"base":1,"head":0,"tail":0,"middle":""}}})";
  EXPECT_EQ(page_host.respond(command(delta)).status, 409);
  page_host.respond(command(R"({"command":"x","texts":{"src":{"text":"first"}}})"));
  for (std::size_t i = 0; i < PageHost::KEPT_TEXTS; ++i) {
    page_host.respond(command(R"({"command":"x","texts":{"src":{"text":"later"}}})"));
  }
  HttpResponse forgotten = page_host.respond(command(delta));
  EXPECT_EQ(forgotten.status, 409);
  EXPECT_EQ(forgotten.body, R"({"ok":false,"resend":true})");
  EXPECT_EQ(calls_.size(), PageHost::KEPT_TEXTS + 1);
}

TEST_F(PageHostTest, RefusesChangesThatDoNotFitTheirBase) {
  PageHost page_host = host();
  page_host.respond(command(R"({"command":"x","texts":{"src":{"text":"a😀b"}}})"));
  const std::size_t calls_before = calls_.size();
  for (const char* texts : {
           R"({"src":{"base":1,"head":2,"tail":0,"middle":""}})",  // inside the emoji
           R"({"src":{"base":1,"head":0,"tail":2,"middle":""}})",  // inside it from the end
           R"({"src":{"base":1,"head":3,"tail":2,"middle":""}})",  // head and tail overlap
           R"({"src":{"base":1,"head":5,"tail":0,"middle":""}})",  // past the end
           R"({"src":{"base":1,"head":-1,"tail":0,"middle":""}})",
           R"({"src":{"base":1,"head":0,"tail":0}})",
           R"({"src":{"text":7}})",
           R"({"src":"bare string"})",
           R"([])",
       }) {
    std::string body = std::string(R"({"command":"x","texts":)") + texts + "}";
    EXPECT_EQ(page_host.respond(command(body)).status, 400) << texts;
  }
  // A name sent both as an argument and as a text is ambiguous.
  EXPECT_EQ(page_host
                .respond(command(R"({"command":"x","args":{"src":"a"},)"
                                 R"("texts":{"src":{"text":"b"}}})"))
                .status,
            400);
  EXPECT_EQ(calls_.size(), calls_before);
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
