// Events sent to the page unasked (see window_parts.h).

#include <string>

#include "shell/bridge.h"
#include "shell/protocol.h"
#include "shell/window_parts.h"

namespace twinpane::shell {
namespace {

using Json = nlohmann::ordered_json;

// The function the view runs for each event. Its code never changes; the event's name and its
// data's JSON text arrive as its arguments `name` and `data`, so nothing of them is read as code.
std::string dispatch_script() {
  const std::string type = Json(std::string(protocol::EVENT_DOM_TYPE)).dump();
  const std::string name_field = Json(std::string(protocol::EVENT_NAME)).dump();
  const std::string data_field = Json(std::string(protocol::EVENT_DATA)).dump();
  return "window.dispatchEvent(new CustomEvent(" + type + ", { detail: { [" + name_field +
         "]: name, [" + data_field + "]: JSON.parse(data) } }));";
}

}  // namespace

void send_page_event(WebKitWebView* view, std::string_view name, const Json& data) {
  const char* uri = webkit_web_view_get_uri(view);
  if (uri == nullptr || !is_app_uri(uri)) return;
  static const std::string script = dispatch_script();
  const std::string name_text(name);
  // Paths need not be UTF-8; the page gets U+FFFD where they are not, as in the answers.
  const std::string data_text = data.dump(-1, ' ', false, Json::error_handler_t::replace);
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "name", g_variant_new_string(name_text.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "data", g_variant_new_string(data_text.c_str()));
  GVariant* held = g_variant_ref_sink(g_variant_builder_end(&arguments));
  webkit_web_view_call_async_javascript_function(view, script.c_str(), -1, held, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
  g_variant_unref(held);
}

}  // namespace twinpane::shell
