#include "platform/facts.hpp"

namespace tidyloom::platform {

const PlatformFacts& platform_facts() {
    static const PlatformFacts facts{
        .separator = "/",
        .max_name_bytes = 255,
        .max_path_bytes = 4095,
        .os = "linux",
        .key_suffix = ".linux",
        .packaged = false,
    };
    return facts;
}

std::string platform_key(std::string_view windows_key) {
    constexpr std::string_view windows_suffix = ".windows";
    if (windows_key.size() >= windows_suffix.size() &&
        windows_key.substr(windows_key.size() - windows_suffix.size()) == windows_suffix) {
        std::string key(windows_key.substr(0, windows_key.size() - windows_suffix.size()));
        key += platform_facts().key_suffix;
        return key;
    }
    return std::string(windows_key);
}

}  // namespace tidyloom::platform
