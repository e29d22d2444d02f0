/*
 * Turns the JSON texts compiled into the program into one Catalogue of key-to-text tables, and
 * finds a language's table in it. The first call of catalogue() drives the whole path: the
 * embedded files become pairs of code and JSON text, each is parsed and checked to be a flat
 * object of strings, and the result stays in a function-local static. A bad table travels up as an
 * error text and ends the process only in parse_language_files_or_exit, so parse_language_files
 * can be run on other tables and its error read.
 */
#include "i18n/locale_tables.hpp"

#include <cstdio>
#include <string>
#include <utility>

#include "platform/json_parse.hpp"
#include "platform/process.hpp"
#include "platform/result.hpp"

namespace tidyloom::i18n_detail {

namespace {

constexpr std::string_view json_extension = ".json";

// The word for a value's JSON type in the table messages.
std::string_view json_type(json::Kind kind) {
    switch (kind) {
        case json::Kind::null: return "null";
        case json::Kind::boolean: return "boolean";
        case json::Kind::integer:
        case json::Kind::unsigned_integer:
        case json::Kind::floating: return "number";
        case json::Kind::string: return "string";
        case json::Kind::array: return "array";
        case json::Kind::object: return "object";
    }
    return "value";
}

// One table from its JSON text; the error is the reader's own text. One leading
// byte-order mark is skipped, and a key given twice keeps its last value.
Result<Table> parse_table(std::string_view json_text) {
    json::ParseOptions options;
    options.bom = json::Bom::skip_one;
    options.last_key_wins = true;
    Result<json::Value> parsed = json::parse(json_text, options);
    if (!parsed) return parsed.error();
    if (!parsed->is_object()) {
        return make_error("the table is a JSON " + std::string(json_type(parsed->kind())) +
                          ", not an object");
    }
    Table table;
    table.reserve(parsed->as_object().size());
    for (json::Member& member : parsed->as_object()) {
        // Checked while the key is still whole: the message names it, and the emplace below moves
        // it away.
        if (!member.value.is_string()) {
            return make_error("the value of \"" + member.key + "\" is a JSON " +
                              std::string(json_type(member.value.kind())) + ", not a string");
        }
        // emplace keeps an entry that is already there, so the last-value rule rests on
        // last_key_wins above, not on this loop.
        table.emplace(std::move(member.key), member.value.as_string());
    }
    return table;
}

// A broken built-in table is a defect of the build itself: stop at once, without running
// other threads' static destructors under them.
[[noreturn, gnu::noinline]] void stop_on_broken_table(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    platform::end_process_now(101);
}

}  // namespace

std::vector<LanguageFile> builtin_language_files() {
    std::vector<LanguageFile> files;
    for (const auto& [name, bytes] : embedded_locale_files()) {
        // A view on the embedded name, shortened in place: "en.json" gives "en", and a name
        // without the extension stays whole.
        std::string_view code = name;
        if (code.ends_with(json_extension)) {
            code.remove_suffix(json_extension.size());
        }
        files.push_back(LanguageFile{code, bytes});
    }
    return files;
}

std::optional<std::string> parse_language_files(std::span<const LanguageFile> files,
                                                Catalogue& into) {
    into.tables.reserve(files.size());
    for (const LanguageFile& file : files) {
        Result<Table> table = parse_table(file.json);
        if (!table) {
            return "src/i18n/" + std::string(file.code) +
                   ".json is not a flat table: " + table.error_text();
        }
        // Codes and tables grow together, one file at a time, so after an error `into` still holds
        // the files before the bad one. A code given twice would be listed twice, with the later
        // table replacing the earlier.
        into.languages.emplace_back(file.code);
        into.tables.insert_or_assign(std::string(file.code), std::move(table).value());
    }
    return std::nullopt;
}

Catalogue parse_language_files_or_exit(std::span<const LanguageFile> files) {
    Catalogue built;
    if (std::optional<std::string> error = parse_language_files(files, built)) {
        stop_on_broken_table(*error);
    }
    return built;
}

const Catalogue& catalogue() {
    static const Catalogue built = [] {
        // The list may end with this lambda: the catalogue keeps codes, keys and texts as strings
        // of its own.
        const std::vector<LanguageFile> files = builtin_language_files();
        return parse_language_files_or_exit(files);
    }();
    return built;
}

const Table* find_table(const Catalogue& from, std::string_view lang) {
    auto found = from.tables.find(lang);
    // Points into `from`, so the result must not outlive that catalogue.
    return found == from.tables.end() ? nullptr : &found->second;
}

}  // namespace tidyloom::i18n_detail
