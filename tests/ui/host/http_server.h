// A small HTTP/1.1 server on plain POSIX sockets, enough for one browser on
// this machine: it listens on 127.0.0.1 only, reads whole requests from any
// number of open connections, keeps a connection open for the next request
// unless the client asks otherwise, and hands requests to its handler one
// at a time in the order they complete. The handler may respond at once or
// later (from the handling of another request): a connection reads its next
// request only once its response is out. A response that opens an event
// stream keeps its connection for the chunks broadcast later.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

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

  // Runs `task` on the serving thread, soon. Safe from any thread: events come from the threads
  // that find them.
  void post(std::function<void()> task);

  // Sends `chunk` on every event stream open now. On the serving thread (from a posted task).
  void broadcast(std::string_view chunk);

 private:
  int listen_fd_ = -1;
  // Written by `post` to wake the serving thread.
  int wake_fd_ = -1;
  std::uint16_t port_ = 0;
  std::mutex posted_mutex_;
  std::vector<std::function<void()>> posted_;
  // The descriptors of the open event streams; the serving thread's own.
  std::vector<int> streams_;
};

}  // namespace page_host
