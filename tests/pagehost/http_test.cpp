/*
 * Checks the page host's request and response handling through direct function calls, with no
 * socket opened. A raw head passes through parse_head, which yields either a request or the HTTP
 * status to refuse it with. The request's headers and query then decide, together with a Guard
 * holding the token and port, whether admitted lets the caller in. The remaining tests cover what
 * goes back: pages with the bridge script inserted, serialized responses and event stream
 * messages.
 */
#include "tools/pagehost/http.hpp"

#include <gtest/gtest.h>

#include "tools/pagehost/guard.hpp"
#include "tools/pagehost/page_files.hpp"

namespace tidyloom::pagehost {
namespace {

TEST(PagehostHttp, ReadsARequestHead) {
    // The head is passed without the blank line that ends it on the wire. Its odd case, padding
    // and repeated header are there for the checks below.
    const ParsedHead parsed = parse_head(
        "POST /__tidyloom/invoke?page=3&token=a%2Bb HTTP/1.1\r\nHost: 127.0.0.1:80\r\n"
        "content-length:  12 \r\nX-Twice: 1\r\nx-twice: 2");
    // A refusal of 0 means the head was accepted; otherwise it is the status to answer with.
    ASSERT_EQ(parsed.refusal, 0);
    EXPECT_EQ(parsed.request.method, "POST");
    EXPECT_EQ(parsed.request.path, "/__tidyloom/invoke");
    // The query stays percent-encoded here and is decoded only by query_value, so an encoded "&"
    // or "=" cannot be mistaken for a separator.
    EXPECT_EQ(parsed.request.query, "page=3&token=a%2Bb");
    EXPECT_EQ(parsed.content_length, 12u);
    EXPECT_EQ(parsed.request.header("HOST"), "127.0.0.1:80");
    // A header given twice has no single value, so the lookup returns nothing, while header_count
    // still tells it apart from an absent one.
    EXPECT_EQ(parsed.request.header("X-Twice"), std::nullopt);
    EXPECT_EQ(parsed.request.header_count("x-TWICE"), 2u);
    EXPECT_EQ(query_value(parsed.request.query, "token"), "a+b");
    EXPECT_EQ(query_value(parsed.request.query, "page"), "3");
    EXPECT_EQ(query_value(parsed.request.query, "none"), std::nullopt);
    // A broken escape, whether not hexadecimal or cut short, makes the value count as absent
    // instead of being passed on half decoded.
    EXPECT_EQ(query_value("token=%zz", "token"), std::nullopt);
    EXPECT_EQ(query_value("token=%2", "token"), std::nullopt);
}

TEST(PagehostHttp, RefusesWhatItDoesNotServe) {
    // One byte over the limit, to pin the exact edge.
    const std::string big_body = "Content-Length: " + std::to_string(kMaxBodyBytes + 1);
    const struct {
        std::string head;
        int status;
    } cases[] = {
        {"", 400},
        {"GET /\r\n", 400},
        {"GET / HTTP/2\r\n", 400},
        {"GET index.html HTTP/1.1", 400},
        {"GET /a b HTTP/1.1", 400},
        {"G(T / HTTP/1.1", 400},
        {"GET / HTTP/1.1\r\nno colon here", 400},
        {"GET / HTTP/1.1\r\n: empty name", 400},
        {"GET / HTTP/1.1\r\nX: a\x01z", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 1", 400},
        {"POST / HTTP/1.1\r\nContent-Length: -1", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999", 413},
        {"POST / HTTP/1.1\r\n" + big_body, 413},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked", 501},
        {"GET / HTTP/1.1\r\nX: " + std::string(kMaxHeadBytes, 'x'), 431},
    };
    // A repeated Content-Length is refused even when both values agree. The length of 23 nines
    // does not fit in 64 bits and must give 413 like any other oversized body, not wrap to a small
    // number. In the last case the header value alone fills the head limit, so the text before it
    // takes the head over.
    for (const auto& c : cases) EXPECT_EQ(parse_head(c.head).refusal, c.status) << c.head.substr(0, 60);
}

TEST(PagehostHttp, AdmitsOnlyItsOwnAddressOriginAndToken) {
    const Guard guard{"0123456789abcdef0123456789abcdef", 4242};
    const auto request = [](std::vector<std::pair<std::string, std::string>> headers,
                            std::string query = "") {
        HttpRequest r;
        r.method = "GET";
        r.path = "/index.html";
        r.query = std::move(query);
        r.headers = std::move(headers);
        return r;
    };
    const std::pair<std::string, std::string> host{"Host", "127.0.0.1:4242"};
    const std::pair<std::string, std::string> token{"X-Tidyloom-Token", guard.token};
    // The cookie name carries the port because browsers share cookies between ports of one host;
    // two page hosts would otherwise overwrite each other's token.
    const std::string cookie = "a=b; tidyloom-token-4242=" + guard.token;

    // A page may show its token in the query, in a header or in a cookie, and any one of them is
    // enough with the right Host.
    EXPECT_TRUE(admitted(request({host}, "token=" + guard.token), guard, Caller::page));
    EXPECT_TRUE(admitted(request({host, token}), guard, Caller::page));
    EXPECT_TRUE(admitted(request({host, {"Cookie", cookie}}), guard, Caller::page));
    EXPECT_TRUE(admitted(request({host, token, {"Origin", "http://127.0.0.1:4242"}}), guard,
                         Caller::page));
    EXPECT_TRUE(admitted(request({host, token}), guard, Caller::control));

    EXPECT_FALSE(admitted(request({host}), guard, Caller::page));
    EXPECT_FALSE(admitted(request({host, {"X-Tidyloom-Token", "0123"}}), guard, Caller::page));
    EXPECT_FALSE(admitted(request({host}, "token=" + guard.token + "0"), guard, Caller::page));
    // A wrong token in the query is not saved by a right one elsewhere.
    EXPECT_FALSE(admitted(request({host, token}, "token=bad"), guard, Caller::page));
    // The Host header must appear exactly once and hold the numeric address with the port; even
    // "localhost" is refused.
    EXPECT_FALSE(admitted(request({token}), guard, Caller::page));
    EXPECT_FALSE(admitted(request({{"Host", "localhost:4242"}, token}), guard, Caller::page));
    EXPECT_FALSE(admitted(request({host, host, token}), guard, Caller::page));
    EXPECT_FALSE(admitted(request({host, token, {"Origin", "null"}}), guard, Caller::page));
    EXPECT_FALSE(admitted(request({host, token, {"Origin", "http://127.0.0.1:4243"}}), guard,
                          Caller::page));
    // Control callers are held to stricter rules than pages: an Origin header rules them out even
    // when it is the host's own, and a cookie does not count as their token.
    EXPECT_FALSE(admitted(request({host, token, {"Origin", "http://127.0.0.1:4242"}}), guard,
                          Caller::control));
    EXPECT_FALSE(admitted(request({host, {"Cookie", cookie}}), guard, Caller::control));
    EXPECT_FALSE(admitted(request({host, token}), Guard{"", 4242}, Caller::page));

    EXPECT_EQ(new_token().size(), 32u);
    EXPECT_NE(new_token(), new_token());
}

TEST(PagehostHttp, PutsTheBridgeBeforeThePageScripts) {
    // The address is passed with a plain "&" but must be written as "&amp;" inside the attribute.
    const std::string tag = "<script src=\"/b.js?page=1&amp;token=t\"></script>";
    const struct {
        std::string html;
        std::string expected;
    } cases[] = {
        {"<!doctype html><html><HEAD lang=x><script type=module></script></head>",
         "<!doctype html><html><HEAD lang=x>" + tag + "<script type=module></script></head>"},
        {"<!DOCTYPE html><header></header>", "<!DOCTYPE html>" + tag + "<header></header>"},
        {"<p>bare</p>", tag + "<p>bare</p>"},
    };
    // The tag goes right after the opening head tag, in whatever case and with its attributes;
    // without one it follows the doctype, and failing that it comes first. "<header>" must not be
    // taken for a head.
    for (const auto& c : cases) EXPECT_EQ(with_bridge_script(c.html, "/b.js?page=1&token=t"), c.expected);

    EXPECT_EQ(window_of_page("/index.html"), "main");
    EXPECT_EQ(window_of_page("/"), "main");
    EXPECT_EQ(window_of_page("/pill.html"), "pill");
    // Only pages belong to a window; a script or other asset gives no value.
    EXPECT_EQ(window_of_page("/assets/main.js"), std::nullopt);
    EXPECT_EQ(asset_path_of("/"), "/index.html");
}

TEST(PagehostHttp, WritesResponsesAndEventMessages) {
    HttpResponse response = json_response(200, "{}");
    // Added headers are written after the fixed ones, in front of the blank line that starts the
    // body.
    response.headers.emplace_back("Set-Cookie", "a=b");
    EXPECT_EQ(serialize(response),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
              "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n"
              "Set-Cookie: a=b\r\n\r\n{}");
    EXPECT_EQ(event_stream_message("{\"a\":1}"), "data: {\"a\":1}\n\n");
    // Each line of the text needs its own "data: " prefix, since a blank line ends an event. CRLF
    // counts as one break, and the final LF leaves an empty last line that is sent too.
    EXPECT_EQ(event_stream_message("[1,\r\n2]\n"), "data: [1,\ndata: 2]\ndata: \n\n");
    EXPECT_EQ(cookie_value("x=1;  tidyloom=abc ;y=2", "tidyloom"), "abc");
    // The whole cookie name must match, not just its end.
    EXPECT_EQ(cookie_value("xtidyloom=abc", "tidyloom"), std::nullopt);
}

}  // namespace
}  // namespace tidyloom::pagehost
