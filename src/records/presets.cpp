/*
 * Builds the preset rules and the blank own recipe, and later fits a preset's destination folder
 * to a language. builtin_presets fills in the conditions and passes them to moving_preset or
 * staging_preset, which both end in preset_rule. Moving presets take their English destination
 * from kShipped. localize_preset_destination rebuilds texts from that same table to recognise a
 * destination nobody has edited, so changing a row or a catalogue folder name also changes which
 * stored destinations still count as shipped.
 */
#include "records/presets.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "i18n/catalogue.hpp"
#include "records/rule_lookup.hpp"

namespace tidyloom {

namespace {

// One row gives a destination as before + translated folder name + after. For "archive-old" that
// is "{documents}/", the text of "folder.archive", then "/{year}". Only the middle part depends on
// the language.
struct ShippedDestination {
    std::string_view id;
    std::string_view before;  // template text before the folder name
    std::string_view folder_key;
    std::string_view after;  // template text after it
};

// Each id passed to moving_preset needs a row here, because shipped_move_action aborts without
// one. The staging presets and "sort-my-folder" have no row, so shipped_destination returns
// nothing for them.
constexpr std::array<ShippedDestination, 7> kShipped = {{
    {"clean-downloads", "{watch}/", "folder.sorted", "/{category}"},
    {"sweep-screenshots", "{pictures}/", "folder.screenshots", ""},
    {"collect-money", "{documents}/", "folder.money", "/{year}-{month}"},
    {"archive-old", "{documents}/", "folder.archive", "/{year}"},
    {"tidy-desktop", "{documents}/", "folder.desktop_inbox", ""},
    {"pdfs-to-documents", "{documents}/", "folder.pdfs", "/{year}-{month}"},
    {"photos-out-of-downloads", "{pictures}/", "folder.downloads", "/{year}-{month}"},
}};

// Catalogue keys use underscores where ids use hyphens: "clean-downloads" is looked up as
// "recipe.clean_downloads.name".
std::string english_preset_name(std::string_view id) {
    std::string key = "recipe.";
    for (char c : id) key += c == '-' ? '_' : c;
    key += ".name";
    return translate("en", key);
}

std::vector<std::string> texts(std::initializer_list<std::string_view> list) {
    return std::vector<std::string>(list.begin(), list.end());
}

Rule moving_preset(std::string_view id, std::vector<std::string> watches, Conditions c) {
    return preset_rule(std::string(id), english_preset_name(id), std::move(watches), std::move(c),
                       shipped_move_action(id));
}

Rule staging_preset(std::string_view id, std::vector<std::string> watches, Conditions c) {
    return preset_rule(std::string(id), english_preset_name(id), std::move(watches), std::move(c),
                       StageDelete{});
}

}  // namespace

Rule preset_rule(std::string id, std::string name, std::vector<std::string> watches,
                 Conditions conditions, RuleAction action) {
    Rule r;
    // The id is copied here before the next line moves it away; swapping the two lines would leave
    // the preset field with a moved-from string.
    r.preset = id;
    r.id = std::move(id);
    r.name = std::move(name);
    r.enabled = false;
    r.watches = std::move(watches);
    r.conditions = std::move(conditions);
    r.action = std::move(action);
    r.mode = Mode::watch;
    r.include_junk = false;
    return r;
}

std::optional<std::string> shipped_destination(std::string_view id, std::string_view lang) {
    for (const ShippedDestination& s : kShipped) {
        if (s.id != id) continue;
        std::string dest(s.before);
        dest += translate(lang, s.folder_key);
        dest += s.after;
        return dest;
    }
    return std::nullopt;
}

RuleAction shipped_move_action(std::string_view id) {
    auto dest = shipped_destination(id, "en");
    // A missing row is a mistake in the tables, not in user data, so the program stops as soon as
    // the preset is built.
    if (!dest) {
        std::fputs("a moving preset with no shipped destination\n", stderr);
        std::abort();
    }
    return MoveTo{std::move(*dest)};
}

// The earlier form of "collect-money" had no "/{year}-{month}" part. Other ids give an empty list,
// whatever the language.
std::vector<std::string> legacy_shipped_destinations(std::string_view id, std::string_view lang) {
    if (id != "collect-money") return {};
    return {"{documents}/" + translate(lang, "folder.money")};
}

void localize_preset_destination(Rule& rule, std::string_view lang) {
    // A set folder_lang means the choice was already made, so a second call changes nothing, even
    // with another language.
    if (rule.folder_lang) return;
    auto* move = std::get_if<MoveTo>(&rule.action);
    if (rule.preset && move != nullptr) {
        const std::string& id = *rule.preset;
        bool done = false;
        // The stored text may be in any of the known languages, so each is rebuilt and compared in
        // full. A destination edited by even one character matches none and is kept.
        for (std::string_view l : kPresetLanguages) {
            auto shipped = shipped_destination(id, l);
            if (shipped && *shipped == move->dest) {
                // This always has a value: whether a destination exists depends on the id alone,
                // and the id has just matched a row.
                move->dest = *shipped_destination(id, lang);
                done = true;
                break;
            }
        }
        // The break below leaves only the inner loop, so done also ends this outer one. Without
        // it, a destination already rewritten could be compared again in a later language.
        for (std::size_t i = 0; !done && i < kPresetLanguages.size(); ++i) {
            for (const std::string& legacy : legacy_shipped_destinations(id, kPresetLanguages[i])) {
                if (legacy != move->dest) continue;
                // An old-form destination is translated but stays in its old form, without gaining
                // the year and month folder. The list is not empty here, as its length does not
                // depend on the language.
                move->dest = legacy_shipped_destinations(id, lang).front();
                done = true;
                break;
            }
        }
    }
    // Set even when nothing was rewritten, so an edited destination or an own recipe is also
    // settled after one call.
    rule.folder_lang = std::string(lang);
}

std::vector<Rule> builtin_presets() {
    const std::vector<std::string> downloads = texts({"{downloads}"});
    const std::vector<std::string> desktop = texts({"{desktop}"});
    const std::vector<std::string> downloads_desktop = texts({"{downloads}", "{desktop}"});
    const auto days = [](std::uint64_t n) {
        Conditions c;
        c.older_than_days = n;
        return c;
    };

    std::vector<Rule> presets;
    presets.reserve(10);

    // This preset starts with no watched folder, no conditions and an empty destination. It calls
    // preset_rule directly because moving_preset would abort for an id without a row in kShipped.
    Rule own = preset_rule("sort-my-folder", english_preset_name("sort-my-folder"), {}, {},
                           MoveTo{""});
    // Replaces the watch mode that preset_rule sets.
    own.mode = Mode::manual;
    presets.push_back(std::move(own));

    presets.push_back(moving_preset("clean-downloads", downloads, days(3)));

    Conditions screenshots;
    screenshots.categories = {Category::Images};
    screenshots.name_patterns = texts({"screenshot*", "screen shot*"});
    presets.push_back(moving_preset("sweep-screenshots", desktop, screenshots));

    Conditions installers = days(14);
    installers.categories = {Category::Installers};
    presets.push_back(staging_preset("age-out-installers", downloads, installers));

    Conditions money;
    // Name patterns carry wildcards, while the PDF words below are bare. A term added for one
    // language usually belongs in both lists. The French "relevé" is listed with and without its
    // accent here.
    money.name_patterns = texts({"*invoice*", "*receipt*", "*statement*", "*bill*", "*factura*",
                                 "*recibo*", "*extracto*", "*facture*", "*re\u00e7u*",
                                 "*relev\u00e9*", "*releve*",
                                 "*\u0641\u0627\u062a\u0648\u0631\u0629*",
                                 "*\u0625\u064a\u0635\u0627\u0644*",
                                 "*\u0643\u0634\u0641 \u062d\u0633\u0627\u0628*"});
    money.pdf_words = texts({"invoice", "receipt", "statement", "bill", "factura", "recibo",
                             "extracto", "facture", "re\u00e7u", "relev\u00e9", "quittance",
                             "\u0641\u0627\u062a\u0648\u0631\u0629",
                             "\u0625\u064a\u0635\u0627\u0644",
                             "\u0643\u0634\u0641 \u062d\u0633\u0627\u0628"});
    // The words are stored with the preset although pdf_text starts switched off.
    money.pdf_text = false;
    presets.push_back(moving_preset("collect-money", downloads_desktop, money));

    presets.push_back(moving_preset("archive-old", desktop, days(90)));
    presets.push_back(moving_preset("tidy-desktop", desktop, days(1)));

    Conditions pdfs;
    pdfs.extensions = texts({"pdf"});
    presets.push_back(moving_preset("pdfs-to-documents", downloads_desktop, pdfs));

    Conditions photos;
    photos.categories = {Category::Images};
    // The same two patterns that select files in "sweep-screenshots" are exclusions here, so keep
    // the two lists in step.
    photos.exclude_patterns = texts({"screenshot*", "screen shot*"});
    presets.push_back(moving_preset("photos-out-of-downloads", downloads, photos));

    Conditions partial = days(1);
    partial.name_patterns = texts({"*.crdownload", "*.part", "*.tmp", "Unconfirmed*"});
    Rule drain = staging_preset("drain-incomplete", downloads, partial);
    // preset_rule switches include_junk off, so it has to be switched on after the rule is built.
    drain.include_junk = true;
    presets.push_back(std::move(drain));

    return presets;
}

// Leaves preset unset, so localize_preset_destination never rewrites its destination and
// keep_for_export always keeps it. An n of 0 or 1 gives the bare name; 2 appends " 2".
Rule custom_recipe(std::string id, std::uint64_t n) {
    Rule r;
    r.id = std::move(id);
    r.name = translate("en", "recipe.sort_my_folder.name");
    if (n > 1) r.name += " " + std::to_string(n);
    r.enabled = false;
    r.action = MoveTo{""};
    r.mode = Mode::manual;
    return r;
}

std::optional<std::string> default_recipe_name(std::string_view id) {
    std::vector<Rule> presets = builtin_presets();
    Rule* preset = find_rule(presets, id);
    if (preset == nullptr) return std::nullopt;
    // The name can be moved out because the list is a local copy built for this call; the pointer
    // is valid only while that list lives.
    return std::move(preset->name);
}

}  // namespace tidyloom
