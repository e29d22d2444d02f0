// The file set the pass benchmarks file: one flat folder of empty files with 20 extensions,
// filed by category into "<folder>/Sorted/<category>", and the bare C loop they are
// measured against. Failures end the program with a message naming `program`.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "records/rule.hpp"

namespace bench {

// Extension and the category folder it files into, as the recipe's table has it.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kExtensions = {{
    {"pdf", "Documents"},  {"docx", "Documents"}, {"txt", "Documents"}, {"csv", "Documents"},
    {"jpg", "Images"},     {"png", "Images"},     {"gif", "Images"},    {"webp", "Images"},
    {"zip", "Archives"},   {"7z", "Archives"},    {"gz", "Archives"},   {"exe", "Installers"},
    {"deb", "Installers"}, {"mp3", "Audio"},      {"flac", "Audio"},    {"mp4", "Video"},
    {"mkv", "Video"},      {"log", "Other"},      {"bin", "Other"},     {"dat", "Other"},
}};

// Writes "<program>: <what>" to standard error and ends the program with status 1.
[[noreturn]] void fail(const std::string& what);

// The name failures are reported under; set once by main.
void set_program_name(std::string_view name);

// A fresh `folder` holding "file <i>.<ext>" for i below n.
void make_files(const std::string& folder, std::size_t n);

// Puts every filed file back into the flat folder and removes the category folders; fails
// unless the folder then holds n files. Gives how many files had been filed.
std::size_t restore(const std::string& folder, std::size_t n);

// The recipe both pass benchmarks run: everything in `folder` moved into
// "<folder>/Sorted/<category>".
tidyloom::Rule sorting_recipe(const std::string& folder);

// The floor: list, then rename each file into its category folder, making each folder once.
// Gives how many files moved.
std::size_t bare_loop(const std::string& folder);

}  // namespace bench
