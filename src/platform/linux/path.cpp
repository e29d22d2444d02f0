/*
 * Works on paths as text alone, never looking at the disk, so links are not followed and nothing
 * has to exist. Comparing, sorting and splitting go through component_views, which makes "a//b/"
 * and "a/b" equal but leaves ".." standing; the test for lying inside a folder goes through
 * resolved_views, which also takes ".." back. The views point into the caller's text, so whatever
 * leaves by a public function is copied into strings first.
 */
#include "platform/path.hpp"

#include <algorithm>

namespace tidyloom::platform {

namespace {

// The components as views into `path` (see path_components).
std::vector<std::string_view> component_views(std::string_view path) {
    std::vector<std::string_view> parts;
    // The root is a component of its own, so "/a" gives "/" and "a" and never equals the relative
    // "a".
    if (path.starts_with('/')) parts.emplace_back("/");
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        // "a//b/" cuts into "a", "", "b" and "", and the empty parts are dropped below. substr
        // accepts start == size() but throws beyond it, which the loop condition rules out.
        const std::string_view part = path.substr(start, end - start);
        // A leading "." of a relative path counts; every later one does not.
        if (!part.empty() && (part != "." || start == 0)) parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

// The components after resolving the text: "." dropped, ".." taking back the name before
// it. ".." of the root is the root; a relative path keeps the ".." that climb above it.
std::vector<std::string_view> resolved_views(std::string_view path) {
    std::vector<std::string_view> parts;
    for (const std::string_view part : component_views(path)) {
        if (part == ".") continue;
        // In "a/../../b" the first ".." takes back "a"; the second finds nothing left and is kept,
        // giving "..", "b". In "/a/../../b" the second one meets the root and vanishes, giving
        // "/", "b".
        if (part == ".." && !parts.empty() && parts.back() != "..") {
            if (parts.back() != "/") parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    return parts;
}

// Rank of a component in path order: the root, ".", "..", then names.
int component_rank(std::string_view component, bool first) {
    if (first && component == "/") return 0;
    if (component == ".") return 1;
    if (component == "..") return 2;
    return 3;
}

// Strips trailing "/" from a path, keeping a lone root.
std::string_view without_trailing_slashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

}  // namespace

std::vector<std::string> path_components(std::string_view path) {
    const std::vector<std::string_view> views = component_views(path);
    return std::vector<std::string>(views.begin(), views.end());
}

bool same_path(std::string_view a, std::string_view b) {
    return component_views(a) == component_views(b);
}

// Compares by component, not by character, so a folder's content sorts right behind it: "a/b"
// comes before "a-b", although '-' is a smaller character than '/'. When one path begins the
// other, the shorter comes first.
bool path_less(std::string_view a, std::string_view b) {
    const std::vector<std::string_view> ca = component_views(a);
    const std::vector<std::string_view> cb = component_views(b);
    const std::size_t common = std::min(ca.size(), cb.size());
    for (std::size_t i = 0; i < common; ++i) {
        const int ra = component_rank(ca[i], i == 0);
        const int rb = component_rank(cb[i], i == 0);
        if (ra != rb) return ra < rb;
        if (ca[i] != cb[i]) return ca[i] < cb[i];
    }
    return ca.size() < cb.size();
}

void sort_unique_paths(std::vector<std::string>& paths) {
    // Stable, so equal paths in different spellings keep their input order and unique leaves the
    // first one given: of "a/b/" and "a//b" the result holds "a/b/". Sorting has to come first, as
    // unique only drops neighbours.
    std::stable_sort(paths.begin(), paths.end(),
                     [](const std::string& a, const std::string& b) { return path_less(a, b); });
    const auto end =
        std::unique(paths.begin(), paths.end(),
                    [](const std::string& a, const std::string& b) { return same_path(a, b); });
    paths.erase(end, paths.end());
}

std::string path_from_components(std::span<const std::string> components) {
    std::string path;
    for (std::size_t i = 0; i < components.size(); ++i) {
        // The root already ends in "/", so no separator follows it: "/", "a", "b" becomes "/a/b".
        if (i > 0 && !(i == 1 && components[0] == "/")) path += '/';
        path += components[i];
    }
    return path;
}

std::string join_path(std::string_view base, std::string_view name) {
    if (base.empty()) return std::string(name);
    std::string joined;
    joined.reserve(base.size() + 1 + name.size());  // made once, at its size
    joined += base;
    if (joined.back() != '/') joined += '/';
    joined += name;
    return joined;
}

std::string parent_path(std::string_view path) {
    path = without_trailing_slashes(path);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return "";
    // The root has no parent. Without this test the cut below would return "/" again, and a caller
    // climbing up until the result is empty would never stop.
    if (path == "/") return "";
    std::string_view parent = path.substr(0, slash);
    // "/a" and "//a" both have the root as parent.
    while (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
    if (parent.empty()) return "/";
    return std::string(parent);
}

std::string file_name(std::string_view path) {
    path = without_trailing_slashes(path);
    if (path == "/") return "";
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::string(path);
    return std::string(path.substr(slash + 1));
}

bool lies_inside(std::string_view folder, std::string_view path) {
    return relative_below(folder, path).has_value();
}

std::optional<std::string> relative_below(std::string_view folder, std::string_view path) {
    if (folder.empty()) return std::nullopt;
    const std::vector<std::string_view> outer = resolved_views(folder);
    const std::vector<std::string_view> inner = resolved_views(path);
    // The path must be strictly longer, so a folder does not lie inside itself. The size test also
    // has to run first, since std::equal would otherwise read past the end of inner. Whole
    // components are compared: "/a/bc" is not inside "/a/b", while "/a/b/./c/d" gives "c/d".
    if (inner.size() <= outer.size() || !std::equal(outer.begin(), outer.end(), inner.begin())) {
        return std::nullopt;
    }
    std::string relative;
    for (std::size_t i = outer.size(); i < inner.size(); ++i) {
        if (!relative.empty()) relative += '/';
        relative += inner[i];
    }
    return relative;
}

}  // namespace tidyloom::platform
