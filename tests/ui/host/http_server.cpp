#include "http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace page_host {
namespace {

// The two texts of a diff of 100k-line files fit well within this.
constexpr std::size_t MAX_REQUEST_BYTES = 256u << 20;
constexpr std::size_t MAX_HEAD_BYTES = 64u << 10;
constexpr std::size_t MAX_CONNECTIONS = 64;

[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 413:
      return "Content Too Large";
    case 415:
      return "Unsupported Media Type";
    case 421:
      return "Misdirected Request";
    default:
      return "Error";
  }
}

struct Connection {
  int fd;
  std::string received;
  // An event stream: it is sent broadcast chunks and never reads another request.
  bool streaming = false;
  // A request was handed out and its response is not sent yet: the connection reads nothing
  // more until it is.
  bool waiting = false;
  bool head_only = false;
  bool keep_open = true;
};

enum class Progress { NeedMore, Complete, Refused };

// Decides whether `received` starts with one whole request; fills `request`
// and the bytes it took when it does, or `refusal` when it cannot be served.
Progress take_request(const std::string& received, HttpRequest& request, HttpResponse& refusal,
                      std::size_t& consumed) {
  // The head is bounded, so a large body arriving in many pieces is never scanned.
  std::size_t head_end = std::string_view(received).substr(0, MAX_HEAD_BYTES + 4).find("\r\n\r\n");
  if (head_end == std::string::npos) {
    if (received.size() <= MAX_HEAD_BYTES) return Progress::NeedMore;
    refusal = {413, "text/plain; charset=utf-8", "Request head too large.\n"};
    return Progress::Refused;
  }
  std::optional<HttpRequest> parsed =
      parse_request_head(std::string_view(received).substr(0, head_end));
  if (!parsed) {
    refusal = {400, "text/plain; charset=utf-8", "Malformed request.\n"};
    return Progress::Refused;
  }
  if (parsed->headers.contains("transfer-encoding")) {
    refusal = {411, "text/plain; charset=utf-8", "Send a Content-Length.\n"};
    return Progress::Refused;
  }
  std::size_t length = 0;
  if (auto found = parsed->headers.find("content-length"); found != parsed->headers.end()) {
    const std::string& text = found->second;
    if (text.empty() || text.size() > 12 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
      refusal = {400, "text/plain; charset=utf-8", "Bad Content-Length.\n"};
      return Progress::Refused;
    }
    length = std::stoull(text);
  }
  if (length > MAX_REQUEST_BYTES) {
    refusal = {413, "text/plain; charset=utf-8", "Request too large.\n"};
    return Progress::Refused;
  }
  std::size_t body_start = head_end + 4;
  if (received.size() - body_start < length) return Progress::NeedMore;
  request = std::move(*parsed);
  request.body = received.substr(body_start, length);
  consumed = body_start + length;
  return Progress::Complete;
}

void send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t sent = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      data.remove_prefix(static_cast<std::size_t>(sent));
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      pollfd writable{fd, POLLOUT, 0};
      if (poll(&writable, 1, 10'000) <= 0) return;  // the reader went away
    } else {
      return;
    }
  }
}

void send_response(int fd, const HttpResponse& response, bool head_only, bool keep_open) {
  if (response.stream) {
    // No length: the stream lasts as long as the connection.
    send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: " + response.content_type +
                     "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n"
                     "Connection: keep-alive\r\n\r\n" +
                     response.body);
    return;
  }
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                     std::string(reason_phrase(response.status)) + "\r\n";
  head += "Content-Type: " + response.content_type + "\r\n";
  head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  head += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
  head += keep_open ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  if (!head_only) head += response.body;
  send_all(fd, head);
}

// Whether the client lets the connection carry its next request: HTTP/1.1
// keeps it unless told otherwise; HTTP/1.0 closes it, as it expects. Keeping it spares a browser a
// new connection for every command call, one per keystroke.
bool keeps_connection(const HttpRequest& request) {
  if (request.version != "HTTP/1.1") return false;
  auto connection = request.headers.find("connection");
  if (connection == request.headers.end()) return true;
  std::string value = connection->second;
  for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return value.find("close") == std::string::npos;
}

}  // namespace

HttpServer::HttpServer(std::uint16_t port) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("bind");
  if (listen(listen_fd_, 64) != 0) fail("listen");
  socklen_t size = sizeof address;
  if (getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    fail("getsockname");
  }
  port_ = ntohs(address.sin_port);
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ < 0) fail("eventfd");
}

HttpServer::~HttpServer() {
  if (listen_fd_ >= 0) close(listen_fd_);
  if (wake_fd_ >= 0) close(wake_fd_);
}

void HttpServer::post(std::function<void()> task) {
  {
    const std::lock_guard lock(posted_mutex_);
    posted_.push_back(std::move(task));
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(wake_fd_, &one, sizeof one);
}

void HttpServer::broadcast(std::string_view chunk) {
  for (int fd : streams_) send_all(fd, chunk);
}

void HttpServer::run(const Handler& handle) {
  // Connections by a number of their own, never reused, so that a response sent late never
  // reaches another connection that got the same descriptor.
  std::map<std::uint64_t, Connection> connections;
  std::uint64_t next_number = 1;
  // Responses given but not yet sent, and connections that may hold another whole request.
  std::deque<std::pair<std::uint64_t, HttpResponse>> outbox;
  std::deque<std::uint64_t> to_serve;
  std::vector<char> buffer(1 << 16);

  auto close_connection = [&](std::uint64_t number) {
    auto found = connections.find(number);
    if (found == connections.end()) return;
    std::erase(streams_, found->second.fd);
    close(found->second.fd);
    connections.erase(found);
  };

  // Hands the next whole request of a connection to the handler.
  auto serve = [&](std::uint64_t number) {
    auto found = connections.find(number);
    if (found == connections.end() || found->second.waiting) return;
    Connection& connection = found->second;
    HttpRequest request;
    HttpResponse refusal;
    std::size_t consumed = 0;
    Progress progress = take_request(connection.received, request, refusal, consumed);
    if (progress == Progress::NeedMore) return;
    if (progress == Progress::Refused) {
      send_response(connection.fd, refusal, false, false);
      close_connection(number);
      return;
    }
    connection.received.erase(0, consumed);
    connection.waiting = true;
    connection.head_only = request.method == "HEAD";
    connection.keep_open = keeps_connection(request);
    handle(request, [&outbox, number](HttpResponse response) {
      outbox.emplace_back(number, std::move(response));
    });
  };

  while (true) {
    std::vector<pollfd> watched{{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    std::vector<std::uint64_t> watched_numbers;
    for (const auto& [number, connection] : connections) {
      // A stream is watched only to see its client go.
      if (connection.waiting && !connection.streaming) continue;
      watched.push_back({connection.fd, POLLIN, 0});
      watched_numbers.push_back(number);
    }
    if (poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      fail("poll");
    }

    constexpr std::size_t kFirstConnection = 2;
    for (std::size_t i = 0; i < watched_numbers.size(); ++i) {
      if (!(watched[i + kFirstConnection].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const std::uint64_t number = watched_numbers[i];
      Connection& connection = connections.at(number);
      ssize_t got = recv(connection.fd, buffer.data(), buffer.size(), 0);
      if (got <= 0) {
        if (!(got < 0 && (errno == EAGAIN || errno == EINTR))) close_connection(number);
        continue;
      }
      if (connection.streaming) continue;
      connection.received.append(buffer.data(), static_cast<std::size_t>(got));
      to_serve.push_back(number);
    }

    if (watched[1].revents & POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t drained = read(wake_fd_, &count, sizeof count);
      std::vector<std::function<void()>> tasks;
      {
        const std::lock_guard lock(posted_mutex_);
        tasks.swap(posted_);
      }
      for (const auto& task : tasks) task();
    }

    if (watched[0].revents & POLLIN) {
      int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd >= 0) {
        // Answers go out in one piece; waiting to coalesce them only adds latency.
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // A browser keeps spare connections open; drop the oldest idle one rather than stop
        // accepting.
        if (connections.size() >= MAX_CONNECTIONS) {
          for (const auto& [number, connection] : connections) {
            if (connection.waiting) continue;
            close_connection(number);
            break;
          }
        }
        connections.emplace(next_number++, Connection{fd, {}});
      }
    }

    // The bytes may hold a whole request, part of one, or (from a client that pipelines) more
    // than one; a response sent lets its connection go on to the next.
    while (!to_serve.empty() || !outbox.empty()) {
      if (!outbox.empty()) {
        auto [number, response] = std::move(outbox.front());
        outbox.pop_front();
        auto found = connections.find(number);
        if (found == connections.end() || !found->second.waiting) continue;
        Connection& connection = found->second;
        send_response(connection.fd, response, connection.head_only, connection.keep_open);
        if (response.stream) {
          connection.streaming = true;
          streams_.push_back(connection.fd);
          continue;
        }
        connection.waiting = false;
        if (connection.keep_open) {
          to_serve.push_back(number);
        } else {
          close_connection(number);
        }
        continue;
      }
      const std::uint64_t number = to_serve.front();
      to_serve.pop_front();
      serve(number);
    }
  }
}

}  // namespace page_host
