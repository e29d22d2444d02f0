// The small part of HTTP/1.1 the page host speaks: one request per connection, read with
// bounded sizes, and a whole response written back. No chunked bodies, no keep-alive.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tidyloom::pagehost {

inline constexpr std::size_t kMaxHeadBytes = 16 * 1024;
inline constexpr std::size_t kMaxBodyBytes = 8 * 1024 * 1024;

struct HttpRequest {
    std::string method;
    std::string path;   // the target up to "?"
    std::string query;  // after "?", empty when none
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The value of the header named `name` (any case); none when it is absent or given
    // more than once.
    std::optional<std::string> header(std::string_view name) const;
    // How many times the header is given.
    std::size_t header_count(std::string_view name) const;
};

// The head of a request: its status when it cannot be served (400, 413, 431, 501), else
// the request without its body and the body's length.
struct ParsedHead {
    int refusal = 0;
    HttpRequest request;
    std::size_t content_length = 0;
};

// Parses the head of a request, `head` being everything before the blank line.
ParsedHead parse_head(std::string_view head);

// The value of a query parameter, "+" and "%XX" decoded; none when absent or badly encoded.
std::optional<std::string> query_value(std::string_view query, std::string_view name);

// The value of a cookie in a Cookie header; none when absent.
std::optional<std::string> cookie_value(std::string_view cookies, std::string_view name);

struct HttpResponse {
    int status = 200;
    std::string content_type = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // extra ones
};

HttpResponse text_response(int status, std::string body);
HttpResponse json_response(int status, std::string body);

// The response as bytes: status line, headers (with Content-Length, Connection: close and
// no caching), blank line, body.
std::string serialize(const HttpResponse& response);

// The head of an event stream (text/event-stream), sent before its events.
std::string event_stream_head();

// One server-sent event carrying `data`; each line of it becomes a "data:" line.
std::string event_stream_message(std::string_view data);

// Equal texts, compared in a time that does not depend on where they differ.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace tidyloom::pagehost
