// The user's preferred interface languages, as the system names them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tidyloom::platform {

// The languages of the messages locale, in the order gettext tries them. The locale is the
// first of LC_ALL, LC_MESSAGES, LANG that is set and not empty; none, "C" or "POSIX" (any
// codeset) means no language at all. Otherwise the ":"-separated items of LANGUAGE come
// first, then the locale's own. Each is cut at its ".codeset" and "@modifier", so
// "fr_FR.UTF-8" gives "fr_FR"; empty, "C" and "POSIX" items are left out.
std::vector<std::string> preferred_ui_languages();
std::optional<std::string> first_preferred_ui_language();

}  // namespace tidyloom::platform
