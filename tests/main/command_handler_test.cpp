#include "main/command_handler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "diff/diff_request.h"

#include "main/wire_records.h"

namespace twinpane {
namespace {

using Json = nlohmann::ordered_json;
using shell::CommandReply;

std::string json_of(const diff::DiffResponse& response) {
  std::string text;
  append_json(text, response);
  return text;
}

InitialSetup full_record() {
  return {"Python", "a = 1\n", "a = 2\n", std::nullopt, diff::run_diff_line("a = 1\n", "a = 2\n")};
}

TEST(GetStartupData, AnswersNullUntilTheRecordIsStored) {
  const StartupRecordHolder holder;
  EXPECT_EQ(handle_command("get_startup_data", Json::object(), holder), CommandReply::json("null"));
}

TEST(GetStartupData, ProcessHolderIsEmptyUntilStartupStoresIt) {
  EXPECT_EQ(handle_command("get_startup_data", Json::object()), CommandReply::json("null"));
}

TEST(GetStartupData, AnswersTheStoredRecordToEveryCall) {
  StartupRecordHolder holder;
  holder.set(full_record());
  const CommandReply first = handle_command("get_startup_data", Json{{"ignored", 1}}, holder);
  const CommandReply second = handle_command("get_startup_data", Json::object(), holder);
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.text,
            R"({"source_language":"Python","source_input":"a = 1\n","other_input":"a = 2\n",)"
            R"("other_language":null,"initial_diff":{"source_segments":[)"
            R"({"line_number":0,"index_start":0,"index_end":4,"emphasis":false},)"
            R"({"line_number":0,"index_start":4,"index_end":5,"emphasis":true},)"
            R"({"line_number":0,"index_start":5,"index_end":6,"emphasis":false}],)"
            R"("source_first_diff_line":0,"other_segments":[)"
            R"({"line_number":0,"index_start":0,"index_end":4,"emphasis":false},)"
            R"({"line_number":0,"index_start":4,"index_end":5,"emphasis":true},)"
            R"({"line_number":0,"index_start":5,"index_end":6,"emphasis":false}],)"
            R"("other_first_diff_line":0,"timed_out":false}})");
}

TEST(GetStartupData, EmptyRecordHasEveryKeyNull) {
  StartupRecordHolder holder;
  holder.set(InitialSetup{});
  EXPECT_EQ(handle_command("get_startup_data", Json::object(), holder).text,
            R"({"source_language":null,"source_input":null,"other_input":null,)"
            R"("other_language":null,"initial_diff":null})");
}

TEST(StartupRecordHolderDeathTest, SecondStoreEndsTheProcess) {
  EXPECT_DEATH(
      {
        StartupRecordHolder holder;
        holder.set(InitialSetup{});
        holder.set(InitialSetup{});
      },
      "Unexpected error");
}

TEST(DiffLine, EmptyTextsGiveEmptyListsWithFullFirstLineValues) {
  const CommandReply answer = handle_command("diff_line", Json{{"src", ""}, {"toDiff", ""}});
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.text, R"({"source_segments":[],"source_first_diff_line":18446744073709551615,)"
                         R"("other_segments":[],"other_first_diff_line":18446744073709551615,)"
                         R"("timed_out":false})");
}

TEST(DiffLine, PassesSourceFirstAndIgnoresExtraKeys) {
  const CommandReply answer =
      handle_command("diff_line", Json{{"extra", true}, {"toDiff", "a\nb\n"}, {"src", ""}});
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.text, json_of(diff::run_diff_line("", "a\nb\n")));
  EXPECT_EQ(Json::parse(answer.text)["other_first_diff_line"], 0);
}

TEST(DiffLine, ArgumentErrorsNameTheFirstFailingArgument) {
  struct Case {
    Json args;
    std::string error;
  };
  const std::string type_reason = [] {
    try {
      (void)Json(5).get<std::string>();
    } catch (const Json::exception& e) {
      return std::string(e.what());
    }
    return std::string();
  }();
  const std::vector<Case> cases{
      {Json{{"src", "a"}},
       "invalid args `toDiff` for command `diff_line`: command diff_line missing required key "
       "toDiff"},
      {Json{{"toDiff", "a"}},
       "invalid args `src` for command `diff_line`: command diff_line missing required key src"},
      {Json::object(),
       "invalid args `src` for command `diff_line`: command diff_line missing required key src"},
      {Json{{"src", 5}}, "invalid args `src` for command `diff_line`: " + type_reason},
      {Json{{"src", 5}, {"toDiff", "a"}},
       "invalid args `src` for command `diff_line`: " + type_reason},
      {Json{{"src", "a"}, {"toDiff", nullptr}},
       "invalid args `toDiff` for command `diff_line`: [json.exception.type_error.302] type must "
       "be string, but is null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(handle_command("diff_line", c.args), CommandReply::error(c.error)) << c.args.dump();
  }
}

TEST(Warn, WritesTheMessageAndOneLineFeed) {
  for (const std::string message : {"careful: ünïcode", ""}) {
    ::testing::internal::CaptureStderr();
    const CommandReply answer = handle_command("warn", Json{{"msg", message}});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), message + "\n");
    EXPECT_EQ(answer, CommandReply::json("null"));
  }
  EXPECT_EQ(handle_command("warn", Json::object()),
            CommandReply::error(
                "invalid args `msg` for command `warn`: command warn missing required key msg"));
}

TEST(UnknownCommand, IsNotFoundWhateverItsCase) {
  for (const std::string name : {"Diff_line", "WARN", "", "get_startup_data "}) {
    EXPECT_EQ(handle_command(name, Json::object()),
              CommandReply::error("command " + name + " not found"));
  }
}

// The writer against the JSON library's own writing of the same values: keys in their order,
// every number in full, every string escaped as JSON requires.
TEST(WireRecords, WriterMatchesTheJsonLibrary) {
  diff::DiffResponse response = diff::run_diff_line("a\nb c\n\U0001F600\n", "a\nb d\nx");
  response.timed_out = true;
  const auto response_json = [](const diff::DiffResponse& r) {
    Json json = Json::object();
    for (const auto& [key, segments] : {std::pair{"source_segments", &r.source_segments},
                                        {"other_segments", &r.other_segments}}) {
      Json list = Json::array();
      for (const diff::DiffSegment& s : *segments) {
        list.push_back(Json{{"line_number", s.line_number},
                            {"index_start", s.index_start},
                            {"index_end", s.index_end},
                            {"emphasis", s.emphasis}});
      }
      json[key] = list;
      json[key == std::string("source_segments") ? "source_first_diff_line"
                                                 : "other_first_diff_line"] =
          key == std::string("source_segments") ? r.source_first_diff_line
                                                : r.other_first_diff_line;
    }
    json["timed_out"] = r.timed_out;
    return json;
  };
  for (const diff::DiffResponse& r : {response, diff::DiffResponse{}}) {
    EXPECT_EQ(json_of(r), response_json(r).dump());
  }

  // Every control character, quotes, backslashes, NUL, and text beyond ASCII.
  std::string awkward = "q\"b\\s/ é 😀 \x7f";
  for (char c = 0; c < 0x20; ++c) awkward += c;
  const InitialSetup setup{awkward, "x\ny", std::nullopt, "", std::nullopt};
  std::string text;
  append_json(text, setup);
  EXPECT_EQ(text, Json({{"source_language", awkward},
                        {"source_input", "x\ny"},
                        {"other_input", nullptr},
                        {"other_language", ""},
                        {"initial_diff", nullptr}})
                      .dump());
}

// A byte that is not part of well-formed UTF-8 must not reach the page's parser as it stands.
TEST(WireRecords, MalformedUtf8IsWrittenAsReplacementCharacters) {
  struct Case {
    std::string text;
    std::string written;
  };
  const std::vector<Case> cases{
      {"a\xff"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong '/'
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
      {"\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // cut short at the end
      {"\xF4\x90\x80\x80",
       "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},                // past U+10FFFF
      {"\xE2\x82\xAC \xF0\x9F\x98\x80", "\"\xE2\x82\xAC \xF0\x9F\x98\x80\""},  // well-formed
  };
  for (const Case& c : cases) {
    std::string text;
    append_json(text, InitialSetup{c.text, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    const std::string expected = R"({"source_language":)" + c.written +
                                 R"(,"source_input":null,"other_input":null,)"
                                 R"("other_language":null,"initial_diff":null})";
    EXPECT_EQ(text, expected);
    EXPECT_FALSE(Json::parse(text, nullptr, false).is_discarded());
  }
}

// A diff whose caller has given up on it stops at the engine's first deadline check: it neither
// searches to its deadline nor builds the segments of the coarse answer that a passed deadline
// leaves (20,000 lines each, none in common). What comes back is thrown away by the caller.
TEST(DiffLine, ASetCancelFlagStopsTheDiffAtItsFirstCheck) {
  std::string source;
  std::string other;
  for (int i = 0; i < 20000; ++i) {
    source += "old line " + std::to_string(i) + "\n";
    other += "new line " + std::to_string(i) + "\n";
  }
  std::atomic<bool> cancel{true};
  const CommandReply cancelled =
      handle_command("diff_line", Json{{"src", source}, {"toDiff", other}}, CLI_ARGS, &cancel);
  ASSERT_TRUE(cancelled.ok);
  EXPECT_EQ(Json::parse(cancelled.text)["source_segments"], Json::array());

  // With the deadline already passed too: the flag wins over what the engine does for a passed
  // deadline, which would still build every line's segment.
  diff::DiffBudgets spent;
  spent.line_budget = std::chrono::nanoseconds(0);
  spent.word_budget = std::chrono::nanoseconds(0);
  EXPECT_FALSE(diff::run_diff_line(source, other, spent).source_segments.empty());
  spent.cancel = &cancel;
  EXPECT_EQ(diff::run_diff_line(source, other, spent), diff::DiffResponse{});
}

}  // namespace
}  // namespace twinpane
