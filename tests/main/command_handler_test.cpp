#include "main/command_handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "diff/answer_delta.h"
#include "diff/diff_request.h"
#include "diff/whitespace.h"

#include "main/wire_records.h"
#include "shell/command_worker.h"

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
            R"("other_first_diff_line":0,"timed_out":false,"simplified":false}})");
}

TEST(GetStartupData, EmptyRecordHasEveryKeyNull) {
  StartupRecordHolder holder;
  holder.set(InitialSetup{});
  EXPECT_EQ(handle_command("get_startup_data", Json::object(), holder).text,
            R"({"source_language":null,"source_input":null,"other_input":null,)"
            R"("other_language":null,"initial_diff":null})");
}

// While start-up has said the record is coming, the page's first calls wait for it instead of
// answering null: the window starts while the files are read.
TEST(GetStartupData, AnExpectedRecordIsWaitedFor) {
  StartupRecordHolder holder;
  holder.expect();
  std::thread store([&holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    holder.set(full_record());
  });
  const CommandReply screen = handle_command("get_start_screen", Json{{"lines", 10}}, holder);
  const CommandReply record = handle_command("get_startup_data", Json::object(), holder);
  store.join();
  EXPECT_NE(screen, CommandReply::json("null"));
  EXPECT_TRUE(record.text.starts_with(R"({"source_language":"Python","source_input":)"))
      << record.text;
}

// `count` numbered lines ("line 0\n", ...), the last without its line feed unless `final_feed`.
std::string numbered_lines(size_t count, bool final_feed, const std::string& end = "\n") {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += "line " + std::to_string(i) + end;
  if (!final_feed && !text.empty()) text.resize(text.size() - end.size());
  return text;
}

// A record of two texts whose first differences are at the given lines.
InitialSetup record_of(std::string source, std::string other) {
  InitialSetup record;
  record.source_language = "Text";
  record.initial_diff = diff::run_diff_line(source, other);
  record.source_input = std::move(source);
  record.other_input = std::move(other);
  return record;
}

Json answer_of(const CommandReply& reply) {
  EXPECT_TRUE(reply.ok) << reply.text;
  return Json::parse(reply.text);
}

// The first screen carries a stretch of each text around its first difference, a third of the
// stretch before it, held inside the text; a text no longer than the stretch, or with a lone
// carriage return (a line break to the editor, not to the line count), comes whole in the record
// instead. The stretches put together from get_start_lines give back each text exactly.
TEST(GetStartScreen, CarriesTheLinesAroundEachFirstDifference) {
  struct Row {
    std::string name;
    std::string source;
    size_t changed_line;  // of the other side; npos for none
    size_t lines;
    std::optional<size_t> from;  // none: the text comes whole
  };
  const std::string ten_thousand = numbered_lines(10000, true);
  const std::vector<Row> rows = {
      {"short text", numbered_lines(50, true), 20, 100, std::nullopt},
      {"change in the middle", ten_thousand, 5000, 300, 4900},
      {"change near the top", ten_thousand, 10, 300, 0},
      {"change near the end", ten_thousand, 9990, 300, 10001 - 300},
      {"no final line feed", numbered_lines(10000, false), 5000, 300, 4900},
      {"CRLF", numbered_lines(10000, true, "\r\n"), 5000, 300, 4900},
      {"a lone CR", ten_thousand + "x\ry", 5000, 300, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string other = row.source;
    const std::string needle = "line " + std::to_string(row.changed_line);
    other.replace(other.find(needle), needle.size(), "LINE " + std::to_string(row.changed_line));
    StartupRecordHolder holder;
    holder.set(record_of(row.source, other));
    const Json screen =
        answer_of(handle_command("get_start_screen", Json{{"lines", row.lines}}, holder));
    EXPECT_EQ(screen["source_language"], "Text");
    EXPECT_EQ(screen["initial_diff"]["other_first_diff_line"], row.changed_line);
    for (const auto& [side, text] : {std::pair{"source", row.source}, std::pair{"other", other}}) {
      SCOPED_TRACE(side);
      const Json& part = screen[side];
      EXPECT_EQ(part["lines"], std::count(text.begin(), text.end(), '\n') + 1);
      if (!row.from) {
        EXPECT_TRUE(part["text"].is_null());
        continue;
      }
      ASSERT_EQ(part["from"], *row.from);
      const size_t total = part["lines"];
      const size_t to = std::min(*row.from + row.lines, total);
      const auto lines = [&](size_t from, size_t to) {
        return answer_of(handle_command("get_start_lines",
                                        Json{{"side", side}, {"from", from}, {"to", to}}, holder))
            .get<std::string>();
      };
      EXPECT_EQ(part["text"], lines(*row.from, to));
      EXPECT_EQ(lines(0, *row.from) + part["text"].get<std::string>() + lines(to, total + 5), text);
      EXPECT_EQ(lines(total, total + 1), "");
    }
  }
}

TEST(GetStartLines, ArgumentErrorsNameTheArgument) {
  StartupRecordHolder holder;
  holder.set(full_record());
  const std::vector<std::pair<Json, std::string>> rows = {
      {Json{{"side", "left"}, {"from", 0}, {"to", 1}}, "side"},
      {Json{{"side", "source"}, {"from", -1}, {"to", 1}}, "from"},
      {Json{{"side", "source"}, {"from", 2}, {"to", 1}}, "to"},
      {Json{{"side", "source"}, {"from", 0}, {"to", "all"}}, "to"},
  };
  for (const auto& [args, name] : rows) {
    const CommandReply reply = handle_command("get_start_lines", args, holder);
    EXPECT_FALSE(reply.ok) << args.dump();
    EXPECT_NE(reply.text.find("`" + name + "`"), std::string::npos) << reply.text;
  }
  EXPECT_FALSE(handle_command("get_start_screen", Json{{"lines", 0}}, holder).ok);
}

// Two folders give no file, only the folders, as the page's file list reads them.
TEST(GetStartupData, FoldersRecordHasOnlyTheFolders) {
  StartupRecordHolder holder;
  InitialSetup record;
  record.folders = ComparedFolders{"/a/old", "/b/n\"e\"w"};
  holder.set(std::move(record));
  EXPECT_EQ(handle_command("get_startup_data", Json::object(), holder).text,
            R"({"source_language":null,"source_input":null,"other_input":null,)"
            R"("other_language":null,"initial_diff":null,)"
            R"("folders":{"source":"/a/old","other":"/b/n\"e\"w"}})");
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
                         R"("timed_out":false,"simplified":false})");
}

TEST(DiffLine, PassesSourceFirstAndIgnoresExtraKeys) {
  const CommandReply answer =
      handle_command("diff_line", Json{{"extra", true}, {"toDiff", "a\nb\n"}, {"src", ""}});
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.text, json_of(diff::run_diff_line("", "a\nb\n")));
  EXPECT_EQ(Json::parse(answer.text)["other_first_diff_line"], 0);
}

TEST(UnifiedPatch, AnswersThePatchAsAStringUnderTheGivenNames) {
  struct Case {
    Json args;
    std::string patch;
  };
  const std::vector<Case> cases = {
      {Json{{"src", "a\r\n"}, {"toDiff", "b\r\n"}, {"sourceName", "x.py"}, {"otherName", "y.py"}},
       "--- a/x.py\n+++ b/y.py\n@@ -1 +1 @@\n-a\r\n+b\r\n"},
      {Json{{"src", ""}, {"toDiff", "b"}},
       "--- a/untitled\n+++ b/untitled\n@@ -0,0 +1 @@\n+b\n\\ No newline at end of file\n"},
      {Json{{"src", "same"}, {"toDiff", "same"}, {"sourceName", "x.py"}}, ""},
  };
  for (const Case& c : cases) {
    const CommandReply answer = handle_command("unified_patch", c.args);
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(Json::parse(answer.text), Json(c.patch)) << c.args.dump();
  }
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

TEST(DiffLine, WhitespaceArgumentPicksTheChoice) {
  // Line 0 differs only at its end, line 1 only inside, line 2 really.
  const std::string source = "x = 1;  \r\nf(a,b);\nlet v = 1;\n";
  const std::string other = "x = 1;\nf(a, b);\nlet v = 2;\n";
  struct Case {
    std::optional<std::string> whitespace;
    diff::Whitespace choice;
    std::vector<uint64_t> changed_lines;  // the first segment's line of each, source side
  };
  const std::vector<Case> cases{{std::nullopt, diff::Whitespace::Exact, {0, 1, 2}},
                                {"exact", diff::Whitespace::Exact, {0, 1, 2}},
                                {"eol", diff::Whitespace::AtLineEnd, {1, 2}},
                                {"all", diff::Whitespace::All, {2}}};
  for (const Case& c : cases) {
    Json args{{"src", source}, {"toDiff", other}};
    if (c.whitespace) args["whitespace"] = *c.whitespace;
    const CommandReply answer = handle_command("diff_line", args);
    ASSERT_TRUE(answer.ok) << answer.text;
    diff::DiffBudgets budgets;
    budgets.whitespace = c.choice;
    diff::DiffResponse expected = diff::run_diff_line(source, other, budgets);
    std::vector<uint64_t> lines;
    for (const diff::DiffSegment& s : expected.source_segments) {
      if (lines.empty() || lines.back() != s.line_number) lines.push_back(s.line_number);
    }
    EXPECT_EQ(lines, c.changed_lines) << args.dump();
    // The segments and first lines; `timed_out` depends on the machine's speed.
    const Json got = Json::parse(answer.text);
    const Json want = Json::parse(json_of(expected));
    for (const char* key : {"source_segments", "source_first_diff_line", "other_segments",
                            "other_first_diff_line", "simplified"}) {
      EXPECT_EQ(got[key], want[key]) << key << " " << args.dump();
    }
  }
  for (const char* bad : {"", "EOL", "none", "all "}) {
    EXPECT_EQ(handle_command("diff_line", Json{{"src", "a"}, {"toDiff", "b"}, {"whitespace", bad}}),
              CommandReply::error("invalid args `whitespace` for command `diff_line`: unknown "
                                  "whitespace choice `" +
                                  std::string(bad) + "`; the choices are exact, eol, all"));
  }
}

// One table's numbered answers: whole when the caller holds none, after a whitespace switch and
// after equal texts (the kept diff then keeps the texts before them); otherwise what changed
// since the previous answer, which applied to it gives the whole answer. A call without `held`
// gets today's record, and the answer after it is whole again.
TEST(DiffLine, NumberedAnswersAreWholeOrWhatChangedSinceThePreviousOne) {
  const std::vector<shell::Command> table = core_commands();
  struct Step {
    const char* name;
    std::string source;
    std::string other;
    std::optional<uint64_t> held;
    const char* whitespace;
    bool delta;
  };
  const std::string source = "a\nb\nc\nd\n";
  const std::vector<Step> steps{
      {"first", source, "a\nB\nc\nd\n", 0, "exact", false},
      {"typing", source, "a\nBx\nc\nd\n", 1, "exact", true},
      {"a line added", source, "a\nBx\nc\nnew\nd\n", 2, "exact", true},
      {"whitespace switch", source, "a\nBx\nc\nnew\nd\n", 3, "all", false},
      {"typing again", source, "a\nBx\nc \nnew\nd\n", 4, "all", true},
      {"equal texts", source, source, 5, "all", false},
      {"after equal texts", source, "a\nb\nc\nd\ne\n", 6, "all", false},
      {"held none", source, "a\nb\nc\nD\ne\n", 0, "all", false},
      {"without held", source, "a\nb\nC\nD\ne\n", std::nullopt, "all", false},
      {"after a call without held", source, "a\nb\nC\nD\nE\n", 9, "all", false},
      {"typing at last", source, "a\nb\nC\nD\nEx\n", 10, "all", true},
  };
  diff::DiffResponse previous;
  uint64_t number = 0;
  // A call superseded while it ran: its answer is thrown away, and the next is based on the
  // answer before it.
  std::atomic<bool> superseded{true};
  for (const Step& step : steps) {
    Json args{{"src", step.source}, {"toDiff", step.other}, {"whitespace", step.whitespace}};
    if (step.held) args["held"] = *step.held;
    if (step.delta) {
      Json thrown = args;
      thrown["toDiff"] = step.other + "thrown away\n";
      ASSERT_TRUE(shell::run_command(table, "diff_line", thrown, &superseded).ok);
    }
    const CommandReply reply = shell::run_command(table, "diff_line", args, nullptr);
    ASSERT_TRUE(reply.ok) << step.name << ": " << reply.text;
    diff::DiffBudgets budgets;
    budgets.whitespace = *diff::whitespace_from_name(step.whitespace);
    diff::DiffResponse expected = diff::run_diff_line(step.source, step.other, budgets);
    Json got = Json::parse(reply.text);
    if (!step.held) {
      EXPECT_EQ(reply.text, json_of(expected)) << step.name;
      previous = expected;
      continue;
    }
    ++number;
    EXPECT_EQ(got["answer"], number) << step.name;
    EXPECT_EQ(got.contains("base"), step.delta) << step.name;
    if (step.delta) {
      EXPECT_EQ(got["base"], number - 1) << step.name;
      diff::AnswerDelta delta;
      for (const auto& [key, stretches] : {std::pair{"source_changes", &delta.source_changes},
                                           std::pair{"other_changes", &delta.other_changes}}) {
        for (const Json& change : got[key]) {
          diff::LineStretch stretch{change["from"], change["to"], change["lines"], {}};
          for (const Json& s : change["segments"]) {
            stretch.segments.push_back(
                {s["line_number"], s["index_start"], s["index_end"], s["emphasis"]});
          }
          stretches->push_back(stretch);
        }
      }
      delta.source_first_diff_line = got["source_first_diff_line"];
      delta.other_first_diff_line = got["other_first_diff_line"];
      delta.simplified = got["simplified"];
      diff::DiffResponse applied = diff::apply_answer_delta(previous, delta);
      applied.timed_out = expected.timed_out = false;
      EXPECT_EQ(applied, expected) << step.name;
    } else {
      got.erase("answer");
      got["timed_out"] = expected.timed_out;
      EXPECT_EQ(got.dump(), json_of(expected)) << step.name;
    }
    previous = expected;
  }
  EXPECT_EQ(shell::run_command(table, "diff_line",
                               Json{{"src", "a"}, {"toDiff", "b"}, {"held", "1"}}, nullptr),
            CommandReply::error(
                "invalid args `held` for command `diff_line`: an answer's number (0 for none)"));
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
  response.simplified = true;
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
    json["simplified"] = r.simplified;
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

// The handler behind the shell's command thread, as the window runs it: overlapping edits of a
// pair whose diff takes a while, each superseding the one before. Every call is answered in
// call order, the older ones with the real diff or the superseded error, the newest with the
// diff of the final texts.
TEST(DiffLine, OverlappingEditsOnTheCommandThreadEndWithTheLastTextsDiff) {
  std::string source;
  for (int i = 0; i < 20000; ++i) source += "line " + std::to_string(i) + "\n";
  std::mutex mutex;
  std::condition_variable woken;
  int wakes = 0;
  const std::vector<shell::Command> commands = core_commands();
  const shell::Command* diff_line = shell::find_command(commands, "diff_line");
  ASSERT_NE(diff_line, nullptr);
  EXPECT_TRUE(diff_line->decl.newest_wins);
  EXPECT_FALSE(shell::find_command(commands, "get_startup_data")->decl.newest_wins);
  shell::CommandWorker worker([&] {
    std::lock_guard lock(mutex);
    ++wakes;
    woken.notify_all();
  });
  std::vector<std::pair<int, CommandReply>> answers;
  std::string other = source;
  for (int edit = 0; edit < 8; ++edit) {
    other.insert(other.begin() + static_cast<std::ptrdiff_t>(other.size() / 2), 'x');
    shell::CallArgs call{Json{{"src", source}, {"toDiff", other}}, {}};
    worker.submit(diff_line, diff_line->prepare(call),
                  [&answers, edit](CommandReply reply) { answers.emplace_back(edit, reply); });
  }
  int seen = 0;
  while (answers.size() < 8) {
    std::unique_lock lock(mutex);
    woken.wait(lock, [&] { return wakes > seen; });
    seen = wakes;
    lock.unlock();
    worker.deliver_ready();
  }
  for (int edit = 0; edit < 8; ++edit) {
    EXPECT_EQ(answers[edit].first, edit);
    if (edit < 7) {
      EXPECT_TRUE(answers[edit].second.ok ||
                  answers[edit].second ==
                      CommandReply::error(std::string(shell::SUPERSEDED_MESSAGE)));
    }
  }
  // The segments, not the whole answer: `timed_out` depends on the machine's speed.
  ASSERT_TRUE(answers[7].second.ok) << answers[7].second.text;
  const Json last = Json::parse(answers[7].second.text);
  const Json expected = Json::parse(json_of(diff::run_diff_line(source, other)));
  EXPECT_EQ(last["source_segments"], expected["source_segments"]);
  EXPECT_EQ(last["other_segments"], expected["other_segments"]);
  EXPECT_FALSE(last["other_segments"].empty());
}

TEST(GetFileNames, AnswersBothPathsAsGivenOrNullWithoutFiles) {
  FileNamesHolder holder;
  EXPECT_EQ(get_file_names(holder), CommandReply::json("null"));
  holder.set({"old/a b.py", "/dev/fd/63"});
  EXPECT_EQ(get_file_names(holder),
            CommandReply::json(R"({"source_path":"old/a b.py","other_path":"/dev/fd/63"})"));
  // A path that is not UTF-8 still gives an answer the page can parse.
  FileNamesHolder latin1;
  latin1.set({"caf\xe9.txt", "b"});
  const CommandReply odd = get_file_names(latin1);
  ASSERT_TRUE(odd.ok);
  EXPECT_EQ(Json::parse(odd.text)["source_path"], "caf\xef\xbf\xbd.txt");
  // Through the handler it reads the process's names, which this test process never stores.
  EXPECT_EQ(handle_command("get_file_names", Json{{"ignored", 1}}), CommandReply::json("null"));
  EXPECT_EQ(handle_command("get_File_names", Json::object()),
            CommandReply::error("command get_File_names not found"));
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
