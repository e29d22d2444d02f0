/*
 * Performs one blocking HTTPS GET per call and hands the body to the caller's sink as it arrives.
 * http_get sets up a fresh curl handle and a Transfer on its stack; curl calls on_body for each
 * piece, which enforces the size cap and notes in the Transfer why it stopped. After the transfer
 * http_get reads those notes before curl's own result code, because curl reports both kinds of
 * stop as the same write error. Any HTTP status that arrives counts as success here, so callers
 * must look at it themselves.
 */
#include "update/http.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "platform/product.hpp"

namespace tidyloom::update {

namespace {

// Lives for one http_get call and links it to on_body. `received` never exceeds `max_bytes`, which
// the subtraction in on_body relies on.
struct Transfer {
    CURL* curl = nullptr;
    const BodySink* sink = nullptr;
    std::uint64_t max_bytes = 0;
    std::uint64_t received = 0;
    bool too_large = false;
    bool sink_refused = false;
};

// Curl takes any return value other than the number of bytes offered as an order to abort, so 0
// stops the transfer and `bytes` lets it go on.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    long status = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    // Claiming the bytes as handled lets the transfer finish normally, so the caller gets the
    // status, such as 404, instead of a write error. They do not count towards `received`.
    if (status < 200 || status > 299) return bytes;  // an error page: not kept
    // Subtracting avoids an overflow in the sum. With a cap of 100 and 90 received, a piece of 20
    // is refused because only 10 are left; none of it reaches the sink.
    if (bytes > t.max_bytes - t.received) {
        t.too_large = true;
        return 0;
    }
    t.received += bytes;
    // The view points into curl's buffer and is valid only during this call, so a sink must copy
    // what it wants to keep.
    if (!(*t.sink)(std::string_view(data, bytes))) {
        t.sink_refused = true;
        return 0;
    }
    return bytes;
}

void init_curl_once() {
    static std::once_flag once;
    // Global set-up is not thread-safe in every libcurl, so concurrent first requests wait here
    // for a single call.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// No way through to the server, or the connection broke: the network's doing. Anything
// else (TLS, a redirect off https, a malformed answer) is the server's.
FailureKind transport_kind(CURLcode rc) {
    switch (rc) {
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        // Curl uses this one code for the connect, stall and total limits alike.
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_PARTIAL_FILE:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
            return FailureKind::network;
        default:
            return FailureKind::server;
    }
}

}  // namespace

std::string user_agent() { return std::string(product::kPackageName) + "/" + std::string(product::version()); }

Outcome<long> http_get(const HttpRequest& request, const BodySink& sink) {
    init_curl_once();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        return fail(FailureKind::network, make_error("error sending request for url (" + request.url +
                                                     "): could not start the HTTP client"));
    }

    const std::string accept = "Accept: " + request.accept;
    // Curl keeps a pointer to this list instead of copying it, so the list must outlive the
    // transfer.
    std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, accept.c_str()));
    const std::string agent = user_agent();
    // Starts blank so that an empty first character later means curl gave no further detail.
    char error_text[CURL_ERROR_SIZE] = {};
    Transfer transfer{curl.get(), &sink, request.limits.max_bytes};

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    // One redirect more than this fails the request, and transport_kind files that under server.
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps curl from using signals for timeouts, which would be unsafe in a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.limits.connect.count()));
    // Curl reads a total of 0 as no time limit at all.
    curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(request.limits.total.count()));
    // Together with the next option this is the stall limit: a speed below 1 byte per second for
    // `stall` seconds ends the transfer.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.limits.stall.count()));
    // Turns down an answer whose declared length is too big before its body is read. A server may
    // declare no length, so on_body counts as well.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(request.limits.max_bytes));
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    if (!request.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file.c_str());

    const CURLcode rc = curl_easy_perform(c);
    const std::string prefix = "error sending request for url (" + request.url + "): ";
    // Must come before the test of `rc`: a stop by on_body also sets an error there, and
    // transport_kind would call a refusing sink a server failure instead of a save failure.
    if (transfer.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
        return fail(FailureKind::server, make_error(prefix + "the answer is larger than the limit of " +
                                                    std::to_string(request.limits.max_bytes) + " bytes"));
    }
    if (transfer.sink_refused) {
        return fail(FailureKind::save, make_error(prefix + "the answer could not be stored"));
    }
    if (rc != CURLE_OK) {
        std::string message = prefix + curl_easy_strerror(rc);
        if (error_text[0] != '\0') message += std::string(" (") + error_text + ")";
        return fail(transport_kind(rc), make_error(message));
    }
    long status = 0;
    // After redirects this is the status of the last answer.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

std::string status_line(long status) {
    struct Phrase {
        long code;
        const char* text;
    };
    static constexpr Phrase phrases[] = {
        {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"},
        {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non Authoritative Information"},
        {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"},
        {207, "Multi-Status"}, {208, "Already Reported"}, {226, "IM Used"},
        {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"},
        {303, "See Other"}, {304, "Not Modified"}, {305, "Use Proxy"},
        {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
        {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"},
        {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
        {406, "Not Acceptable"}, {407, "Proxy Authentication Required"},
        {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"},
        {412, "Precondition Failed"}, {413, "Payload Too Large"}, {414, "URI Too Long"},
        {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"}, {418, "I'm a teapot"}, {421, "Misdirected Request"},
        {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"},
        {426, "Upgrade Required"}, {428, "Precondition Required"},
        {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
        {503, "Service Unavailable"}, {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"}, {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"}, {508, "Loop Detected"}, {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    // A code missing from the table, such as 306, falls through to "306 <unknown status code>".
    for (const Phrase& p : phrases) {
        if (p.code == status) return std::to_string(status) + " " + p.text;
    }
    return std::to_string(status) + " <unknown status code>";
}

}  // namespace tidyloom::update
