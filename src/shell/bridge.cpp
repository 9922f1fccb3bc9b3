/*
 * Turns a value posted by the page into a prepared call, or into an error that refuses the
 * message. A posted text passes the address test, the depth-limited parser and the token test
 * before its command, number, arguments and texts are read. The script built here wraps what the
 * page posts as `{token, message}`, the envelope `read_bridge_envelope` takes apart, so the key
 * names on both sides must agree. What one call leaves for the next is kept in the caller's
 * `SentTexts`, so messages have to be read in the order they were posted.
 */
#include "shell/bridge.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>

namespace twinpane::shell {

bool is_app_uri(std::string_view uri) {
  if (!uri.starts_with(APP_ORIGIN)) return false;
  std::string_view rest = uri.substr(APP_ORIGIN.size());
  // "twinpane://application/..." or "twinpane://app:1/..." is another origin.
  return rest.empty() || rest.front() == '/';
}

// The two `about:` addresses must match exactly and only allow navigation: the bridge tests
// `is_app_uri` instead, so a view showing one of them cannot make a call.
bool may_navigate_to(std::string_view uri) {
  return is_app_uri(uri) || uri == "about:blank" || uri == "about:srcdoc";
}

// `token` is pasted unescaped into a JavaScript string literal, so it must hold no quote,
// backslash or line end; the hex digits of `make_bridge_token` meet this. `post` is bound before
// the property is replaced, or the wrapper would end up calling itself.
std::string bridge_script(std::string_view token) {
  // The location test keeps the token out of any top-level document of another origin, should
  // one ever be shown; frames never get this script at all.
  return R"js((() => {
  if (location.protocol !== ")js" +
         std::string(APP_SCHEME) + R"js(:" || location.host !== "app") return;
  const handler = window.webkit.messageHandlers.)js" +
         std::string(protocol::HANDLER) + R"js(;
  const post = handler.postMessage.bind(handler);
  const token = ")js" +
         std::string(token) + R"js(";
  Object.defineProperty(handler, "postMessage", {
    value: (message) => post({ token, message }),
    writable: false,
    configurable: false,
  });
  // The handler object the page sees is a wrapper that the engine may collect when nothing
  // refers to it, and make afresh, without the token, on the next lookup. Holding it from the
  // window keeps the one wrapper that adds the token.
  Object.defineProperty(window, "__twinpaneBridgeHandler", { value: handler });
})();)js";
}

std::string make_bridge_token() {
  std::random_device device;
  std::string token;
  for (int i = 0; i < 4; ++i) {
    // Eight hex digits and the closing null. Zero padding keeps the width fixed, 0x2a giving
    // "0000002a", so the four rounds make 32 characters.
    std::array<char, 9> chunk{};
    std::snprintf(chunk.data(), chunk.size(), "%08x", static_cast<unsigned>(device()));
    token += chunk.data();
  }
  return token;
}

std::variant<nlohmann::ordered_json, CommandReply> parse_message(std::string_view json_text) {
  bool too_deep = false;
  // The parser itself keeps its nesting on the heap; what would recurse is every later copy or
  // walk of the tree, so a value past the limit is dropped as it is read and the message refused.
  auto json = nlohmann::ordered_json::parse(
      json_text,
      [&too_deep](int depth, nlohmann::ordered_json::parse_event_t, nlohmann::ordered_json&) {
        if (depth > protocol::MAX_DEPTH) too_deep = true;
        // Answering false drops the value. The flag is never cleared, so once the limit is passed
        // everything read afterwards is dropped too.
        return !too_deep;
      },
      false);
  // Tested before `is_discarded`, since dropping values can leave the whole result discarded, and
  // a message that is too deep would then be reported as not JSON.
  if (too_deep) {
    return CommandReply::error("invalid message: nested deeper than " +
                               std::to_string(protocol::MAX_DEPTH) + " levels");
  }
  if (json.is_discarded()) return CommandReply::error(std::string(NOT_JSON_MESSAGE));
  return json;
}

// Failures leave in two ways: a malformed message returns a bare `CommandReply`, while a call that
// can be named but not run returns a `BridgeCall` with its answer already in `prepared`, which
// keeps its number.
std::variant<BridgeCall, CommandReply> read_call(nlohmann::ordered_json message, CommandTable table,
                                                 SentTexts& sent) {
  using protocol::MESSAGE_ARGS, protocol::MESSAGE_CALL, protocol::MESSAGE_COMMAND,
      protocol::MESSAGE_TEXTS;
  if (!message.is_object()) {
    return CommandReply::error("invalid message: expected an object with `command` and `args`");
  }
  auto command = message.find(MESSAGE_COMMAND);
  if (command == message.end() || !command->is_string()) {
    return CommandReply::error("invalid message: `command` must be a string");
  }
  BridgeCall call;
  if (auto number = message.find(MESSAGE_CALL); number != message.end()) {
    // The parser stores whole numbers from 0 up as unsigned, so -1, 1.0 and null are refused here.
    // A page that wants no number leaves the key out.
    if (!number->is_number_unsigned()) {
      return CommandReply::error("invalid message: `call` must be a whole number");
    }
    call.number = number->get<std::uint64_t>();
  }
  // A reference into `message`. The steps below move out other values of it but leave this one
  // alone, so the name stays valid for their error texts.
  const std::string& name = command->get_ref<const std::string&>();
  call.command = find_command(table, name);
  if (call.command == nullptr) {
    call.prepared = command_not_found(name);
    return call;
  }

  CallArgs args;
  // The arguments may hold long texts (a page that sends them inline): moved, not copied.
  if (auto given = message.find(MESSAGE_ARGS); given != message.end() && !given->is_null()) {
    // Without this move `args` stays the empty object `CallArgs` starts with, so a command without
    // arguments may omit the key or send null.
    args.args = std::move(*given);
  }
  auto texts = message.find(MESSAGE_TEXTS);
  if (texts != message.end()) {
    if (!texts->is_object() || !args.args.is_object()) {
      return CommandReply::error("invalid message: `texts` must be an object beside object `args`");
    }
    const std::vector<std::string_view>& takes = call.command->text_args;
    for (auto text = texts->begin(); text != texts->end(); ++text) {
      const std::string& text_name = text.key();
      // Checked before `sent.receive`, so a name the command does not declare never reaches the
      // store.
      if (std::find(takes.begin(), takes.end(), text_name) == takes.end()) {
        return CommandReply::error("invalid message: command `" + name + "` takes no text `" +
                                   text_name + "`");
      }
      // `read_argument` for a `TextArg` looks at the texts first, so an inline value of the same
      // name would otherwise be ignored silently.
      if (args.args.contains(text_name)) {
        return CommandReply::error("invalid message: `" + text_name + "` is sent twice");
      }
      nlohmann::ordered_json& description = text.value();
      auto id = description.is_object() ? description.find(protocol::TEXT_ID) : description.end();
      if (id == description.end() || !id->is_number_unsigned()) {
        return CommandReply::error("invalid message: text `" + text_name + "` has no number");
      }
      // Copied out before the next line moves `description`: `id` points into it, and the order in
      // which call arguments are evaluated is not fixed.
      const std::uint64_t number = id->get<std::uint64_t>();
      auto received = sent.receive(text_name, std::move(description), number);
      if (auto* refusal = std::get_if<TextRefusal>(&received)) {
        // The page can mend this by resending, so the call is settled rather than the message
        // refused. Texts earlier in the loop have already gone through `sent`; later ones are not
        // read.
        if (*refusal == TextRefusal::UnknownBase) {
          call.prepared = CommandReply::error(std::string(RESEND_TEXTS_MESSAGE));
          return call;
        }
        return CommandReply::error("invalid message: text `" + text_name +
                                   "` is neither whole nor a change of an earlier one");
      }
      args.texts.emplace_back(text_name, std::move(std::get<SentTextPtr>(received)));
    }
  }
  // An argument error lands in `prepared` as well. Texts sent as changes are not built here but
  // later, by `make_texts_whole`.
  call.prepared = call.command->prepare(args);
  return call;
}

std::variant<BridgeCall, CommandReply> read_bridge_message(std::string_view message_json,
                                                           std::string_view token,
                                                           std::string_view view_uri,
                                                           CommandTable table, SentTexts& sent) {
  // The address is tested before any parsing, so a message from another origin costs no more than
  // this comparison.
  if (!is_app_uri(view_uri)) return CommandReply::error(std::string(REFUSED_MESSAGE));
  auto parsed = parse_message(message_json);
  if (auto* error = std::get_if<CommandReply>(&parsed)) {
    // Text that is not JSON cannot prove where it came from.
    if (error->text == NOT_JSON_MESSAGE) return CommandReply::error(std::string(REFUSED_MESSAGE));
    return std::move(*error);
  }
  return read_bridge_envelope(std::move(std::get<nlohmann::ordered_json>(parsed)), token, view_uri,
                              table, sent);
}

std::variant<BridgeCall, CommandReply> read_bridge_envelope(nlohmann::ordered_json envelope,
                                                            std::string_view token,
                                                            std::string_view view_uri,
                                                            CommandTable table, SentTexts& sent) {
  // A wrong address, a value that is no object and a missing or wrong token share one text, so the
  // reply does not tell which test failed.
  const auto refused = CommandReply::error(std::string(REFUSED_MESSAGE));
  // Repeated for carriers that come straight here with a value already parsed.
  if (!is_app_uri(view_uri)) return refused;
  if (!envelope.is_object()) return refused;
  auto sent_token = envelope.find("token");
  if (sent_token == envelope.end() || !sent_token->is_string() ||
      sent_token->get_ref<const std::string&>() != token) {
    return refused;
  }
  auto message = envelope.find("message");
  // The token has matched by now, so the error may say what is wrong with the message.
  if (message == envelope.end()) {
    return CommandReply::error("invalid message: expected an object with `command` and `args`");
  }
  return read_call(std::move(*message), table, sent);
}

}  // namespace twinpane::shell
