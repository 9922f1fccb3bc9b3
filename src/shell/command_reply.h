// One answer to one page command, in the form the page receives it. The command's function makes
// it (or the table, the bridge or the command thread, for a call they answer themselves), the
// bridge carries it, and the page's test host sends it over HTTP; nobody between them looks
// inside the answer or writes it again.
#pragma once

#include <string>
#include <string_view>

#include "shell/protocol.h"

namespace twinpane::shell {

struct CommandReply {
  bool ok = false;
  // When ok: the answer as compact JSON text, which the page parses once. Otherwise: the error's
  // text, which rejects the page's call as it stands.
  std::string text;

  static CommandReply json(std::string json_text) { return {true, std::move(json_text)}; }
  static CommandReply error(std::string message) { return {false, std::move(message)}; }

  bool operator==(const CommandReply&) const = default;
};

// The answer to a call of a "newest wins" command (an edit's diff) that a newer call made
// worthless before it was ready. The page ends such a re-diff silently and keeps its mapped
// highlighting until the newer answer.
using protocol::SUPERSEDED_MESSAGE;

}  // namespace twinpane::shell
