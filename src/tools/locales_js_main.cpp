// Build-time writer of the pages' copy of the locale tables: the program's JSON tables as
// one script module, with the program's own values the pages share,
//
//   export const TABLES = {"en":{...},"ar":{...},...};
//   export const PLATFORM_OS = "linux";
//   export const PLATFORM_KEYS = {"platform.windows.close_to_tray":"platform.linux.close_to_tray",...};
//   export const ZOOM_LEVELS = [90,100,110,125,150];
//
// PLATFORM_KEYS pairs each key of the first table worded for Windows with its sister for the
// system the program is built for, by platform_key's rule, where that sister exists.
// ZOOM_LEVELS are the sizes set_zoom accepts (kZoomLevels).
//
//   tidyloom-locales-js <output.js> <code>=<table.json>...
//
// Each table must be one JSON object whose values are all texts, with no key twice and no
// key "__proto__" (an object literal would take it for the prototype). The tables keep the
// order given, their keys the order of the file. The output is written to a temporary file
// and renamed, so an interrupted build never leaves half of it.
#include "platform/facts.hpp"
#include "platform/fs.hpp"
#include "platform/json_parse.hpp"
#include "records/json_write.hpp"
#include "records/settings.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tidyloom::json::Member;
using tidyloom::json::Object;

// The table's members in file order, or the reason it is not a flat table of texts.
bool parse_table(const std::string& text, Object& table, std::string& why) {
    tidyloom::json::ParseOptions options;
    options.bom = tidyloom::json::Bom::skip_one;
    tidyloom::Result<tidyloom::json::Value> parsed = tidyloom::json::parse(text, options);
    if (!parsed) {
        why = parsed.error_text();
        return false;
    }
    if (!parsed->is_object()) {
        why = "not a JSON object";
        return false;
    }
    table = std::move(parsed->as_object());
    std::set<std::string> keys;
    for (const Member& member : table) {
        if (!keys.insert(member.key).second) {
            why = "the key \"" + member.key + "\" is there twice";
            return false;
        }
    }
    for (const Member& member : table) {
        if (!member.value.is_string()) {
            why = "the value of \"" + member.key + "\" is not a text";
            return false;
        }
        if (member.key == "__proto__") {
            why = "the key \"__proto__\" cannot stand in a script object";
            return false;
        }
    }
    return true;
}

// `object` as compact JSON.
std::string compact(const Object& object) {
    tidyloom::json::Writer writer(tidyloom::json::Style::compact);
    writer.value(tidyloom::json::Value(object));
    return std::move(writer).take();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: tidyloom-locales-js <output.js> <code>=<table.json>...\n";
        return 2;
    }
    const fs::path output = argv[1];
    // Each language once, in the order first given; a code given again replaces its table.
    std::vector<std::pair<std::string, Object>> tables;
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
        Object table;
        std::string why;
        if (!parse_table(*read, table, why)) {
            std::cerr << "tidyloom-locales-js: " << path << " is not a flat table: " << why << "\n";
            return 1;
        }
        const auto known = std::find_if(tables.begin(), tables.end(),
                                        [&](const auto& entry) { return entry.first == code; });
        if (known != tables.end()) {
            known->second = std::move(table);
        } else {
            tables.emplace_back(code, std::move(table));
        }
    }

    Object all;
    for (auto& [code, table] : tables) all.push_back(Member{code, std::move(table)});
    Object sisters;
    if (!tables.empty()) {
        const Object& first = all.front().value.as_object();
        std::set<std::string_view> keys;
        for (const Member& member : first) keys.insert(member.key);
        for (const Member& member : first) {
            const std::string sister = tidyloom::platform::platform_key(member.key);
            if (sister != member.key && keys.contains(sister)) {
                sisters.push_back(Member{member.key, sister});
            }
        }
    }
    tidyloom::json::Writer os(tidyloom::json::Style::compact);
    os.string(tidyloom::platform::platform_facts().os);
    std::string zoom_levels = "[";
    for (const std::uint16_t level : tidyloom::kZoomLevels) {
        if (zoom_levels.size() > 1) zoom_levels += ",";
        zoom_levels += std::to_string(level);
    }
    zoom_levels += "]";

    // Compact, UTF-8 as it stands; JSON's escapes are valid in a script.
    const std::string module = "// Generated at build time from src/i18n and the program's zoom levels. Do not edit.\n"
                               "export const TABLES = " +
                               compact(all) + ";\n" + "export const PLATFORM_OS = " + os.take() +
                               ";\n" + "export const PLATFORM_KEYS = " + compact(sisters) + ";\n" +
                               "export const ZOOM_LEVELS = " + zoom_levels + ";\n";
    if (const auto written = tidyloom::platform::write_file_atomic(output.string(), module); !written) {
        std::cerr << "tidyloom-locales-js: cannot write " << output << ": " << written.error_text()
                  << "\n";
        return 1;
    }
    return 0;
}
