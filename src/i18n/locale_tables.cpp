#include "i18n/locale_tables.hpp"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "platform/process.hpp"
#include "platform/result.hpp"

namespace tidyloom::i18n_detail {

namespace {

constexpr std::string_view json_extension = ".json";

// One table from its JSON text; the error is the reader's own text.
Result<Table> parse_table(std::string_view json_text) {
    nlohmann::json parsed;
    try {
        parsed = nlohmann::json::parse(json_text.begin(), json_text.end());
    } catch (const nlohmann::json::exception& error) {
        return make_error(error.what());
    }
    if (!parsed.is_object()) {
        return make_error(std::string("the table is a JSON ") + parsed.type_name() +
                          ", not an object");
    }
    Table table;
    table.reserve(parsed.size());
    for (auto& [key, value] : parsed.items()) {
        if (!value.is_string()) {
            return make_error("the value of \"" + key + "\" is a JSON " + value.type_name() +
                              ", not a string");
        }
        table.emplace(key, value.get_ref<std::string&>());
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
        const std::vector<LanguageFile> files = builtin_language_files();
        return parse_language_files_or_exit(files);
    }();
    return built;
}

const Table* find_table(const Catalogue& from, std::string_view lang) {
    auto found = from.tables.find(lang);
    return found == from.tables.end() ? nullptr : &found->second;
}

}  // namespace tidyloom::i18n_detail
