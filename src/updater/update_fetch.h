// HTTPS downloads for the updater, through libcurl.
//
// Only https:// is spoken, on the first request and on every redirect; the server certificate
// and host name are always verified. Every download is bounded in time, size and speed, so a
// stalled or hostile server can only make the check fail, never hang it or exhaust memory.
//
// Thread rule: safe to call from any thread; blocks the caller for the whole transfer.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace twinpane::updater {

struct FetchLimits {
  std::chrono::seconds connect_timeout{15};
  std::chrono::seconds total_timeout{60};
  size_t max_bytes = 1 << 20;
  // A transfer slower than this many bytes per second for low_speed_time is abandoned.
  size_t low_speed_bytes_per_second = 1024;
  std::chrono::seconds low_speed_time{30};
};

struct FetchError {
  std::string message;
};

// The body of a successful (2xx) response, or why there is none. An empty ca_file trusts the
// system's certificate store; a path trusts exactly the certificates in that file.
std::variant<std::string, FetchError> fetch_https(std::string_view url, const FetchLimits& limits,
                                                  const std::string& ca_file,
                                                  std::string_view user_agent);

// Receives the body piece by piece as it arrives; returning false abandons the transfer.
using FetchSink = std::function<bool(std::span<const unsigned char>)>;
// Polled often while the transfer runs, also while no data comes; true abandons it.
using FetchCancelled = std::function<bool()>;

// The same transfer with the body handed to sink instead of kept in memory, so that
// limits.max_bytes can exceed what should be held. Nothing when the whole body was received.
std::optional<FetchError> fetch_https_to(std::string_view url, const FetchLimits& limits,
                                         const std::string& ca_file, std::string_view user_agent,
                                         const FetchSink& sink,
                                         const FetchCancelled& cancelled = {});

}  // namespace twinpane::updater
