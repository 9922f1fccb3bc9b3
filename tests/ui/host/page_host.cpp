/*
 * Answers the HTTP requests of one page: its files, its numbered command calls and its event
 * stream. Each request enters through `respond`, which checks the Host header and routes on the
 * path. Commands pass from `take_command` to `run_call` strictly in the order of their numbers
 * within a session, and a call that arrives early is held with its responder until its turn.
 * `publish` numbers and keeps recent events, which `open_events` replays to a reader that connects
 * again. Sessions, held calls and kept events have no lock here, so calls to a `PageHost` must
 * come from one thread at a time.
 */
#include "page_host.h"

#include "shell/bridge.h"
#include "shell/protocol.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace page_host {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The lambda takes an unsigned char because `std::tolower` is undefined for negative values,
  // which a plain char above 0x7f can be.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The result is a view into the caller's characters, so it lives no longer than they do.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

HttpResponse text_response(int status, std::string_view text) {
  return {status, "text/plain; charset=utf-8", std::string(text) + "\n"};
}

// Compares in time independent of where the texts first differ.
bool same_secret(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    // Differences are gathered with OR and never end the loop: 'a' against 'c' leaves 0x02 set
    // whatever follows. An early return here would make the time depend on the matching prefix.
    difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
  }
  return difference == 0;
}

// Turns each %XX into its byte and gives nullopt when two hex digits do not follow: "%41" becomes
// "A", while "%4" and "%zz" fail the whole text. A "+" stays a plus. The result can hold any byte,
// NUL included, so callers check it after decoding.
std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      return std::nullopt;
    }
    out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
    i += 2;
  }
  return out;
}

// Judges one decoded path segment. Refusing empty, "." and ".." segments keeps the joined path
// from climbing out by name, and a backslash or control character is refused wherever it stands.
bool safe_segment(std::string_view segment) {
  if (segment.empty() || segment == "." || segment == "..") return false;
  return std::none_of(segment.begin(), segment.end(), [](char c) {
    return c == '\\' || c == '\0' || static_cast<unsigned char>(c) < 0x20;
  });
}

std::optional<std::string> read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  // Only `bad` counts as a failure. Streaming an empty file sets the fail bit on `content`, not on
  // `in`, so an empty file still yields an empty string rather than nullopt.
  if (in.bad()) return std::nullopt;
  return std::move(content).str();
}

}  // namespace

// Expects the head without its closing blank line, as `take_request` cuts it. Header names are
// stored in lower case, so lookups elsewhere must use lower case too; values keep their case and
// lose only the spaces and tabs around them.
std::optional<HttpRequest> parse_request_head(std::string_view head) {
  HttpRequest request;
  std::size_t line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  std::size_t first_space = request_line.find(' ');
  // When there is no first space, npos + 1 wraps to 0 and this search finds nothing either, so the
  // check below covers both cases. For "GET / HTTP/1.1" the spaces are at 3 and 5, which gives the
  // target "/".
  std::size_t second_space = request_line.find(' ', first_space + 1);
  if (first_space == std::string_view::npos || second_space == std::string_view::npos) {
    return std::nullopt;
  }
  request.method = request_line.substr(0, first_space);
  request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
  request.version = request_line.substr(second_space + 1);
  if (!request.version.starts_with("HTTP/1.")) return std::nullopt;
  if (request.method.empty() || !request.target.starts_with('/')) return std::nullopt;

  // `line_end` is the end of the line just read, and npos means that it was the last. A head with
  // only a request line therefore skips the loop and has no headers.
  while (line_end != std::string_view::npos) {
    std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    std::string_view line = head.substr(
        start, line_end == std::string_view::npos ? std::string_view::npos : line_end - start);
    if (line.empty()) continue;
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string name = lower(line.substr(0, colon));
    // A request with two Host headers (or two lengths) is ambiguous; refuse it.
    if (!request.headers.emplace(name, std::string(trim(line.substr(colon + 1)))).second) {
      return std::nullopt;
    }
  }
  return request;
}

std::string_view content_type_for(const std::filesystem::path& file) {
  static const std::map<std::string, std::string_view, std::less<>> types = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
  };
  // Only the last extension counts, in any case: "app.js.map" is looked up as ".map" and "A.PNG"
  // as ".png".
  auto found = types.find(lower(file.extension().string()));
  return found == types.end() ? std::string_view("application/octet-stream") : found->second;
}

// Maps a request path to a regular file inside `page_dir`, or nullopt. Only the index page and
// paths under /assets/ are considered; "/" stands for the index page.
std::optional<std::filesystem::path> resolve_page_file(const std::filesystem::path& page_dir,
                                                       std::string_view request_path) {
  // Decoding comes before the path is split and checked, so "%2e%2e" is seen as ".." and "%2f"
  // separates segments like a plain slash. The path must not be decoded again after the checks.
  std::optional<std::string> decoded = percent_decode(request_path);
  if (!decoded) return std::nullopt;
  std::string_view path = *decoded;
  if (path == "/") path = "/index.html";
  if (path != "/index.html" && !path.starts_with("/assets/")) return std::nullopt;

  std::filesystem::path relative;
  std::string_view rest = path.substr(1);
  while (true) {
    std::size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    // "/assets/js/app.js" passes as "assets", "js" and "app.js"; "/assets/" ends in an empty
    // segment and is refused.
    if (!safe_segment(segment)) return std::nullopt;
    relative /= std::string(segment);
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }

  // The names alone cannot leave the folder; a symbolic link still could.
  std::error_code error;
  std::filesystem::path root = std::filesystem::canonical(page_dir, error);
  if (error) return std::nullopt;
  // Resolves symbolic links, and fails for a file that does not exist, which also ends in nullopt.
  std::filesystem::path file = std::filesystem::canonical(root / relative, error);
  if (error || !std::filesystem::is_regular_file(file, error)) return std::nullopt;
  // Compares whole path components, so with root /srv/page the file /srv/page2/x differs at the
  // second name and is refused, where a comparison of string prefixes would let it through. The
  // file is inside only if the root's components run out first.
  auto [root_end, file_it] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  if (root_end != root.end()) return std::nullopt;
  return file;
}

// `start_texts` holds views, which are read again for each new session, so the texts behind them
// must outlive the host.
PageHost::PageHost(std::filesystem::path page_dir, std::string token, std::uint16_t port,
                   twinpane::shell::CommandTable commands,
                   std::vector<std::pair<std::string, std::string_view>> start_texts)
    : page_dir_(std::move(page_dir)),
      token_(std::move(token)),
      host_("127.0.0.1:" + std::to_string(port)),
      commands_(commands),
      start_texts_(std::move(start_texts)) {}

std::string PageHost::page_url() const {
  return "http://" + host_ + "/index.html?token=" + token_;
}

void PageHost::respond(const HttpRequest& request, const Respond& respond) {
  auto host = request.headers.find("host");
  if (host == request.headers.end() || host->second != host_) {
    return respond(text_response(421, "This host answers only to " + host_ + "."));
  }
  std::string_view path = request.target;
  // The query is cut off for routing only; `open_events` reads it from `request.target` again.
  path = path.substr(0, path.find('?'));
  if (path == "/events") {
    if (request.method != "GET") return respond(text_response(405, "Events are read with GET."));
    return respond(open_events(request));
  }
  if (path == "/command") {
    if (request.method != "POST")
      return respond(text_response(405, "Commands are sent with POST."));
    return take_command(request, respond);
  }
  if (request.method != "GET" && request.method != "HEAD") {
    return respond(text_response(405, "Page files are read with GET."));
  }
  respond(serve_file(path, request.method == "HEAD"));
}

HttpResponse PageHost::serve_file(std::string_view path, bool head_only) const {
  std::optional<std::filesystem::path> file = resolve_page_file(page_dir_, path);
  if (!file) return text_response(404, "Not found.");
  std::optional<std::string> content = read_file(*file);
  if (!content) return text_response(404, "Not found.");
  HttpResponse response{200, std::string(content_type_for(*file)), std::move(*content)};
  if (head_only) response.body.clear();
  return response;
}

// Opens an event stream whose first bytes are the kept events the reader has not seen. The token
// comes in the query because a browser's EventSource cannot set headers of its own; commands carry
// it in a header.
HttpResponse PageHost::open_events(const HttpRequest& request) const {
  std::string_view query = request.target;
  const size_t mark = query.find('?');
  query = mark == std::string_view::npos ? std::string_view() : query.substr(mark + 1);
  std::optional<std::string> token;
  while (!query.empty()) {
    const std::string_view pair = query.substr(0, query.find('&'));
    if (pair.starts_with("token=")) token = percent_decode(pair.substr(6));
    // Drops the pair and its "&"; the `min` covers the last pair, which has none. If "token="
    // appears more than once, the last one counts.
    query.remove_prefix(std::min(query.size(), pair.size() + 1));
  }
  if (!token || !same_secret(*token, token_)) return text_response(403, "Missing or wrong token.");
  std::uint64_t seen = 0;
  if (auto last = request.headers.find("last-event-id"); last != request.headers.end()) {
    const std::string& id = last->second;
    // At most 19 digits always fit in 64 bits, so `stoull` cannot throw. Any other id leaves
    // `seen` at 0, and every kept event is replayed.
    if (!id.empty() && id.size() <= 19 && id.find_first_not_of("0123456789") == std::string::npos)
      seen = std::stoull(id);
  }
  HttpResponse stream{200, "text/event-stream", "", true};
  for (const auto& [id, chunk] : events_) {
    if (id > seen) stream.body += chunk;
  }
  return stream;
}

// Stores the event for later readers and returns the same chunk for the streams open now; sending
// it is the caller's part.
std::string PageHost::publish(std::string_view name, const nlohmann::ordered_json& data) {
  const nlohmann::ordered_json event = {{twinpane::protocol::EVENT_NAME, name},
                                        {twinpane::protocol::EVENT_DATA, data}};
  // One line of JSON: its line feeds are escaped, so it is one "data:" field.
  std::string chunk = "id: " + std::to_string(++last_event_) + "\ndata: " +
                      event.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
                      "\n\n";
  event_bytes_ += chunk.size();
  events_.emplace_back(last_event_, chunk);
  // The oldest events go first, but the newest is kept even when it alone exceeds the limit.
  while (event_bytes_ > KEPT_EVENT_BYTES && events_.size() > 1) {
    event_bytes_ -= events_.front().second.size();
    events_.pop_front();
  }
  return chunk;
}

// Finds the page's session or creates it, dropping the oldest created one when the table is full.
// The reference stays valid until that session is dropped, since each `Session` has its own
// allocation.
PageHost::Session& PageHost::session(const std::string& name) {
  for (auto& [kept, session] : sessions_) {
    if (kept == name) return *session;
  }
  if (sessions_.size() >= KEPT_SESSIONS) {
    // Whatever the dropped session still held back is answered, not left hanging.
    for (auto& [number, held] : sessions_.front().second->held) {
      held.respond(text_response(410, "This page's session has been dropped."));
    }
    // The names of dropped sessions are bounded as well, the oldest forgotten first.
    if (dropped_.size() >= KEPT_SESSIONS) dropped_.erase(dropped_.begin());
    dropped_.push_back(std::move(sessions_.front().first));
    sessions_.erase(sessions_.begin());
  }
  auto session = std::make_unique<Session>(
      Session{twinpane::shell::SentTexts(twinpane::shell::KEPT_TEXTS_PER_NAME), 1, {}});
  // Each session starts with the files' loaded texts under `START_TEXT_ID`, as if its page had
  // already sent them.
  for (const auto& [text_name, text] : start_texts_) {
    session->sent.hold(text_name, twinpane::shell::START_TEXT_ID, text);
  }
  sessions_.emplace_back(name, std::move(session));
  return *sessions_.back().second;
}

// Checks the token, content type and session name before it parses the body, then runs, holds or
// refuses the call by its number. `respond` is called once for each request, at once or when a
// held call's turn comes.
void PageHost::take_command(const HttpRequest& request, const Respond& respond) {
  auto token = request.headers.find("x-twinpane-token");
  if (token == request.headers.end() || !same_secret(token->second, token_)) {
    return respond(text_response(403, "Missing or wrong token."));
  }
  auto type = request.headers.find("content-type");
  if (type == request.headers.end() || !lower(type->second).starts_with("application/json")) {
    return respond(text_response(415, "Commands are JSON."));
  }
  auto session_name = request.headers.find("x-twinpane-session");
  if (session_name == request.headers.end() || session_name->second.empty() ||
      session_name->second.size() > 64) {
    return respond(text_response(400, "A command call names its page's session."));
  }
  auto parsed = twinpane::shell::parse_message(request.body);
  if (auto* error = std::get_if<CommandReply>(&parsed))
    return respond(text_response(400, error->text));
  nlohmann::ordered_json message = std::move(std::get<nlohmann::ordered_json>(parsed));
  auto number =
      message.is_object() ? message.find(twinpane::protocol::MESSAGE_CALL) : message.end();
  // Negative, fractional and missing numbers all fail here, so the conversion to 64 bits below is
  // exact.
  if (number == message.end() || !number->is_number_unsigned()) {
    return respond(
        text_response(400, "A command call is numbered: {\"call\": n, \"command\": name, ...}."));
  }
  const std::uint64_t call = number->get<std::uint64_t>();

  if (std::find(dropped_.begin(), dropped_.end(), session_name->second) != dropped_.end()) {
    // Its earlier calls are forgotten, so its next ones would wait for ever.
    return respond(text_response(410, "This page's session is gone; open the page again."));
  }
  // Must follow the check of `dropped_`, since `session` would make a fresh session under the
  // dropped name.
  Session& page = session(session_name->second);
  if (call < page.next_call || page.held.contains(call)) {
    return respond(text_response(400, "This call's number was used before."));
  }
  // With calls arriving as 1, 3, 2: 1 runs, 3 is held because 2 is next, and 2 then runs and
  // releases 3 in the loop below.
  if (call > page.next_call) {
    if (page.held.size() >= MAX_HELD_CALLS) {
      return respond(text_response(400, "Too many calls wait for an earlier one."));
    }
    page.held.emplace(call, HeldCall{std::move(message), respond});
    return;
  }
  respond(run_call(page, std::move(message)));
  // The calls that were waiting for this one, in their order.
  for (auto next = page.held.find(page.next_call); next != page.held.end();
       next = page.held.find(page.next_call)) {
    // Moved out before the erase, which destroys the entry. `run_call` then advances `next_call`,
    // so the loop looks up the following number.
    HeldCall held = std::move(next->second);
    page.held.erase(next);
    held.respond(run_call(page, std::move(held.message)));
  }
}

HttpResponse PageHost::run_call(Session& session, nlohmann::ordered_json message) {
  // Counted before the call is read, so that a refused call uses up its number too; otherwise the
  // calls after it would stay held.
  ++session.next_call;
  auto read = twinpane::shell::read_call(std::move(message), commands_, session.sent);
  CommandReply answer;
  if (auto* refusal = std::get_if<CommandReply>(&read)) {
    answer = std::move(*refusal);
  } else {
    answer = twinpane::shell::answer_here(
        std::move(std::get<twinpane::shell::BridgeCall>(read).prepared));
  }
  // The answer's JSON goes into the reply as the handler wrote it; the page parses it once.
  std::string body =
      answer.ok ? R"({"ok":true,"value":)" + std::move(answer.text) + "}"
                : R"({"ok":false,"error":)" +
                      nlohmann::ordered_json(answer.text)
                          .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
                      "}";
  // A failed command is also sent with status 200; the "ok" field tells the two apart. On success
  // `answer.text` must already be valid JSON, while an error's plain text is quoted by `dump`.
  return {200, "application/json", std::move(body)};
}

// Gives 64 hex digits from 32 random bytes, and throws `std::system_error` if the system cannot
// supply them.
std::string random_token() {
  std::array<unsigned char, 32> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // `getrandom` may return fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from `filled` until the array is full.
    ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char HEX[] = "0123456789abcdef";
  std::string token;
  for (unsigned char byte : bytes) {
    // High half first: the byte 0xa7 becomes "a7".
    token += HEX[byte >> 4];
    token += HEX[byte & 0x0f];
  }
  return token;
}

}  // namespace page_host
