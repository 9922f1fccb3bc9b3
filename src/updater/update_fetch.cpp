/*
 * Downloads over HTTPS with libcurl, within limits on size, time and speed. fetch_https_to sets up
 * one handle and blocks while libcurl hands the body to deliver piece by piece and, if a cancel
 * check was given, also calls progress. Both callbacks note in a shared Transfer why they stopped,
 * because libcurl's own result would only say that a callback ended the transfer. fetch_https is
 * the same download with the body gathered in a string.
 */
#include "updater/update_fetch.h"

#include <memory>
#include <mutex>

#include <curl/curl.h>

namespace twinpane::updater {
namespace {

// Lives for one fetch_https_to call and borrows that call's sink and cancel check. received never
// exceeds max_bytes, which deliver relies on.
struct Transfer {
  const FetchSink* sink;
  const FetchCancelled* cancelled;
  size_t max_bytes;
  size_t received = 0;
  bool too_large = false;
  bool refused = false;
  bool was_cancelled = false;
};

size_t deliver(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  // The limit test below subtracts rather than adds, so it cannot wrap around. With a limit of
  // 1000 and 900 received, a piece of 100 passes and one of 101 stops the transfer before the sink
  // sees it.
  size_t length = size * count;
  // Returning less than length makes libcurl abort the transfer with a write error.
  if (length > transfer->max_bytes - transfer->received) {
    transfer->too_large = true;
    return 0;
  }
  // The first half tests whether a check was given at all; calling an empty std::function would
  // throw.
  if (*transfer->cancelled && (*transfer->cancelled)()) {
    transfer->was_cancelled = true;
    return 0;
  }
  // The sink sees libcurl's own buffer, valid only during this call, so it must copy what it wants
  // to keep.
  if (!(*transfer->sink)({reinterpret_cast<const unsigned char*>(data), length})) {
    transfer->refused = true;
    return 0;
  }
  transfer->received += length;
  return length;
}

// libcurl calls this even while no data arrives, so a stalled download can be cancelled too, which
// deliver alone could not do.
int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  if (*transfer->cancelled && (*transfer->cancelled)()) {
    transfer->was_cancelled = true;
    return 1;  // aborts the transfer
  }
  return 0;
}

bool curl_ready() {
  static std::once_flag once;
  static bool ready = false;
  // Global setup runs once however many threads fetch, and its result is kept for later calls.
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

}  // namespace

std::optional<FetchError> fetch_https_to(std::string_view url, const FetchLimits& limits,
                                         const std::string& ca_file, std::string_view user_agent,
                                         const FetchSink& sink, const FetchCancelled& cancelled) {
  if (!url.starts_with("https://")) return FetchError{"refusing a non-HTTPS address"};
  if (!curl_ready()) return FetchError{"libcurl could not be initialised"};
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return FetchError{"libcurl could not make a handle"};

  Transfer transfer{&sink, &cancelled, limits.max_bytes};
  // A string_view need not end in a NUL, but libcurl wants C strings, hence the copies.
  std::string url_text(url), agent(user_agent);
  char error_text[CURL_ERROR_SIZE] = "";
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url_text.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects are held to HTTPS as well; the prefix test above sees only the first address.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 requires the certificate to match the host name.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());
  // The program takes no settings from its environment, proxies included.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  // Signals cannot be used for timeouts off the main thread.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(limits.total_timeout.count()));
  // Ends a transfer that stays below this rate for the time set next: with 100 bytes per second
  // and 30 seconds, a trickle of 50 is cut off as a timeout.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT,
                   static_cast<long>(limits.low_speed_bytes_per_second));
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.low_speed_time.count()));
  // Stops early when the server announces too large a size; deliver's count covers a body of
  // unannounced length.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  // Makes a status of 400 or above an error, so an error page is not taken for the file.
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, deliver);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  if (cancelled) {
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    // Progress calls are off by default, so without this the cancel check would run only when data
    // arrives.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  }
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);

  CURLcode result = curl_easy_perform(h);
  // The flags come before result, which for these stops holds just a general write or callback
  // error.
  if (transfer.too_large) return FetchError{"download exceeds its size limit"};
  if (transfer.was_cancelled) return FetchError{"download abandoned"};
  if (transfer.refused) return FetchError{"the download could not be stored"};
  if (result == CURLE_OPERATION_TIMEDOUT)
    return FetchError{std::string("too slow or timed out") +
                      (error_text[0] ? std::string(": ") + error_text : std::string())};
  if (result != CURLE_OK)
    return FetchError{std::string(curl_easy_strerror(result)) +
                      (error_text[0] ? std::string(": ") + error_text : std::string())};
  return std::nullopt;
}

std::variant<std::string, FetchError> fetch_https(std::string_view url, const FetchLimits& limits,
                                                  const std::string& ca_file,
                                                  std::string_view user_agent) {
  std::string body;
  auto error = fetch_https_to(
      url, limits, ca_file, user_agent, [&body](std::span<const unsigned char> piece) {
        body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        return true;
      });
  // On failure the part already gathered is discarded, so a caller never gets a truncated body.
  if (error) return *error;
  return body;
}

}  // namespace twinpane::updater
