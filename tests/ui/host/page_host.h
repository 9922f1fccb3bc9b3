// The browser test host's request handling, free of sockets so that its
// safety rules can be checked directly: a local server that serves the built
// page to a browser on this machine and passes its command calls to the core.
//
// What keeps it safe:
// - it answers only requests whose Host header names exactly the loopback
//   address and port it listens on, so a page from elsewhere that rebinds a
//   host name to 127.0.0.1 gets nothing;
// - every command call must carry the run's random token in the
//   X-Twinpane-Token header (the page reads it from its own URL), which a
//   page of another origin cannot add without a preflight this host refuses;
// - calls are read as the window's bridge reads them: nesting is limited,
//   and only the texts a command takes are held;
// - it serves only regular files inside the built page's folder, reached as
//   "/index.html" or under "/assets/", never through ".." or a symbolic link
//   that leads outside.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/command_reply.h"
#include "shell/command_table.h"
#include "shell/sent_texts.h"

namespace page_host {

struct HttpRequest {
  std::string method;
  std::string target;
  std::string version;                         // "HTTP/1.1"
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct HttpResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  // Opens an event stream (text/event-stream): `body` goes out first, then every chunk the
  // server broadcasts, until the client goes away.
  bool stream = false;
};

// Parses the request line and headers (everything before the blank line).
// Returns nothing for a malformed head.
std::optional<HttpRequest> parse_request_head(std::string_view head);

// The content type served for a file name, by its extension.
std::string_view content_type_for(const std::filesystem::path& file);

// The file under `page_dir` that a request path names, or nothing when the
// path is not one of the page's files.
std::optional<std::filesystem::path> resolve_page_file(const std::filesystem::path& page_dir,
                                                       std::string_view request_path);

using twinpane::shell::CommandReply;

// Sends the response to one request, now or later; called at most once.
using Respond = std::function<void(HttpResponse)>;

// Serves the page, runs its command calls and streams it the program's events. Each call is a POST
// to "/command" whose body is the message the window's bridge would get (protocol.json), with the
// page's session in the X-Twinpane-Session header. Requests may overtake each other over HTTP, so
// the calls of a session run in the order of their numbers: one that arrives early is held until
// the calls before it have run. Its texts are then read exactly as the bridge reads them, so the
// page speaks one protocol to both. Calls run one at a time on the thread that calls `respond`,
// whatever thread their command names, so none is ever superseded here.
//
// Events (protocol.json's event) reach the page as Server-Sent Events: a GET of
// "/events?token=TOKEN" (an EventSource cannot send headers, so the token comes in the query)
// opens a stream. The host keeps the events published so far and sends a new stream those it
// has not had (by the Last-Event-ID an EventSource sends when it reconnects), so that events
// published before the page's stream was open (the rows of a run the page started at once)
// still reach it.
class PageHost {
 public:
  // Sessions kept at once: a page opened anew starts a session of its own, and the oldest is
  // dropped past this.
  static constexpr std::size_t KEPT_SESSIONS = 16;
  // Calls of one session held back waiting for an earlier one, at most.
  static constexpr std::size_t MAX_HELD_CALLS = 64;

  // `commands` and `start_texts` (the texts the page is given at start, by argument name, held
  // under protocol::START_TEXT_ID in every session) must outlive the host.
  PageHost(std::filesystem::path page_dir, std::string token, std::uint16_t port,
           twinpane::shell::CommandTable commands,
           std::vector<std::pair<std::string, std::string_view>> start_texts = {});

  void respond(const HttpRequest& request, const Respond& respond);

  // The event `name` with `data` as a stream's chunk, kept for streams opened later; the caller
  // broadcasts it to the streams open now. On the serving thread.
  std::string publish(std::string_view name, const nlohmann::ordered_json& data);

  // Events kept for streams opened later, at most (the oldest are dropped past it).
  static constexpr std::size_t KEPT_EVENT_BYTES = std::size_t{64} << 20;

  const std::string& token() const { return token_; }
  std::string page_url() const;

 private:
  struct HeldCall {
    nlohmann::ordered_json message;
    Respond respond;
  };
  struct Session {
    twinpane::shell::SentTexts sent;
    std::uint64_t next_call = 1;
    std::map<std::uint64_t, HeldCall> held;
  };

  HttpResponse serve_file(std::string_view path, bool head_only) const;
  HttpResponse open_events(const HttpRequest& request) const;
  void take_command(const HttpRequest& request, const Respond& respond);
  Session& session(const std::string& name);
  HttpResponse run_call(Session& session, nlohmann::ordered_json message);

  std::filesystem::path page_dir_;
  std::string token_;
  std::string host_;
  twinpane::shell::CommandTable commands_;
  std::vector<std::pair<std::string, std::string_view>> start_texts_;
  // Oldest first.
  std::vector<std::pair<std::string, std::unique_ptr<Session>>> sessions_;
  // The last sessions dropped, whose pages are told so.
  std::vector<std::string> dropped_;
  // Events published, by their ids from 1, oldest first, and the bytes they hold.
  std::deque<std::pair<std::uint64_t, std::string>> events_;
  std::uint64_t last_event_ = 0;
  std::size_t event_bytes_ = 0;
};

// A fresh token of 32 random bytes written in hexadecimal.
std::string random_token();

}  // namespace page_host
