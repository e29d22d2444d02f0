// Which requests the page host answers: those to its own address, from its own pages or
// from the test that started it, carrying its token.
#pragma once

#include <cstdint>
#include <string>

#include "tools/pagehost/http.hpp"

namespace tidyloom::pagehost {

enum class Caller {
    page,     // a page in the browser: Origin absent or the host's own
    control,  // the test driving the host: no Origin at all
};

struct Guard {
    std::string token;
    std::uint16_t port = 0;

    std::string host() const;         // "127.0.0.1:<port>"
    std::string origin() const;       // "http://127.0.0.1:<port>"
    std::string cookie_name() const;  // the cookie that carries the token to a page's loads
};

// True when the request names the host's own address (one Host header, exactly it), its
// Origin fits the caller, and it carries the token: as the query's "token", the header
// "X-Tidyloom-Token" or the host's cookie.
bool admitted(const HttpRequest& request, const Guard& guard, Caller caller);

// A new random token: 32 hexadecimal digits; empty when the system gives no randomness.
std::string new_token();

}  // namespace tidyloom::pagehost
