#include "shell/bridge.h"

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

bool may_navigate_to(std::string_view uri) {
  return is_app_uri(uri) || uri == "about:blank" || uri == "about:srcdoc";
}

std::string bridge_script(std::string_view token) {
  // The location test keeps the token out of any top-level document of another origin, should
  // one ever be shown; frames never get this script at all.
  return R"js((() => {
  if (location.protocol !== ")js" +
         std::string(APP_SCHEME) + R"js(:" || location.host !== "app") return;
  const handler = window.webkit.messageHandlers.)js" +
         std::string(BRIDGE_NAME) + R"js(;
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
    std::array<char, 9> chunk{};
    std::snprintf(chunk.data(), chunk.size(), "%08x", static_cast<unsigned>(device()));
    token += chunk.data();
  }
  return token;
}

std::variant<BridgeCall, CommandReply> read_bridge_message(std::string_view message_json,
                                                           std::string_view token,
                                                           std::string_view view_uri,
                                                           SentTexts& sent) {
  if (!is_app_uri(view_uri)) return CommandReply::error(std::string(REFUSED_MESSAGE));
  return read_bridge_envelope(nlohmann::ordered_json::parse(message_json, nullptr, false), token,
                              view_uri, sent);
}

std::variant<BridgeCall, CommandReply> read_bridge_envelope(nlohmann::ordered_json envelope,
                                                            std::string_view token,
                                                            std::string_view view_uri,
                                                            SentTexts& sent) {
  const auto refused = CommandReply::error(std::string(REFUSED_MESSAGE));
  if (!is_app_uri(view_uri)) return refused;
  if (!envelope.is_object()) return refused;
  auto sent_token = envelope.find("token");
  if (sent_token == envelope.end() || !sent_token->is_string() ||
      sent_token->get_ref<const std::string&>() != token) {
    return refused;
  }

  auto message = envelope.find("message");
  if (message == envelope.end() || !message->is_object()) {
    return CommandReply::error("invalid message: expected an object with `command` and `args`");
  }
  auto command = message->find("command");
  if (command == message->end() || !command->is_string()) {
    return CommandReply::error("invalid message: `command` must be a string");
  }
  BridgeCall call{command->get<std::string>(), nlohmann::ordered_json::object(), {}};
  // The arguments may hold long texts (the page's first message): moved, not copied.
  auto args = message->find("args");
  if (args != message->end() && !args->is_null()) call.args = std::move(*args);

  auto texts = message->find("texts");
  if (texts == message->end()) return call;
  if (!texts->is_object() || !call.args.is_object()) {
    return CommandReply::error("invalid message: `texts` must be an object beside object `args`");
  }
  for (auto text = texts->begin(); text != texts->end(); ++text) {
    const std::string& name = text.key();
    nlohmann::ordered_json& description = text.value();
    if (call.args.contains(name)) {
      return CommandReply::error("invalid message: `" + name + "` is sent twice");
    }
    auto id = description.is_object() ? description.find("id") : description.end();
    if (id == description.end() || !id->is_number_unsigned()) {
      return CommandReply::error("invalid message: text `" + name + "` has no number");
    }
    const std::uint64_t number = id->get<std::uint64_t>();
    auto received = sent.receive(name, std::move(description), number);
    if (auto* refusal = std::get_if<TextRefusal>(&received)) {
      if (*refusal == TextRefusal::UnknownBase) {
        return CommandReply::error(std::string(RESEND_TEXTS_MESSAGE));
      }
      return CommandReply::error("invalid message: text `" + name +
                                 "` is neither whole nor a change of an earlier one");
    }
    call.texts.emplace_back(name, std::move(std::get<SentTextPtr>(received)));
  }
  return call;
}

}  // namespace twinpane::shell
