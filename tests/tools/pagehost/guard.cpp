/*
 * Decides whether a request is answered and makes the token that decision rests on. admitted
 * compares the address first, then the origin, then the token, and stops at the first mismatch.
 * The expected address, origin and cookie name are all built from the port, so the port must be
 * set before requests are checked.
 */
#include "tools/pagehost/guard.hpp"

#include <sys/random.h>

#include <array>

namespace tidyloom::pagehost {

std::string Guard::host() const { return "127.0.0.1:" + std::to_string(port); }

std::string Guard::origin() const { return "http://" + host(); }

// Browsers share cookies between ports of one address, so the port in the name keeps two hosts'
// tokens apart.
std::string Guard::cookie_name() const { return "tidyloom-token-" + std::to_string(port); }

bool admitted(const HttpRequest& request, const Guard& guard, Caller caller) {
    // new_token gives an empty text when it fails; such a guard admits nobody.
    if (guard.token.empty()) return false;
    const std::optional<std::string> host = request.header("Host");
    if (!host || *host != guard.host()) return false;

    const std::size_t origins = request.header_count("Origin");
    if (caller == Caller::control && origins != 0) return false;
    if (origins != 0) {
        const std::optional<std::string> origin = request.header("Origin");
        if (!origin || *origin != guard.origin()) return false;
    }

    // The first place that holds a token decides: a wrong one in the query is refused even if the
    // header or cookie is right.
    if (const auto token = query_value(request.query, "token")) {
        return same_secret(*token, guard.token);
    }
    if (const auto token = request.header("X-Tidyloom-Token")) {
        return same_secret(*token, guard.token);
    }
    // The cookie counts for pages only; a control caller must send the token in the query or the
    // header.
    if (caller == Caller::page) {
        if (const auto cookies = request.header("Cookie")) {
            if (const auto token = cookie_value(*cookies, guard.cookie_name())) {
                return same_secret(*token, guard.token);
            }
        }
    }
    return false;
}

std::string new_token() {
    std::array<unsigned char, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom may give fewer bytes than asked, so the loop continues after those already
        // filled.
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got <= 0) return {};
        filled += static_cast<std::size_t>(got);
    }
    static const char* hex = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        // High half first: the byte 0xa7 becomes "a7", so 16 bytes make 32 digits.
        token += hex[b >> 4];
        token += hex[b & 15];
    }
    return token;
}

}  // namespace tidyloom::pagehost
