// The page-to-core command bridge, apart from the web view that carries it.
//
// The page calls `window.webkit.messageHandlers.twinpane.postMessage({command, args})`. A script
// injected only into the app's own top-level document wraps that call so each message carries
// the per-run `token`; the handler API of the web view does not say which frame sent a message,
// so the token, which only the app's own document holds, is how a message proves its origin.
// Messages without it, or arriving while the view shows anything but the app's own origin, are
// refused.
//
// Thread rule: everything here is plain text handling, safe from any thread; the web view's
// side of the bridge (in the backend) calls it on the main thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace twinpane::shell {

// The scheme and origin the page is served from.
inline constexpr std::string_view APP_SCHEME = "twinpane";
inline constexpr std::string_view APP_ORIGIN = "twinpane://app";
inline constexpr std::string_view APP_ENTRY_URI = "twinpane://app/index.html";
inline constexpr std::string_view BRIDGE_NAME = "twinpane";
inline constexpr std::string_view REFUSED_MESSAGE = "message refused: not from the app's page";

struct CommandReply {
  bool ok;
  // The answer (ok) or the error, a JSON string (not ok).
  nlohmann::ordered_json value;
};

using CommandHandler =
    std::function<CommandReply(std::string_view command, const nlohmann::ordered_json& args)>;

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

// Answers one message. `message_json` is the posted value as JSON, `view_uri` the address of
// the view's top-level document. Calls `handler` only for a message that proves its origin
// and names a command; an error reply's value is the text to reject the page's promise with.
CommandReply answer_bridge_message(std::string_view message_json, std::string_view token,
                                   std::string_view view_uri, const CommandHandler& handler);

// The same for a posted value already read into JSON.
CommandReply answer_bridge_envelope(const nlohmann::ordered_json& envelope, std::string_view token,
                                    std::string_view view_uri, const CommandHandler& handler);

}  // namespace twinpane::shell
