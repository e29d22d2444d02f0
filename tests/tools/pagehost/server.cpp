/*
 * Accepts loopback connections and gives each its own thread, which reads one request, checks who
 * sent it, answers and closes. Connection threads do not touch the hosted pages directly: they run
 * or post work on the main loop and carry back copies, such as an id, a label or a shared outbox.
 * A page load registers a page and puts its id into the bridge script's URL; invoke and event
 * requests then name that page by the id. Commands are posted to the loop while the connection
 * thread waits for the reply, and an event stream keeps its thread until sending fails.
 */
#include "tools/pagehost/server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include "commands/dispatcher.hpp"
#include "platform/thread_start.hpp"
#include "platform/unique_fd.hpp"
#include "records/json_write.hpp"
#include "shell/page_router.hpp"
#include "tools/pagehost/control.hpp"
#include "tools/pagehost/page_files.hpp"

namespace tidyloom::pagehost {

namespace {

// Each connection costs a thread and a descriptor, and an open event stream holds both for as long
// as it lasts.
constexpr int kMaxConnections = 256;
// Also the longest a quiet stream goes without a send, and only a failed send shows that the page
// has gone.
constexpr std::chrono::seconds kIdleStreamPing{10};

// Closes the socket and counts the connection out when the connection's thread ends.
struct Connection {
    platform::UniqueFd fd;
    std::shared_ptr<std::atomic<int>> open;
    Connection(int f, std::shared_ptr<std::atomic<int>> count) : fd(f), open(std::move(count)) {}
    // The descriptor is closed before the count goes down, so a connection still holding one stays
    // within the limit.
    ~Connection() {
        fd.reset();
        --*open;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

// Sends everything or returns false; a single send may take only part of the bytes. MSG_NOSIGNAL
// makes a closed peer show up as an error instead of a SIGPIPE that would end the process. A send
// that times out counts as a failure too.
bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// The limit holds for each single recv or send, not for the request as a whole.
void set_timeouts(int fd, int seconds) {
    timeval limit{};
    limit.tv_sec = seconds;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// Reads one request: its head within kMaxHeadBytes, then its body. The refusal status
// when it cannot be served; 0 when the peer left or went quiet (nothing is answered).
int read_request(int fd, HttpRequest& request) {
    std::string buffer;
    std::size_t head_end = std::string::npos;
    char chunk[8192];
    while (head_end == std::string::npos) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        // A connection that closes or times out before its first byte gets no answer; one that
        // stops halfway through the head gets 408.
        if (got <= 0) return buffer.empty() ? 0 : 408;
        buffer.append(chunk, static_cast<std::size_t>(got));
        head_end = buffer.find("\r\n\r\n");
        if (head_end == std::string::npos && buffer.size() > kMaxHeadBytes) return 431;
    }
    ParsedHead parsed = parse_head(std::string_view(buffer).substr(0, head_end));
    if (parsed.refusal != 0) return parsed.refusal;
    request = std::move(parsed.request);
    // The last chunk may already hold the start of the body. The 4 skips the blank line's
    // "\r\n\r\n".
    std::string body = buffer.substr(head_end + 4);
    if (body.size() > parsed.content_length) return 400;  // no second request on a connection
    while (body.size() < parsed.content_length) {
        // Asks for no more than is missing: with a length of 10000 and 3000 bytes here, at most
        // 7000 are read, so the body ends at exactly content_length.
        const ssize_t got = ::recv(fd, chunk,
                                   std::min(sizeof chunk, parsed.content_length - body.size()), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return 408;
        body.append(chunk, static_cast<std::size_t>(got));
    }
    request.body = std::move(body);
    return 200;
}

std::optional<int> page_id_of(const HttpRequest& request) {
    const std::optional<std::string> text = query_value(request.query, "page");
    // Nine digits fit an int, as 999999999 is below 2147483647, so a longer text can be refused
    // before it is parsed.
    if (!text || text->empty() || text->size() > 9) return std::nullopt;
    int id = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), id);
    if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return id;
}

// A page's command answer: the reply is given once; a call dropped unanswered gets an
// error, so that the waiting request always ends.
class ReplyWaiter {
public:
    explicit ReplyWaiter(std::string name) : name_(std::move(name)) {}
    // Runs when the last holder lets go of the waiter. Without a value set here a dropped call
    // would leave the future with a broken promise instead of a readable error.
    ~ReplyWaiter() {
        if (!answered_.exchange(true)) {
            done_.set_value(make_error("Command " + name_ + " gave no reply"));
        }
    }
    ReplyWaiter(const ReplyWaiter&) = delete;
    ReplyWaiter& operator=(const ReplyWaiter&) = delete;

    // To be called once: a promise hands out its future a single time and throws on a second
    // request.
    std::future<Result<std::string>> future() { return done_.get_future(); }
    void answer(Result<std::string> result) {
        // The exchange lets only the first answer through; setting a promise twice would throw.
        if (!answered_.exchange(true)) done_.set_value(std::move(result));
    }

private:
    std::string name_;
    std::promise<Result<std::string>> done_;
    std::atomic<bool> answered_{false};
};

// The HTML is loaded before the page is registered, so a missing page leaves no entry behind. Each
// load, a reload included, gets an id of its own.
HttpResponse serve_page(const HttpRequest& request, const std::string& label,
                        const ServerParts& parts) {
    const std::string path = asset_path_of(request.path);
    const std::optional<std::string> html = load_asset(*parts.assets, path);
    if (!html) return text_response(404, "no such page");
    // The page list belongs to the main loop, so the page is added there and only its id, a plain
    // number, comes back to this thread.
    const int id = parts.loop->run([&] { return parts.app->add_page(label).id; });
    const std::string script = "/__tidyloom/bridge.js?page=" + std::to_string(id) +
                               "&token=" + parts.guard.token;
    HttpResponse response;
    response.content_type = "text/html";
    response.body = with_bridge_script(*html, script);
    // The page's own loads (scripts, styles) carry the token by this cookie.
    response.headers.emplace_back("Set-Cookie", parts.guard.cookie_name() + "=" +
                                                    parts.guard.token +
                                                    "; Path=/; HttpOnly; SameSite=Strict");
    return response;
}

// Assets are stored brotli-compressed and sent unpacked; a failed decompression is answered like
// an unknown path.
HttpResponse serve_asset(const HttpRequest& request, const ServerParts& parts) {
    const shell::Asset* asset = shell::find_asset(*parts.assets, request.path);
    if (asset == nullptr) return text_response(404, "not found");
    std::optional<std::string> plain = shell::brotli_decompress(asset->compressed);
    if (!plain) return text_response(404, "not found");
    HttpResponse response;
    response.content_type = std::string(asset->content_type);
    response.body = std::move(*plain);
    return response;
}

std::string page_path_of(const std::string& label) {
    return label == "pill" ? "/pill.html" : "/index.html";
}

// A reply as the page bridge reads it: {"ok": <the value>} or {"err": <the text>}.
HttpResponse reply_response(const Result<std::string>& result) {
    // The value is put in unquoted, so it must already be JSON: 3 gives {"ok":3}. A failed command
    // is still status 200, since the HTTP request itself worked and the bridge reads the error
    // from the body.
    if (result.ok()) return json_response(200, "{\"ok\":" + result.value() + "}");
    return json_response(200, "{\"err\":" + json::quote(result.error_text()) + "}");
}

// Works in three steps: look up the page's label on the loop, have the message admitted on this
// thread, then post the call and block until its reply. A message that is not admitted never
// reaches the loop.
HttpResponse serve_invoke(const HttpRequest& request, const ServerParts& parts) {
    const std::optional<int> id = page_id_of(request);
    if (!id) return text_response(400, "no page");
    // The label is copied out because a HostedPage may be used on the main loop only.
    const std::optional<std::string> label =
        parts.loop->run([&]() -> std::optional<std::string> {
            HostedPage* page = parts.app->page(*id);
            return page ? std::optional<std::string>(page->label) : std::nullopt;
        });
    if (!label) return text_response(404, "no such page");

    // The page address is rebuilt from the label stored at page load, not taken from the request.
    Result<shell::AdmittedCall> admitted = shell::admit_page_message(
        request.body, *label, std::string(shell::kPageOrigin) + page_path_of(*label));
    if (!admitted) return reply_response(admitted.error());

    auto waiter = std::make_shared<ReplyWaiter>(admitted.value().call.name);
    std::future<Result<std::string>> answer = waiter->future();
    // Posted rather than run, because a handler may keep its reply function and answer later. The
    // waiter is moved in so that this thread holds no reference: if the call is dropped, the
    // waiter is destroyed and get() below still returns. parts is captured by reference and must
    // outlive the work.
    parts.loop->post([admitted = std::move(admitted).value(), id = *id, &parts,
                      waiter = std::move(waiter)] {
        // The page is looked up again on the loop, and the call is served with null listeners when
        // it is not found.
        HostedPage* page = parts.app->page(id);
        if (page != nullptr && admitted.call.name == "plugin:event|listen") {
            const json::Value* event = admitted.call.args.find("event");
            if (event != nullptr && event->is_string()) {
                page->asked_events.insert(event->as_string());
            }
        }
        shell::serve_page_call(
            admitted,
            [&parts](const CommandCall& call, ReplyFn reply) {
                return invoke_handler(parts.core, *parts.app, call, std::move(reply));
            },
            *parts.app, page != nullptr ? &page->listeners : nullptr,
            [waiter](Result<std::string> r) { waiter->answer(std::move(r)); });
    });
    return reply_response(answer.get());
}

// Holds the connection and sends the page's events as they come, with a comment line now
// and then to find a page that has gone.
void stream_events(int fd, const HttpRequest& request, const ServerParts& parts) {
    const std::optional<int> id = page_id_of(request);
    std::shared_ptr<Outbox> outbox;
    if (id) {
        // Sharing the outbox lets this thread wait on it away from the loop; Outbox has its own
        // lock, and the shared pointer keeps it alive.
        outbox = parts.loop->run([&]() -> std::shared_ptr<Outbox> {
            HostedPage* page = parts.app->page(*id);
            return page ? page->outbox : nullptr;
        });
    }
    if (!outbox) {
        (void)send_all(fd, serialize(text_response(404, "no such page")));
        return;
    }
    if (!send_all(fd, event_stream_head())) return;
    for (;;) {
        const std::vector<std::string> messages =
            outbox->take(std::chrono::duration_cast<std::chrono::milliseconds>(kIdleStreamPing));
        if (messages.empty()) {
            // A line that starts with a colon is a comment in an event stream, so the page sees no
            // event.
            if (!send_all(fd, ": idle\n\n")) return;
            continue;
        }
        for (std::size_t i = 0; i < messages.size(); ++i) {
            if (!send_all(fd, event_stream_message(messages[i]))) {
                // Not sent: kept for the page's next stream.
                for (std::size_t j = i; j < messages.size(); ++j) outbox->push(messages[j]);
                return;
            }
        }
    }
}

// The Connection comes first, so each return below closes the socket and lowers the count.
void handle_connection(int fd, std::shared_ptr<std::atomic<int>> open,
                       const ServerParts& parts) {
    Connection connection(fd, std::move(open));
    // Set before the first read, or a peer that connects and sends nothing would hold the thread
    // without end.
    set_timeouts(fd, 10);
    HttpRequest request;
    const int status = read_request(fd, request);
    if (status == 0) return;
    if (status != 200) {
        (void)send_all(fd, serialize(text_response(status, "")));
        return;
    }
    const std::optional<HttpResponse> response = answer_request(request, fd, parts);
    // No response means the event stream has already written to the socket itself.
    if (response) (void)send_all(fd, serialize(*response));
}

}  // namespace

// Sets port only on success. The early returns close the socket through UniqueFd, while release at
// the end hands the descriptor to the caller, who must close it.
Result<int> listen_on_loopback(std::uint16_t& port) {
    platform::UniqueFd listening(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listening) return make_error(std::string("socket: ") + std::strerror(errno));
    const int fd = listening.get();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname then reads back.
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 64) != 0) {
        return make_error(std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno));
    }
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return make_error(std::string("getsockname: ") + std::strerror(errno));
    }
    port = ntohs(address.sin_port);
    return listening.release();
}

// Admission comes before method and path, so a refused caller gets 403 whatever it asked for.
// Control paths are admitted as Caller::control, all others as Caller::page. An empty result means
// that the answer was already written to fd.
std::optional<HttpResponse> answer_request(const HttpRequest& request, int fd,
                                           const ServerParts& parts) {
    constexpr std::string_view control_prefix = "/__control/";
    if (request.path.starts_with(control_prefix)) {
        if (!admitted(request, parts.guard, Caller::control)) return text_response(403, "");
        if (request.method != "POST") return text_response(405, "");
        return run_control(std::string_view(request.path).substr(control_prefix.size()),
                           request.body, *parts.app, *parts.loop, parts.core);
    }
    if (!admitted(request, parts.guard, Caller::page)) return text_response(403, "");

    if (request.path == "/__tidyloom/invoke") {
        if (request.method != "POST") return text_response(405, "");
        return serve_invoke(request, parts);
    }
    // From here on the routes take GET only; any other method, HEAD included, gets 405.
    if (request.method != "GET") return text_response(405, "");
    if (request.path == "/__tidyloom/bridge.js") {
        HttpResponse response;
        response.content_type = "text/javascript";
        response.body = parts.bridge_script;
        return response;
    }
    if (request.path == "/__tidyloom/events") {
        stream_events(fd, request, parts);
        return std::nullopt;
    }
    // Browsers ask for it on their own; the pages have none.
    if (request.path == "/favicon.ico") return text_response(204, "");
    // Pages are matched before assets, since the plain asset would come without a page id and
    // bridge script.
    if (const std::optional<std::string> label = window_of_page(request.path)) {
        return serve_page(request, *label, parts);
    }
    return serve_asset(request, parts);
}

// Does not return. The connection threads keep a reference to parts, so the caller must keep it
// alive for as long as they run.
void serve_forever(int listen_fd, const ServerParts& parts) {
    auto open = std::make_shared<std::atomic<int>>(0);
    for (;;) {
        platform::UniqueFd accepted(::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC));
        if (!accepted) {
            // Out of descriptors: let some connections end first.
            if (errno == EMFILE || errno == ENFILE) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            continue;
        }
        // fetch_add returns the count before this connection: 255 lets it in as the 256th, while
        // 256 refuses it. The count is then taken back, and accepted closes the socket at the end
        // of the round.
        if (open->fetch_add(1) >= kMaxConnections) {
            --*open;
            continue;
        }
        // The connection's thread owns the descriptor from here on; without a thread the
        // connection is closed unanswered.
        const int fd = accepted.get();
        if (platform::start_detached([fd, open, &parts] { handle_connection(fd, open, parts); })) {
            (void)accepted.release();
        } else {
            // No Connection was made to lower the count, so it is done here.
            --*open;
        }
    }
}

}  // namespace tidyloom::pagehost
