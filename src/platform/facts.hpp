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
    std::string_view key_word;      // the system's word in the keys of texts that name it
    bool packaged;                  // runs as a packaged store build
};

const PlatformFacts& platform_facts();

// The one rule for the sister of a catalogue key worded for Windows: the first part of the
// key that is "windows" (parts end at '.' and '_') becomes this system's word.
//   "skip.move_failed.windows"        -> "skip.move_failed.linux"
//   "platform.windows.close_to_tray"  -> "platform.linux.close_to_tray"
//   "help.faq.12.a_windows"           -> "help.faq.12.a_linux"
// Other keys come back unchanged. Whether the sister exists is for the catalogue to say:
// the pages' locale module carries the pairs whose sister exists (tidyloom-locales-js).
std::string platform_key(std::string_view windows_key);

}  // namespace tidyloom::platform
