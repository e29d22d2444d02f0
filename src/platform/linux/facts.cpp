/*
 * Gives the fixed facts of this platform and turns a key written for Windows into this platform's
 * form, with the word taken from those same facts.
 */
#include "platform/facts.hpp"

namespace tidyloom::platform {

const PlatformFacts& platform_facts() {
    static const PlatformFacts facts{
        .separator = "/",
        .max_name_bytes = 255,
        .max_path_bytes = 4095,
        .os = "linux",
        .key_word = "linux",
        .packaged = false,
    };
    return facts;
}

std::string platform_key(std::string_view windows_key) {
    constexpr std::string_view word = "windows";
    const auto is_end = [](char c) { return c == '.' || c == '_'; };
    for (std::size_t at = windows_key.find(word); at != std::string_view::npos;
         at = windows_key.find(word, at + 1)) {
        const std::size_t after = at + word.size();
        const bool starts = at == 0 || is_end(windows_key[at - 1]);
        const bool ends = after == windows_key.size() || is_end(windows_key[after]);
        // The word counts only between dots, underscores or the ends of the key, and the first
        // such match is replaced: "windowsill.windows" passes over position 0 and gives
        // "windowsill.linux".
        if (!starts || !ends) continue;
        std::string key(windows_key.substr(0, at));
        key += platform_facts().key_word;
        key += windows_key.substr(after);
        return key;
    }
    return std::string(windows_key);
}

}  // namespace tidyloom::platform
