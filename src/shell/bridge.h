// The page-to-core command bridge, apart from the web view that carries it.
//
// The page calls `window.webkit.messageHandlers.twinpane.postMessage(message)`. A script
// injected only into the app's own top-level document wraps that call so each message carries
// the per-run `token`; the handler API of the web view does not say which frame sent a message,
// so the token, which only the app's own document holds, is how a message proves its origin.
// Messages without it, or arriving while the view shows anything but the app's own origin, are
// refused at once.
//
// A message that proves its origin is one call (protocol.json): its number `call`, `command`,
// `args`, and long string arguments apart in `texts`. The command table (command_table.h) says
// how its arguments read and where it runs; the command worker (command_worker.h) runs it and
// hands the answer back in call order. The page's test host reads its calls with `read_call`
// too, so both carry one protocol.
//
// Thread rule of the functions below: plain data handling, safe from any thread (one `SentTexts`
// is used from one thread at a time); the web view's side of the bridge (in the backend) calls
// them on the window's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "shell/command_reply.h"
#include "shell/command_table.h"
#include "shell/protocol.h"
#include "shell/sent_texts.h"

namespace twinpane::shell {

// The scheme and origin the page is served from.
inline constexpr std::string_view APP_SCHEME = "twinpane";
inline constexpr std::string_view APP_ORIGIN = "twinpane://app";
inline constexpr std::string_view APP_ENTRY_URI = "twinpane://app/index.html";
using protocol::REFUSED_MESSAGE;

// The texts a carrier keeps for the page to base its next changes on: the last one of each
// argument name, since the page bases a change on the text it sent last under that name.
inline constexpr std::size_t KEPT_TEXTS_PER_NAME = 1;

// One call the page made, its arguments read.
struct BridgeCall {
  // The command as the table declares it; null when no entry names it.
  const Command* command = nullptr;
  // The call ready to run, or its answer when its arguments already settle it (an unknown
  // command, an argument missing or mistyped, a text whose base is not held). Either way the
  // answer takes its turn among the calls.
  Prepared prepared;
  // The page's number for the call, when it gave one.
  std::optional<std::uint64_t> number;
};

// Whether `uri` is a document of the app's own origin.
bool is_app_uri(std::string_view uri);

// Whether the web view may navigate a frame to `uri`: the app's own documents, and the empty
// documents a page makes for its own frames. Everything else (other schemes, other hosts,
// files) stays closed.
bool may_navigate_to(std::string_view uri);

// The script injected at document start into the app's top-level document.
std::string bridge_script(std::string_view token);

// A fresh random token for one run.
std::string make_bridge_token();

// Parses a message's JSON text, refusing values nested deeper than protocol::MAX_DEPTH: the
// page's messages are a few levels deep, and a deeper value would only cost stack to copy.
// Answers the error to refuse the message with when it is not JSON or too deep.
std::variant<nlohmann::ordered_json, CommandReply> parse_message(std::string_view json_text);
inline constexpr std::string_view NOT_JSON_MESSAGE = "invalid message: not JSON";

// Reads one call out of its message (`{command, args, texts, call}`, see protocol.json),
// taking the arguments out of it. Texts are kept in `sent` in the order calls are read; a text
// under a name its command does not take as a text is refused, so only those names are ever
// held. Answers the error to refuse a malformed message with at once.
std::variant<BridgeCall, CommandReply> read_call(nlohmann::ordered_json message, CommandTable table,
                                                 SentTexts& sent);

// Reads one posted message of the window's bridge: the call it makes, or the error to refuse it
// with at once. `message_json` is the posted value as JSON, `view_uri` the address of the view's
// top-level document. Only a message that proves its origin makes a call.
std::variant<BridgeCall, CommandReply> read_bridge_message(std::string_view message_json,
                                                           std::string_view token,
                                                           std::string_view view_uri,
                                                           CommandTable table, SentTexts& sent);

// The same for a posted value already read into JSON; the call is moved out of it.
std::variant<BridgeCall, CommandReply> read_bridge_envelope(nlohmann::ordered_json envelope,
                                                            std::string_view token,
                                                            std::string_view view_uri,
                                                            CommandTable table, SentTexts& sent);

}  // namespace twinpane::shell
