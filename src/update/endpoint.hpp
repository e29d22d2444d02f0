// The update endpoint: a URL template whose placeholders are filled before each check.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace tidyloom::update {

struct EndpointValues {
    std::string target;           // "linux"
    std::string arch;             // "x86_64"
    std::string current_version;  // percent-encoded when filled
    std::string bundle_type;      // "deb"
};

// Checks the template: it must parse as a URL (else the parser's message) and use
// exactly "https" (else "The configured updater endpoint must use a secure protocol like
// `https`.").
Status check_endpoint(std::string_view url_template);

// The template with {{target}}, {{arch}}, {{current_version}} and {{bundle_type}} filled,
// in their plain and their percent-encoded forms.
std::string fill_endpoint(std::string url_template, const EndpointValues& values);

}  // namespace tidyloom::update
