// Build-time writer of the pages' copy of the locale tables: the program's JSON tables as
// one script module,
//
//   export const TABLES = {"en":{...},"ar":{...},...};
//   export const PLATFORM_OS = "linux";
//   export const PLATFORM_KEYS = {"platform.windows.close_to_tray":"platform.linux.close_to_tray",...};
//
// PLATFORM_KEYS pairs each key of the first table worded for Windows with its sister for the
// system the program is built for, by platform_key's rule, where that sister exists.
//
//   tidyloom-locales-js <output.js> <code>=<table.json>...
//
// Each table must be one JSON object whose values are all texts, with no key twice and no
// key "__proto__" (an object literal would take it for the prototype). The tables keep the
// order given, their keys the order of the file. The output is written to a temporary file
// and renamed, so an interrupted build never leaves half of it.
#include <nlohmann/json.hpp>

#include "platform/facts.hpp"
#include "platform/fs.hpp"

#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// The table, or the reason it is not a flat table of texts.
bool parse_table(const std::string& text, ordered_json& table, std::string& why) {
    std::set<std::string> keys;
    std::string repeated;
    int depth = 0;
    const auto watch = [&](int object_depth, ordered_json::parse_event_t event,
                           ordered_json& value) {
        depth = object_depth;
        if (event == ordered_json::parse_event_t::key && depth == 1) {
            const std::string key = value.get<std::string>();
            if (!keys.insert(key).second && repeated.empty()) repeated = key;
        }
        return true;
    };
    try {
        table = ordered_json::parse(text, watch);
    } catch (const ordered_json::exception& error) {
        why = error.what();
        return false;
    }
    if (!table.is_object()) {
        why = "not a JSON object";
        return false;
    }
    if (!repeated.empty()) {
        why = "the key \"" + repeated + "\" is there twice";
        return false;
    }
    for (const auto& [key, value] : table.items()) {
        if (!value.is_string()) {
            why = "the value of \"" + key + "\" is not a text";
            return false;
        }
        if (key == "__proto__") {
            why = "the key \"__proto__\" cannot stand in a script object";
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: tidyloom-locales-js <output.js> <code>=<table.json>...\n";
        return 2;
    }
    const fs::path output = argv[1];
    ordered_json tables = ordered_json::object();
    for (int i = 2; i < argc; ++i) {
        const std::string item = argv[i];
        const auto equals = item.find('=');
        if (equals == std::string::npos || equals == 0) {
            std::cerr << "tidyloom-locales-js: not <code>=<table.json>: " << item << "\n";
            return 2;
        }
        const std::string code = item.substr(0, equals);
        const fs::path path = item.substr(equals + 1);
        const auto read = tidyloom::platform::read_file(path.string());
        if (!read) {
            std::cerr << "tidyloom-locales-js: cannot read " << path << ": " << read.error().text
                      << "\n";
            return 1;
        }
        const std::string& text = *read;
        ordered_json table;
        std::string why;
        if (!parse_table(text, table, why)) {
            std::cerr << "tidyloom-locales-js: " << path << " is not a flat table: " << why << "\n";
            return 1;
        }
        tables[code] = std::move(table);
    }

    ordered_json sisters = ordered_json::object();
    if (!tables.empty()) {
        const ordered_json& first = tables.front();
        for (const auto& [key, text] : first.items()) {
            const std::string sister = tidyloom::platform::platform_key(key);
            if (sister != key && first.contains(sister)) sisters[key] = sister;
        }
    }
    const ordered_json os = std::string(tidyloom::platform::platform_facts().os);

    // Compact, UTF-8 as it stands; JSON's escapes are valid in a script.
    const std::string module = "// Generated from src/i18n at build time. Do not edit.\n"
                               "export const TABLES = " +
                               tables.dump(-1, ' ', false) + ";\n" +
                               "export const PLATFORM_OS = " + os.dump() + ";\n" +
                               "export const PLATFORM_KEYS = " + sisters.dump(-1, ' ', false) +
                               ";\n";
    if (const auto written = tidyloom::platform::write_file_atomic(output.string(), module); !written) {
        std::cerr << "tidyloom-locales-js: cannot write " << output << ": " << written.error_text()
                  << "\n";
        return 1;
    }
    return 0;
}
