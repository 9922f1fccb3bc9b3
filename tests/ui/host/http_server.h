// A small HTTP/1.1 server on plain POSIX sockets, enough for one browser on
// this machine: it listens on 127.0.0.1 only, reads whole requests from any
// number of open connections, keeps a connection open for the next request
// unless the client asks otherwise, and hands requests to its handler one
// at a time in the order they complete. The handler may respond at once or
// later (from the handling of another request): a connection reads its next
// request only once its response is out.
#pragma once

#include <cstdint>
#include <functional>

#include "page_host.h"

namespace page_host {

class HttpServer {
 public:
  // Binds 127.0.0.1 on `port` (0: a free port the system picks).
  explicit HttpServer(std::uint16_t port = 0);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const { return port_; }

  using Handler = std::function<void(const HttpRequest&, const Respond&)>;

  // Serves until the process ends.
  [[noreturn]] void run(const Handler& handle);

 private:
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace page_host
