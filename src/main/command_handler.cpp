#include "main/command_handler.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "diff/diff.h"
#include "diff/kept_diff.h"
#include "diff/unified_patch.h"
#include "main/wire_records.h"
#include "shell/protocol_commands.h"

namespace twinpane {

namespace {

using Json = nlohmann::ordered_json;
using shell::CommandReply;

// The engine names its whitespace choices itself, as the page and the settings file do through
// the protocol file; the two lists must be the same, in the same order.
constexpr bool same_whitespace_names() {
  if (diff::WHITESPACE_NAMES.size() != protocol::WHITESPACE_CHOICES.size()) return false;
  for (std::size_t i = 0; i < diff::WHITESPACE_NAMES.size(); ++i) {
    if (diff::WHITESPACE_NAMES[i] != protocol::WHITESPACE_CHOICES[i]) return false;
  }
  return diff::WHITESPACE_NAMES[0] == protocol::WHITESPACE_DEFAULT;
}
static_assert(same_whitespace_names(), "the engine's whitespace names differ from protocol.json's");

std::string choices_listed() {
  std::string listed;
  for (std::string_view choice : protocol::WHITESPACE_CHOICES) {
    if (!listed.empty()) listed += ", ";
    listed += choice;
  }
  return listed;
}

template <class Record>
CommandReply record_reply(const Record& record) {
  std::string text;
  append_json(text, record);
  return CommandReply::json(std::move(text));
}

// The last answer "diff_line" sent, for the next to be sent as what changed since. It is
// `valid` while the edit from that answer's texts to the kept diff's is known: none, or
// `since`, the edits of the calls after it whose answers were thrown away.
struct SentAnswers {
  uint64_t number = 0;
  bool valid = false;
  diff::DiffResponse last;
  std::optional<std::array<diff::LineEdit, 2>> since;

  // The edit from the last answer's texts to those of the call just made.
  std::array<diff::LineEdit, 2> edits_to(const diff::KeptDiffReport& report) const {
    if (!since) return {report.edits[0], report.edits[1]};
    return {diff::followed_by((*since)[0], report.edits[0]),
            diff::followed_by((*since)[1], report.edits[1])};
  }
};

// A numbered answer: what changed since the last one, when the caller holds an answer and the
// edit from the last answer's texts is known; else the whole answer. A caller holding another
// answer than the one a change is based on asks again with held 0.
CommandReply numbered_answer(SentAnswers& sent, const diff::KeptDiff& kept,
                             diff::DiffResponse response, uint64_t held) {
  const diff::KeptDiffReport report = kept.last_report();
  const uint64_t number = ++sent.number;
  std::string text;
  if (held != 0 && sent.valid && report.edits_measured) {
    const std::array<diff::LineEdit, 2> edits = sent.edits_to(report);
    append_json(text, diff::answer_delta(sent.last, response, edits[0], edits[1]), number,
                number - 1);
  } else {
    append_json(text, response, number);
  }
  sent.last = std::move(response);
  sent.valid = report.texts_kept;
  sent.since.reset();
  return CommandReply::json(std::move(text));
}

CommandReply diff_line(diff::KeptDiff& kept, SentAnswers& sent, const protocol::DiffLine& args,
                       const std::atomic<bool>& cancel) {
  diff::DiffBudgets budgets;
  budgets.cancel = &cancel;
  if (args.whitespace) {
    const std::optional<diff::Whitespace> choice = diff::whitespace_from_name(*args.whitespace);
    if (!choice) {
      return shell::mistyped_argument(protocol::DiffLine::DECL.name, protocol::DiffLine::WHITESPACE,
                                      "unknown whitespace choice `" + *args.whitespace +
                                          "`; the choices are " + choices_listed());
    }
    budgets.whitespace = *choice;
  }
  uint64_t held = 0;
  if (args.held) {
    if (!args.held->is_number_unsigned()) {
      return shell::mistyped_argument(protocol::DiffLine::DECL.name, protocol::DiffLine::HELD,
                                      "an answer's number (0 for none)");
    }
    held = args.held->get<uint64_t>();
  }
  // A call that builds on the kept diff runs to its end even once a newer edit supersedes it:
  // it costs what its edit changed, while cancelling it would drop what is kept, and every call
  // after it would start afresh (and on a long text, be superseded in turn).
  if (kept.builds_on_kept(budgets.whitespace)) budgets.cancel = nullptr;
  diff::DiffResponse response = kept.diff(args.src.view(), args.to_diff.view(), budgets);
  if (cancel.load(std::memory_order_relaxed)) {
    // Thrown away: the next answer is based on the last one sent, through this call's edit.
    const diff::KeptDiffReport report = kept.last_report();
    if (sent.valid && report.texts_kept && report.edits_measured) {
      sent.since = sent.edits_to(report);
    } else {
      sent.valid = false;
    }
    return record_reply(response);
  }
  if (!args.held) {
    sent.valid = false;
    return record_reply(response);
  }
  return numbered_answer(sent, kept, std::move(response), held);
}

CommandReply unified_patch(const protocol::UnifiedPatch& args, const std::atomic<bool>& cancel) {
  diff::DiffBudgets budgets;
  budgets.cancel = &cancel;
  const auto name = [](const std::optional<std::string>& given) {
    return given ? std::string_view(*given) : diff::UNTITLED_NAME;
  };
  const std::string patch = diff::unified_patch(
      args.src.view(), args.to_diff.view(), name(args.source_name), name(args.other_name), budgets);
  // The texts come from the page as UTF-8 and the patch is cut from them at line feeds; the
  // names need not be, and get U+FFFD where they are not, as the file names do.
  return CommandReply::json(Json(patch).dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Where line `line` (from 0, lines cut at line feeds) of `text` starts, counting on from the
// start of line `known`, which starts at `known_at`; the text's size for a line past its last.
size_t line_start(std::string_view text, size_t line, size_t known = 0, size_t known_at = 0) {
  size_t at = known_at;
  for (size_t current = known; current < line; ++current) {
    const void* end = std::memchr(text.data() + at, '\n', text.size() - at);
    if (end == nullptr) return text.size();
    at = static_cast<size_t>(static_cast<const char*>(end) - text.data()) + 1;
  }
  return at;
}

// The editor's count of lines: one more than the line feeds.
size_t line_count(std::string_view text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

// A carriage return on its own, which the editor takes as a line break of its own.
bool has_lone_carriage_return(std::string_view text) {
  for (size_t at = text.find('\r'); at != std::string_view::npos; at = text.find('\r', at + 1)) {
    if (at + 1 == text.size() || text[at + 1] != '\n') return true;
  }
  return false;
}

// `lines` lines of the text around its first difference (a third of them before it); none when
// the text has no more, which the whole record carries at little cost, or when the lines it has
// are not the editor's.
StartLines start_excerpt(std::string_view text, uint64_t first_diff_line, size_t lines) {
  const size_t total = line_count(text);
  if (total <= lines || has_lone_carriage_return(text)) return {total, 0, std::nullopt};
  const size_t first = first_diff_line < total ? static_cast<size_t>(first_diff_line) : 0;
  const size_t from = std::min(first - std::min(first, lines / 3), total - lines);
  const size_t begin = line_start(text, from);
  const size_t end = line_start(text, from + lines, from, begin);
  return {total, from, text.substr(begin, end - begin)};
}

std::optional<size_t> count_arg(const Json& value) {
  if (!value.is_number_integer() || value.get<int64_t>() < 0) return std::nullopt;
  return value.get<size_t>();
}

CommandReply start_screen(const InitialSetup& record, const protocol::GetStartScreen& args) {
  const std::optional<size_t> lines = count_arg(args.lines);
  if (!lines || *lines == 0) {
    return shell::mistyped_argument(protocol::GetStartScreen::DECL.name,
                                    protocol::GetStartScreen::LINES, "a count of lines from 1");
  }
  std::optional<StartLines> source;
  std::optional<StartLines> other;
  if (record.source_input && record.other_input && record.initial_diff) {
    source =
        start_excerpt(*record.source_input, record.initial_diff->source_first_diff_line, *lines);
    other = start_excerpt(*record.other_input, record.initial_diff->other_first_diff_line, *lines);
  }
  std::string text;
  append_start_screen(text, record, source, other);
  return CommandReply::json(std::move(text));
}

CommandReply start_lines(const InitialSetup& record, const protocol::GetStartLines& args) {
  using protocol::GetStartLines;
  const std::optional<std::string>* text = nullptr;
  if (args.side == protocol::SIDE_SOURCE) text = &record.source_input;
  if (args.side == protocol::SIDE_OTHER) text = &record.other_input;
  if (text == nullptr) {
    return shell::mistyped_argument(
        GetStartLines::DECL.name, GetStartLines::SIDE,
        "unknown side `" + args.side + "`; the sides are source, other");
  }
  const std::optional<size_t> from = count_arg(args.from);
  const std::optional<size_t> to = count_arg(args.to);
  if (!from) {
    return shell::mistyped_argument(GetStartLines::DECL.name, GetStartLines::FROM,
                                    "a line number from 0");
  }
  if (!to || *to < *from) {
    return shell::mistyped_argument(GetStartLines::DECL.name, GetStartLines::TO,
                                    "a line number from `from` on");
  }
  const std::string_view whole = text->has_value() ? std::string_view(**text) : "";
  const size_t begin = line_start(whole, *from);
  const size_t end = line_start(whole, *to, *from, begin);
  std::string answer;
  append_json_string(answer, whole.substr(begin, end - begin));
  return CommandReply::json(std::move(answer));
}

CommandReply warn(const protocol::Warn& args, const std::atomic<bool>&) {
  std::string line = args.msg + '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return CommandReply::json("null");
}

}  // namespace

std::variant<diff::Whitespace, CommandReply> whitespace_argument(
    std::string_view command, std::string_view arg, const std::optional<std::string>& name) {
  if (!name) return diff::Whitespace::Exact;
  if (const std::optional<diff::Whitespace> choice = diff::whitespace_from_name(*name)) {
    return *choice;
  }
  return shell::mistyped_argument(
      command, arg,
      "unknown whitespace choice `" + *name + "`; the choices are " + choices_listed());
}

CommandReply get_file_names(const FileNamesHolder& names) {
  const FileNames* stored = names.get();
  if (stored == nullptr) return CommandReply::json("null");
  Json answer;
  answer["source_path"] = stored->source_path;
  answer["other_path"] = stored->other_path;
  // A path need not be UTF-8; the page gets U+FFFD where it is not, as for the texts.
  return CommandReply::json(answer.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::vector<shell::Command> core_commands(const StartupRecordHolder& startup,
                                          const FileNamesHolder& names) {
  using namespace protocol;
  // Each table keeps the last diff it made, so that a keystroke's diff costs what the keystroke
  // changed; the table's commands run on one thread at a time.
  auto kept = std::make_shared<diff::KeptDiff>();
  auto sent = std::make_shared<SentAnswers>();
  return {
      shell::make_command<GetStartupData>(
          GetStartupData::DECL,
          [&startup](const GetStartupData&, const std::atomic<bool>&) {
            const InitialSetup* record = startup.await();
            return record != nullptr ? record_reply(*record) : CommandReply::json("null");
          }),
      // The record in parts, so that a long pair's first screen does not wait for both texts.
      shell::make_command<GetStartScreen>(
          GetStartScreen::DECL,
          [&startup](const GetStartScreen& args, const std::atomic<bool>&) {
            const InitialSetup* record = startup.await();
            return record != nullptr ? start_screen(*record, args) : CommandReply::json("null");
          }),
      shell::make_command<GetStartLines>(
          GetStartLines::DECL,
          [&startup](const GetStartLines& args, const std::atomic<bool>&) {
            const InitialSetup* record = startup.await();
            return record != nullptr ? start_lines(*record, args) : CommandReply::json("null");
          }),
      shell::make_command<DiffLine>(
          DiffLine::DECL,
          [kept, sent](const DiffLine& args, const std::atomic<bool>& cancel) {
            return diff_line(*kept, *sent, args, cancel);
          }),
      shell::make_command<UnifiedPatch>(UnifiedPatch::DECL, unified_patch),
      shell::make_command<GetFileNames>(GetFileNames::DECL,
                                        [&names](const GetFileNames&, const std::atomic<bool>&) {
                                          return get_file_names(names);
                                        }),
      shell::make_command<Warn>(Warn::DECL, warn),
  };
}

CommandReply handle_command(std::string_view name, const Json& args,
                            const StartupRecordHolder& startup, const std::atomic<bool>* cancel) {
  const std::vector<shell::Command> commands = core_commands(startup);
  return shell::run_command(commands, name, args, cancel);
}

}  // namespace twinpane
