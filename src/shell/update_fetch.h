// HTTPS downloads for the updater, through libcurl.
//
// Only https:// is spoken, on the first request and on every redirect; the server certificate
// and host name are always verified. Every download is bounded in time and size, so a stalled or
// hostile server can only make the check fail, never hang it or exhaust memory.
//
// Thread rule: safe to call from any thread; blocks the caller for the whole transfer.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace twinpane::updater {

struct FetchLimits {
  std::chrono::seconds connect_timeout{15};
  std::chrono::seconds total_timeout{60};
  size_t max_bytes = 1 << 20;
};

struct FetchError {
  std::string message;
};

// The body of a successful (2xx) response, or why there is none. An empty ca_file trusts the
// system's certificate store; a path trusts exactly the certificates in that file.
std::variant<std::string, FetchError> fetch_https(std::string_view url, const FetchLimits& limits,
                                                  const std::string& ca_file,
                                                  std::string_view user_agent);

}  // namespace twinpane::updater
