// The user's preferred interface languages, as the system names them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tidyloom::platform {

// The first of LANGUAGE (its first ":"-separated item), LC_ALL, LC_MESSAGES, LANG that is
// set, not empty and not "C" or "POSIX", with any ".codeset" and "@modifier" cut off, so
// "fr_FR.UTF-8" gives "fr_FR". Empty when none is.
std::vector<std::string> preferred_ui_languages();
std::optional<std::string> first_preferred_ui_language();

}  // namespace tidyloom::platform
