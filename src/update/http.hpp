// HTTPS requests with libcurl: https only, also for every redirect; certificate and host
// checks always on; a time limit to connect, a stall limit and a limit in all; a size cap.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "update/failure.hpp"

namespace tidyloom::update {

struct HttpLimits {
    std::chrono::seconds connect{30};
    // The transfer fails when no byte arrives for this long.
    std::chrono::seconds stall{60};
    std::chrono::seconds total{600};
    std::uint64_t max_bytes = 1 << 20;
};

struct HttpRequest {
    std::string url;
    std::string accept;
    HttpLimits limits;
    // A CA bundle to trust instead of the system's. Empty in the program; only tests set it.
    std::string ca_file;
};

// Receives the body of a 2xx answer piece by piece; false stops the transfer.
using BodySink = std::function<bool(std::string_view piece)>;

// Sends a GET and returns the final status after redirects. The body of an answer outside
// 200 to 299 is dropped. A failure is the client's message naming the URL, of the kind
// network (no way through, or the connection broke), server, or save (the sink refused).
Outcome<long> http_get(const HttpRequest& request, const BodySink& sink);

// "404 Not Found"; "<unknown status code>" after the number when it has no standard name.
std::string status_line(long status);

// The user agent the requests carry: "tidyloom/<version>".
std::string user_agent();

}  // namespace tidyloom::update
