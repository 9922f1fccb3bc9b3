// The page-to-core command bridge, apart from the web view that carries it.
//
// The page calls `window.webkit.messageHandlers.twinpane.postMessage({command, args})`. A script
// injected only into the app's own top-level document wraps that call so each message carries
// the per-run `token`; the handler API of the web view does not say which frame sent a message,
// so the token, which only the app's own document holds, is how a message proves its origin.
// Messages without it, or arriving while the view shows anything but the app's own origin, are
// refused.
//
// Thread rules of the page's commands: the window's thread only reads each message and hands
// the answer back; every command runs on the shell's command thread (see command_worker.h),
// one at a time, in call order, and its answer reaches the page in call order too.
// - `get_startup_data` and `warn`: on the command thread, in their turn; cheap.
// - `diff_line`: on the command thread. A newer `diff_line` supersedes older ones: one still
//   waiting is answered at once with SUPERSEDED_MESSAGE, and one already running is cancelled
//   (the diff stops at its next deadline check) and answered with the same error.
// A command that must touch the window needs a hop back to the window's thread of its own.
//
// Thread rule of the functions below: plain text handling, safe from any thread; the web view's
// side of the bridge (in the backend) calls them on the window's thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/command_reply.h"
#include "shell/sent_texts.h"

namespace twinpane::shell {

// The scheme and origin the page is served from.
inline constexpr std::string_view APP_SCHEME = "twinpane";
inline constexpr std::string_view APP_ORIGIN = "twinpane://app";
inline constexpr std::string_view APP_ENTRY_URI = "twinpane://app/index.html";
inline constexpr std::string_view BRIDGE_NAME = "twinpane";
inline constexpr std::string_view REFUSED_MESSAGE = "message refused: not from the app's page";

// The texts the bridge keeps for the page to base its next changes on: the last one of each
// argument name, since the page bases a change on the text it posted last under that name.
inline constexpr std::size_t BRIDGE_KEPT_TEXTS = 1;

// A command the page asked for, read from a posted message that proved its origin.
struct BridgeCall {
  std::string command;
  nlohmann::ordered_json args;
  // Long string arguments the page sent apart from `args`, whole or as changes of texts it sent
  // before (see sent_texts.h). They join `args` once made whole, on the command thread.
  std::vector<std::pair<std::string, SentTextPtr>> texts;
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

// Reads one posted message: the call it makes, or the error reply to reject it with.
// `message_json` is the posted value as JSON, `view_uri` the address of the view's top-level
// document. Only a message that proves its origin and names a command makes a call; missing
// arguments read as an empty object.
//
// Besides `command` and `args`, a message may carry `texts`: {name: text}, each text numbered by
// the page ("id") and either whole ({"id", "text"}) or a change of the text it last sent under
// that name ({"id", "base", "head", "tail", "middle"}, see sent_texts.h). `sent` keeps them, in
// the order the messages arrive. A change of a text no longer kept is refused with
// RESEND_TEXTS_MESSAGE, and the page sends its texts whole.
std::variant<BridgeCall, CommandReply> read_bridge_message(std::string_view message_json,
                                                           std::string_view token,
                                                           std::string_view view_uri,
                                                           SentTexts& sent);

// The same for a posted value already read into JSON; the arguments are moved out of it.
std::variant<BridgeCall, CommandReply> read_bridge_envelope(nlohmann::ordered_json envelope,
                                                            std::string_view token,
                                                            std::string_view view_uri,
                                                            SentTexts& sent);

}  // namespace twinpane::shell
