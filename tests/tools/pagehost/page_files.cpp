/*
 * Recognises the paths of the two pages and puts the bridge script element into a page's HTML. The
 * HTML is not parsed: find_tag looks for the opening text of a tag, and the script goes after the
 * next ">". The functions work on their arguments alone and keep no state.
 */
#include "tools/pagehost/page_files.hpp"

#include <algorithm>

namespace tidyloom::pagehost {

namespace {

// Where `tag` ("<head", "<!doctype") opens, in any case, as a whole tag name; npos if not.
std::size_t find_tag(std::string_view html, std::string_view tag) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t at = 0; at + tag.size() <= html.size(); ++at) {
        // Only the page's letters are lowered, so tag must be given in lower case.
        if (!std::equal(tag.begin(), tag.end(), html.begin() + static_cast<std::ptrdiff_t>(at),
                        [&](char t, char h) { return t == lower(h); })) {
            continue;
        }
        const std::size_t after = at + tag.size();
        // The name must end here, or "<head" would also match "<header>".
        if (after == html.size() || html[after] == '>' || html[after] == ' ' ||
            html[after] == '\t' || html[after] == '\n' || html[after] == '\r') {
            return at;
        }
    }
    return std::string_view::npos;
}

std::string escape_attribute(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> window_of_page(std::string_view path) {
    if (path == "/" || path == "/index.html") return "main";
    if (path == "/pill.html") return "pill";
    return std::nullopt;
}

std::string asset_path_of(std::string_view path) {
    return path == "/" ? std::string("/index.html") : std::string(path);
}

std::string with_bridge_script(std::string_view html, std::string_view script_url) {
    // The URL may join its parameters with "&", which has to be escaped inside an attribute.
    const std::string element = "<script src=\"" + escape_attribute(script_url) + "\"></script>";
    std::size_t insert_at = 0;
    // The order is the preference: the doctype is tried only when no complete head tag is found,
    // and insert_at stays 0 when both fail.
    for (std::string_view tag : {std::string_view("<head"), std::string_view("<!doctype")}) {
        const std::size_t open = find_tag(html, tag);
        if (open == std::string_view::npos) continue;
        const std::size_t close = html.find('>', open);
        if (close == std::string_view::npos) continue;
        insert_at = close + 1;
        break;
    }
    std::string out(html.substr(0, insert_at));
    out += element;
    out += html.substr(insert_at);
    return out;
}

}  // namespace tidyloom::pagehost
