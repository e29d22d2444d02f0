/*
 * Builds a flat folder of empty files, sorts it into category folders with plain system calls, and
 * puts it back so that another timed round can start from the same state. The extension table
 * drives both the names created and the category the bare loop picks. The recipe, the bare loop
 * and the restore step share one layout, Sorted/category/file under the folder, so a change to it
 * must be made in all three. Errors end the process, under the program name set beforehand.
 */
#include "support/flat_folder.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace bench {

namespace {

namespace fs = std::filesystem;

// A static inside the function is built on first use, and the returned reference lets
// set_program_name replace it.
std::string& program_name() {
    static std::string name = "bench";
    return name;
}

std::string_view folder_of_extension(const char* name) {
    const char* dot = std::strrchr(name, '.');
    // Only the last dot counts: "a.tar.gz" is looked up as "gz". A name without a dot, or with its
    // only dot in front like ".profile", goes to Other.
    if (dot == nullptr || dot == name) return "Other";
    for (const auto& [ext, category] : kExtensions) {
        if (ext == dot + 1) return category;
    }
    return "Other";
}

}  // namespace

void fail(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", program_name().c_str(), what.c_str());
    // Does not return, so callers go on without a check; destructors of their local objects do not
    // run.
    std::exit(1);
}

tidyloom::Rule sorting_recipe(const std::string& folder) {
    tidyloom::Rule rule;
    rule.id = "sort";
    rule.name = "Sort by kind";
    rule.enabled = true;
    rule.watches = {folder};
    rule.action = tidyloom::MoveTo{"{watch}/Sorted/{category}"};
    return rule;
}

void set_program_name(std::string_view name) { program_name() = std::string(name); }

void make_files(const std::string& folder, std::size_t n) {
    // Leftovers of an earlier run would upset the exact count in restore.
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (std::size_t i = 0; i < n; ++i) {
        // The extensions repeat in turn, which spreads the files evenly: with 20 of them, file 23
        // gets entry 3.
        const std::string path = folder + "/file " + std::to_string(i) + "." +
                                 std::string(kExtensions[i % kExtensions.size()].first);
        std::ofstream touch(path);
        if (!touch) fail("cannot create " + path);
    }
}

std::size_t restore(const std::string& folder, std::size_t n) {
    const std::string sorted = folder + "/Sorted";
    std::size_t filed = 0;
    // After a dry run there is no Sorted folder; nothing is moved and the result is 0.
    if (fs::exists(sorted)) {
        for (const auto& category : fs::directory_iterator(sorted)) {
            for (const auto& file : fs::directory_iterator(category.path())) {
                fs::rename(file.path(), fs::path(folder) / file.path().filename());
                ++filed;
            }
        }
        fs::remove_all(sorted);
    }
    std::size_t count = 0;
    // Counts regular files at the top level only, so a file lost or added during the round stops
    // the benchmark.
    for (const auto& entry : fs::directory_iterator(folder)) count += entry.is_regular_file();
    if (count != n) fail("restore found " + std::to_string(count) + " files");
    return filed;
}

std::size_t bare_loop(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) fail("opendir");
    // Names are copied out before any move, because renaming while reading the directory could
    // disturb the listing and readdir may reuse its entry.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_type == DT_REG) names.emplace_back(entry->d_name);
    }
    ::closedir(dir);

    const std::string sorted = folder + "/Sorted";
    ::mkdir(sorted.c_str(), 0777);
    // Remembers the folders already made, so mkdir runs once per category and not once per file.
    std::vector<std::string> made;
    std::size_t moved = 0;
    for (const std::string& name : names) {
        const std::string target_folder = sorted + "/" + std::string(folder_of_extension(name.c_str()));
        if (std::find(made.begin(), made.end(), target_folder) == made.end()) {
            ::mkdir(target_folder.c_str(), 0777);
            made.push_back(target_folder);
        }
        const std::string from = folder + "/" + name;
        const std::string to = target_folder + "/" + name;
        // Only renames that succeed are counted, so a caller can compare the result with the
        // number of files.
        if (::rename(from.c_str(), to.c_str()) == 0) ++moved;
    }
    return moved;
}

}  // namespace bench
