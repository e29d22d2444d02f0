// The system's errors that a user meets, worded by the catalogue; the rest keep the system's
// own words.
#include <cerrno>
#include <charconv>

#include "i18n/catalogue.hpp"
#include "platform/fs.hpp"

namespace tidyloom {

namespace {

// The catalogue's sentence for an errno, or none.
std::string_view error_key(int code) {
    switch (code) {
        case EACCES:
        case EPERM:
            return "error.no_permission";
        case ENOSPC:
        case EDQUOT:
            return "error.no_space";
        case EROFS:
            return "error.read_only";
        case ENOENT:
            return "error.not_found";
        case ENAMETOOLONG:
            return "error.name_too_long";
        case EBUSY:
        case ENODEV:
        case ENXIO:
        case ESTALE:
        case ENOTCONN:
            return "error.drive_gone";
        case EIO:
            return "error.io";
        default:
            return {};
    }
}

// The errno of a text that is exactly the system's words for it ("… (os error N)"), else 0.
int system_error_code(std::string_view text) {
    constexpr std::string_view mark = " (os error ";
    if (!text.ends_with(')')) return 0;
    const std::size_t at = text.rfind(mark);
    if (at == std::string_view::npos) return 0;
    const std::string_view digits = text.substr(at + mark.size(), text.size() - 1 - at - mark.size());
    int code = 0;
    const auto [end, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
    if (failed != std::errc() || end != digits.data() + digits.size() || code <= 0) return 0;
    return text == platform::os_error_text(code) ? code : 0;
}

}  // namespace

std::string error_words(std::string_view lang, std::string_view text) {
    const std::string_view key = error_key(system_error_code(text));
    return key.empty() ? std::string(text) : translate(lang, key);
}

std::string error_words(const Error& error) {
    // A sentence made around the system's words keeps their code, not their text.
    if (error.os_code == 0 || error.text != platform::os_error_text(error.os_code)) {
        return error.text;
    }
    const std::string_view key = error_key(error.os_code);
    return key.empty() ? error.text : translate(current_language(), key);
}

}  // namespace tidyloom
