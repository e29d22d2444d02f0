// Path text: "/"-separated byte strings, as the program stores them. Only "/" separates;
// names are compared byte for byte (no letter case, no Unicode forms). Nothing here looks
// at the disk, so links are never followed.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tidyloom::platform {

// The components of a path: "/" first when it is absolute, then its names in order.
// Repeated and trailing "/" do not count, nor does "." after the first component (a
// leading "." of a relative path counts). ".." is a name like any other: it is not resolved.
std::vector<std::string> path_components(std::string_view path);

// Path equality: the components compare exactly, byte for byte.
bool same_path(std::string_view a, std::string_view b);

// Path order: component by component (the root before ".", ".." and names; names in byte
// order), a path before the longer paths it begins. Equal paths are equivalent.
bool path_less(std::string_view a, std::string_view b);

// Sorts by `path_less`, keeping the first-listed of equal paths and removing the others.
void sort_unique_paths(std::vector<std::string>& paths);

// Components joined back into a path: "/a/b" from {"/", "a", "b"}, "a/b" from {"a", "b"}.
std::string path_from_components(std::span<const std::string> components);

// join_path("", name) is name (an empty folder is the current folder); no "/" is doubled
// where the base ends with one.
std::string join_path(std::string_view base, std::string_view name);
// The folder part ("" when there is none; "/" for a file in the root). Trailing "/" are
// not a component: the parent of "a/b/" is "a".
std::string parent_path(std::string_view path);
// The last component ("" for "/"), trailing "/" ignored.
std::string file_name(std::string_view path);

// Whether `path` lies strictly inside `folder`, component by component (never by text
// prefix: "/a/bc" is not inside "/a/b"). Both are first resolved by their text: "." is
// dropped and ".." takes back the name before it, so "/a/b/../c" is not inside "/a/b". An
// empty folder holds nothing.
bool lies_inside(std::string_view folder, std::string_view path);

// The part of `path` below `folder`, as a relative path ("x/y.txt"), when `path` lies
// strictly inside `folder`; nothing otherwise.
std::optional<std::string> relative_below(std::string_view folder, std::string_view path);

}  // namespace tidyloom::platform
