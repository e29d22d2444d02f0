/*
 * Vets an updater URL template and turns it into the URL to request. The two steps share no state:
 * check_endpoint has libcurl parse the template with its placeholders still in it, and
 * fill_endpoint substitutes text without checking the result. Only the version is percent-encoded
 * on its way in.
 */
#include "update/endpoint.hpp"

#include <curl/curl.h>

#include <memory>

namespace tidyloom::update {

namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct TextDeleter {
    void operator()(char* t) const { curl_free(t); }
};

// The search resumes behind the inserted text, so a value that contains its own placeholder is not
// expanded again and the loop ends. `from` must not be empty.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

std::string percent_encoded(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        // Without the cast, a byte above 0x7F could be negative and index outside `hex`.
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += ch;
        } else {
            // A '+' in a version is 0x2B: the high half gives '2', the low half 'B', so "1.0+5"
            // becomes "1.0%2B5".
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

}  // namespace

Status check_endpoint(std::string_view url_template) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) return make_error("could not start the URL parser");
    const std::string text(url_template);
    // Unknown schemes are let through the parser so that they reach the https test below and get
    // its message.
    if (const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, text.c_str(),
                                          CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE);
        rc != CURLUE_OK) {
        return make_error(std::string(curl_url_strerror(rc)) + ": " + text);
    }
    char* scheme_raw = nullptr;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme_raw, 0) != CURLUE_OK) {
        return make_error("the updater endpoint has no scheme: " + text);
    }
    const std::unique_ptr<char, TextDeleter> scheme(scheme_raw);
    if (std::string_view(scheme.get()) != "https") {
        return make_error("The configured updater endpoint must use a secure protocol like `https`.");
    }
    return Status::success();
}

std::string fill_endpoint(std::string url_template, const EndpointValues& values) {
    const std::pair<std::string_view, std::string> fills[] = {
        {"target", values.target},
        {"arch", values.arch},
        {"current_version", percent_encoded(values.current_version)},
        {"bundle_type", values.bundle_type},
    };
    for (const auto& [name, value] : fills) {
        replace_all(url_template, "{{" + std::string(name) + "}}", value);
        // The encoded form is matched with capital hex digits only.
        replace_all(url_template, "%7B%7B" + std::string(name) + "%7D%7D", value);
    }
    return url_template;
}

}  // namespace tidyloom::update
