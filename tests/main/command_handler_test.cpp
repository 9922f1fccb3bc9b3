#include "main/command_handler.h"

#include <gtest/gtest.h>

#include <string>

#include "main/wire_records.h"

namespace twinpane {
namespace {

using Json = nlohmann::ordered_json;

InitialSetup full_record() {
  return {"Python", "a = 1\n", "a = 2\n", std::nullopt, diff::run_diff_line("a = 1\n", "a = 2\n")};
}

TEST(GetStartupData, AnswersNullUntilTheRecordIsStored) {
  const StartupRecordHolder holder;
  const CommandAnswer answer = handle_command("get_startup_data", Json::object(), holder);
  EXPECT_TRUE(answer.ok);
  EXPECT_TRUE(answer.value.is_null());
}

TEST(GetStartupData, ProcessHolderIsEmptyUntilStartupStoresIt) {
  const CommandAnswer answer = handle_command("get_startup_data", Json::object());
  EXPECT_TRUE(answer.ok);
  EXPECT_TRUE(answer.value.is_null());
}

TEST(GetStartupData, AnswersTheStoredRecordToEveryCall) {
  StartupRecordHolder holder;
  holder.set(full_record());
  const CommandAnswer first = handle_command("get_startup_data", Json{{"ignored", 1}}, holder);
  const CommandAnswer second = handle_command("get_startup_data", Json::object(), holder);
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.value, second.value);
  EXPECT_EQ(first.value.dump(),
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
  EXPECT_EQ(handle_command("get_startup_data", Json::object(), holder).value.dump(),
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
  const CommandAnswer answer = handle_command("diff_line", Json{{"src", ""}, {"toDiff", ""}});
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.value.dump(),
            R"({"source_segments":[],"source_first_diff_line":18446744073709551615,)"
            R"("other_segments":[],"other_first_diff_line":18446744073709551615,)"
            R"("timed_out":false})");
}

TEST(DiffLine, PassesSourceFirstAndIgnoresExtraKeys) {
  const CommandAnswer answer =
      handle_command("diff_line", Json{{"extra", true}, {"toDiff", "a\nb\n"}, {"src", ""}});
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, Json(diff::run_diff_line("", "a\nb\n")));
  EXPECT_EQ(answer.value["other_first_diff_line"], 0);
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
    const CommandAnswer answer = handle_command("diff_line", c.args);
    EXPECT_FALSE(answer.ok) << c.args.dump();
    EXPECT_EQ(answer.value, Json(c.error)) << c.args.dump();
  }
}

TEST(Warn, WritesTheMessageAndOneLineFeed) {
  for (const std::string message : {"careful: ünïcode", ""}) {
    ::testing::internal::CaptureStderr();
    const CommandAnswer answer = handle_command("warn", Json{{"msg", message}});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), message + "\n");
    EXPECT_TRUE(answer.ok);
    EXPECT_TRUE(answer.value.is_null());
  }
  const CommandAnswer missing = handle_command("warn", Json::object());
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value,
            "invalid args `msg` for command `warn`: command warn missing required key msg");
}

TEST(UnknownCommand, IsNotFoundWhateverItsCase) {
  for (const std::string name : {"Diff_line", "WARN", "", "get_startup_data "}) {
    const CommandAnswer answer = handle_command(name, Json::object());
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, Json("command " + name + " not found"));
  }
}

TEST(WireRecords, DirectWriterMatchesTheJsonValue) {
  diff::DiffResponse response = diff::run_diff_line("a\nb c\n\U0001F600\n", "a\nb d\nx");
  response.timed_out = true;
  std::string direct;
  append_json(direct, response);
  EXPECT_EQ(direct, Json(response).dump());
  direct.clear();
  append_json(direct, diff::DiffResponse{});
  EXPECT_EQ(direct, Json(diff::DiffResponse{}).dump());
}

TEST(GetFileNames, AnswersBothPathsAsGivenOrNullWithoutFiles) {
  FileNamesHolder holder;
  const CommandAnswer before = get_file_names(holder);
  EXPECT_TRUE(before.ok);
  EXPECT_TRUE(before.value.is_null());
  holder.set({"old/a b.py", "/dev/fd/63"});
  const CommandAnswer after = get_file_names(holder);
  ASSERT_TRUE(after.ok);
  EXPECT_EQ(after.value.dump(), R"({"source_path":"old/a b.py","other_path":"/dev/fd/63"})");
  // Through the handler it reads the process's names, which this test process never stores.
  EXPECT_TRUE(handle_command("get_file_names", Json{{"ignored", 1}}).value.is_null());
  EXPECT_EQ(handle_command("get_File_names", Json::object()).value,
            Json("command get_File_names not found"));
}

TEST(WindowTitle, NamesBothFilesByTheirBaseNames) {
  struct Case {
    std::string source;
    std::string other;
    std::string title;
  };
  const std::vector<Case> cases{
      {"a.py", "b.py", "a.py \u2194 b.py \u2014 twinpane"},
      {"/home/x/old/app.py", "new/app.py", "app.py \u2194 app.py \u2014 twinpane"},
      {"/dev/fd/63", "dir/", "63 \u2194 dir \u2014 twinpane"},
      {"/", "-", "/ \u2194 - \u2014 twinpane"},
  };
  for (const Case& c : cases) {
    const FileNames names{c.source, c.other};
    EXPECT_EQ(window_title(&names, "twinpane"), c.title) << c.source << " " << c.other;
  }
  EXPECT_EQ(window_title(nullptr, "twinpane"), "twinpane");
}

}  // namespace
}  // namespace twinpane
