/*
 * Downloads one body per call into memory, using a fresh libcurl handle each time. fetch_https
 * sets every option first and then blocks in the transfer, while libcurl passes the arriving
 * chunks to append_capped, which gathers them in a Download on the caller's stack. Calls share
 * only the one-time library set-up in curl_ready.
 */
#include "shell/update_fetch.h"

#include <memory>
#include <mutex>

#include <curl/curl.h>

namespace twinpane::updater {
namespace {

struct Download {
  std::string body;
  size_t max_bytes;
  bool too_large = false;
};

size_t append_capped(char* data, size_t size, size_t count, void* user) {
  auto* download = static_cast<Download*>(user);
  size_t length = size * count;
  // Compares with the room left instead of adding, so the sum cannot wrap. The body never exceeds
  // max_bytes, which keeps the subtraction from going below zero: with a cap of 1048576 and
  // 1048000 held, 576 more bytes fit.
  if (length > download->max_bytes - download->body.size()) {
    download->too_large = true;
    return 0;  // makes libcurl abort the transfer with a write error
  }
  download->body.append(data, length);
  return length;
}

// Threads arriving together wait for the one initialisation. Its result is kept, so after a
// failure every later call fails too.
bool curl_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

}  // namespace

std::variant<std::string, FetchError> fetch_https(std::string_view url, const FetchLimits& limits,
                                                  const std::string& ca_file,
                                                  std::string_view user_agent) {
  if (!url.starts_with("https://")) return FetchError{"refusing a non-HTTPS address"};
  if (!curl_ready()) return FetchError{"libcurl could not be initialised"};
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return FetchError{"libcurl could not make a handle"};

  Download download{{}, limits.max_bytes};
  // libcurl takes C strings, and a string_view need not end in a null byte.
  std::string url_text(url), agent(user_agent);
  char error_text[CURL_ERROR_SIZE] = "";
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url_text.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());
  // The program takes no settings from its environment, proxies included.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  // Signals cannot be used for timeouts off the main thread.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(limits.total_timeout.count()));
  // Stops early when the server announces too large a size; append_capped catches a body whose
  // size was not announced.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  // Without this, the body of a 404 page would be returned as a successful download.
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_capped);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &download);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);

  CURLcode result = curl_easy_perform(h);
  // Tested before `result`, which would report the deliberate abort only as a general write error.
  if (download.too_large) return FetchError{"download exceeds its size limit"};
  if (result != CURLE_OK)
    return FetchError{std::string(curl_easy_strerror(result)) +
                      (error_text[0] ? std::string(": ") + error_text : std::string())};
  return std::move(download.body);
}

}  // namespace twinpane::updater
