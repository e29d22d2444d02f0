/*
 * Turns HTTP text into values and back without touching a socket. parse_head cuts a request head
 * line by line and stops at the first broken rule with an error status in refusal; its request is
 * meant to be used only while refusal is 0. The query and cookie lookups read texts taken from
 * such a request, and the response side joins status, headers and body into the bytes to send. No
 * state is kept between calls.
 */
#include "tools/pagehost/http.hpp"

#include <algorithm>
#include <charconv>

namespace tidyloom::pagehost {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The sizes are compared first because std::equal reads as many characters of b as a has.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool is_token_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> url_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%') {
            // Both digits must lie inside the text: for "%4" i + 2 is 2 and so is the size, which
            // is refused, while "%41" passes and gives 4 * 16 + 1 = 65, the letter A.
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = hex_digit(text[i + 1]);
            const int low = hex_digit(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string_view reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 413: return "Content Too Large";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

}  // namespace

// A repeated header gives the same answer as a missing one, so a caller that must tell them apart
// asks header_count too, as parse_head does for Content-Length.
std::optional<std::string> HttpRequest::header(std::string_view name) const {
    std::optional<std::string> found;
    for (const auto& [key, value] : headers) {
        if (!same_name(key, name)) continue;
        if (found) return std::nullopt;
        found = value;
    }
    return found;
}

std::size_t HttpRequest::header_count(std::string_view name) const {
    return static_cast<std::size_t>(std::count_if(
        headers.begin(), headers.end(), [&](const auto& h) { return same_name(h.first, name); }));
}

ParsedHead parse_head(std::string_view head) {
    ParsedHead parsed;
    // read_request looks at the size only while the end of the head is missing, so an oversized
    // head whose end came with the last chunk is refused here.
    if (head.size() > kMaxHeadBytes) {
        parsed.refusal = 431;
        return parsed;
    }
    // Takes the next line off the front of head. The last line has no line break after it: find
    // gives npos, substr takes the rest and head becomes empty, so the following call returns
    // none.
    auto next_line = [&head]() -> std::optional<std::string_view> {
        if (head.empty()) return std::nullopt;
        const std::size_t end = head.find("\r\n");
        std::string_view line = head.substr(0, end);
        head.remove_prefix(end == std::string_view::npos ? head.size() : end + 2);
        return line;
    };

    // Request line: METHOD SP target SP HTTP/1.x
    const std::optional<std::string_view> first = next_line();
    if (!first) {
        parsed.refusal = 400;
        return parsed;
    }
    const std::size_t sp1 = first->find(' ');
    // With no first space sp2 is npos as well, so the test below covers both. In "GET /a HTTP/1.1"
    // sp1 is 3 and sp2 is 6; a third space is refused.
    const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : first->find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || first->find(' ', sp2 + 1) != std::string_view::npos) {
        parsed.refusal = 400;
        return parsed;
    }
    const std::string_view method = first->substr(0, sp1);
    const std::string_view target = first->substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string_view version = first->substr(sp2 + 1);
    if (method.empty() || !std::all_of(method.begin(), method.end(), is_token_char) ||
        (version != "HTTP/1.1" && version != "HTTP/1.0") || target.empty() ||
        target.front() != '/') {
        parsed.refusal = 400;
        return parsed;
    }
    for (char c : target) {
        // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
        // refused as control characters.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
            parsed.refusal = 400;
            return parsed;
        }
    }
    HttpRequest& request = parsed.request;
    request.method = std::string(method);
    const std::size_t question = target.find('?');
    request.path = std::string(target.substr(0, question));
    if (question != std::string_view::npos) request.query = std::string(target.substr(question + 1));

    while (const std::optional<std::string_view> line = next_line()) {
        const std::size_t colon = line->find(':');
        if (colon == std::string_view::npos || colon == 0) {
            parsed.refusal = 400;
            return parsed;
        }
        const std::string_view name = line->substr(0, colon);
        // A space is no token character, so both "Name : x" and a line that begins with a space
        // end in 400.
        if (!std::all_of(name.begin(), name.end(), is_token_char)) {
            parsed.refusal = 400;
            return parsed;
        }
        const std::string_view value = trim(line->substr(colon + 1));
        for (char c : value) {
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) {
                parsed.refusal = 400;
                return parsed;
            }
        }
        request.headers.emplace_back(std::string(name), std::string(value));
    }

    // The body is read by Content-Length alone, so a request that frames it in another way has to
    // stop here.
    if (request.header_count("Transfer-Encoding") != 0) {
        parsed.refusal = 501;
        return parsed;
    }
    const std::size_t lengths = request.header_count("Content-Length");
    if (lengths > 1) {
        parsed.refusal = 400;
        return parsed;
    }
    if (lengths == 1) {
        const std::string text = *request.header("Content-Length");
        std::size_t length = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
        // The whole text must be digits: "12a" stops at the "a" and gives 400, as does an empty
        // value. A number too large for size_t gives 413, like one above kMaxBodyBytes.
        if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
            parsed.refusal = error == std::errc::result_out_of_range ? 413 : 400;
            return parsed;
        }
        if (length > kMaxBodyBytes) {
            parsed.refusal = 413;
            return parsed;
        }
        parsed.content_length = length;
    }
    return parsed;
}

std::optional<std::string> query_value(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
        const std::size_t equals = item.find('=');
        const std::optional<std::string> key = url_decode(item.substr(0, equals));
        // A name that does not decode is skipped, but a matching name whose value does not decode
        // ends the search with none. The first match wins.
        if (!key || *key != name) continue;
        if (equals == std::string_view::npos) return std::string();
        return url_decode(item.substr(equals + 1));
    }
    return std::nullopt;
}

std::optional<std::string> cookie_value(std::string_view cookies, std::string_view name) {
    while (!cookies.empty()) {
        const std::size_t semi = cookies.find(';');
        const std::string_view item = trim(cookies.substr(0, semi));
        cookies.remove_prefix(semi == std::string_view::npos ? cookies.size() : semi + 1);
        const std::size_t equals = item.find('=');
        // Only the first "=" separates, so a value may contain more of them; unlike a query value
        // it is not decoded.
        if (equals != std::string_view::npos && item.substr(0, equals) == name) {
            return std::string(item.substr(equals + 1));
        }
    }
    return std::nullopt;
}

HttpResponse text_response(int status, std::string body) {
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

HttpResponse json_response(int status, std::string body) {
    HttpResponse response;
    response.status = status;
    response.content_type = "application/json";
    response.body = std::move(body);
    return response;
}

// Extra headers are written as they are, so a line break in a name or value would end that header
// early; callers must pass none.
std::string serialize(const HttpResponse& response) {
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " +
                      std::string(reason(response.status)) + "\r\n";
    out += "Content-Type: " + response.content_type + "\r\n";
    // HTTP allows no Content-Length in a 204 answer.
    if (response.status != 204) {
        out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    }
    out += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    out += "\r\n";
    out += response.body;
    return out;
}

// There is no Content-Length because the stream lasts until the connection closes. The retry line
// asks the browser to wait 300 ms before it reconnects.
std::string event_stream_head() {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
           "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\nretry: 300\n\n";
}

// Two lines "a" and "b" become "data: a" and "data: b", then a blank line, which ends the event.
// Empty data still gives one "data: " line.
std::string event_stream_message(std::string_view data) {
    std::string out;
    while (true) {
        const std::size_t end = data.find('\n');
        std::string_view line = data.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out += "data: ";
        out += line;
        out += '\n';
        if (end == std::string_view::npos) break;
        data.remove_prefix(end + 1);
    }
    out += '\n';
    return out;
}

bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

}  // namespace tidyloom::pagehost
