// What differs between operating systems, in one place.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tidyloom::platform {

struct PlatformFacts {
    std::string_view separator;     // path separator shown to the user
    std::size_t max_name_bytes;     // longest file name
    std::size_t max_path_bytes;     // longest path
    std::string_view os;            // operating-system word of BackgroundStatus
    std::string_view key_suffix;    // suffix of catalogue keys whose text names the system
    bool packaged;                  // runs as a packaged store build
};

const PlatformFacts& platform_facts();

// A catalogue key written for Windows ("skip.move_failed.windows") as this system's
// sister key ("skip.move_failed.linux"). Other keys come back unchanged.
std::string platform_key(std::string_view windows_key);

}  // namespace tidyloom::platform
