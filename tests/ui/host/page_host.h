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
// - it serves only regular files inside the built page's folder, reached as
//   "/index.html" or under "/assets/", never through ".." or a symbolic link
//   that leads outside.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/command_reply.h"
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
using CommandHandler =
    std::function<CommandReply(std::string_view name, const nlohmann::ordered_json& args)>;

class PageHost {
 public:
  // Texts kept per argument name: enough for the last few calls still in flight, since the page
  // bases a change only on a text whose number an answer has brought back.
  static constexpr std::size_t KEPT_TEXTS = 4;

  PageHost(std::filesystem::path page_dir, std::string token, std::uint16_t port,
           CommandHandler handle_command);

  HttpResponse respond(const HttpRequest& request);

  const std::string& token() const { return token_; }
  std::string page_url() const;

 private:
  HttpResponse serve_file(std::string_view path, bool head_only) const;
  HttpResponse run_command(const HttpRequest& request);

  std::filesystem::path page_dir_;
  std::string token_;
  std::string host_;
  CommandHandler handle_command_;
  twinpane::shell::SentTexts sent_texts_{KEPT_TEXTS};
  std::uint64_t next_text_id_ = 1;
};

// A fresh token of 32 random bytes written in hexadecimal.
std::string random_token();

}  // namespace page_host
