// The program's two pages as the page host serves them: which window each one is, and the
// host's bridge script put into it before any of its own scripts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tidyloom::pagehost {

// "main" for /index.html (and /), "pill" for /pill.html; none for any other path.
std::optional<std::string> window_of_page(std::string_view path);

// The page's path in the asset table: "/" is "/index.html", other paths stay.
std::string asset_path_of(std::string_view path);

// The HTML with a classic script element loading `script_url` put right after the opening
// head tag (after the doctype when there is none; first when there is neither), so that it
// runs before the page's module scripts.
std::string with_bridge_script(std::string_view html, std::string_view script_url);

}  // namespace tidyloom::pagehost
