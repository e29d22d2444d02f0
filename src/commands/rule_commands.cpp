/*
 * Reads and edits the recipe list held in the shared configuration. Each edit runs as a callback
 * of edit_config: it finds the recipe, checks it, and changes the list only once no refusal is
 * left. An edit to an existing recipe also notes the change inside the callback and, after
 * edit_config has returned, waits for moves that are just starting. Switching a recipe on goes one
 * step further and runs a pass.
 */
#include "commands/rule_commands.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "engine/conflicts.hpp"
#include "engine/matching.hpp"
#include "engine/move_gate.hpp"
#include "engine/places.hpp"
#include "engine/recipe_folders.hpp"
#include "engine/run.hpp"
#include "engine/unicode.hpp"
#include "i18n/catalogue.hpp"
#include "state/config_store.hpp"
#include "records/presets.hpp"
#include "records/rule_lookup.hpp"

namespace tidyloom {

namespace {

// The first clash of `candidate` with a recipe of `rules` of another id, in list order.
std::optional<Conflict> first_clash(const Core& core, const std::vector<Rule>& rules,
                                    const Rule& candidate) {
    // Recipes are told apart by id, so an edited candidate is not compared with its own stored
    // form, which it would often clash with.
    for (const Rule& other : rules) {
        if (other.id == candidate.id) continue;
        if (auto clash = find_recipe_conflicts(candidate, other, core.known, clock_of(core))) {
            return clash;
        }
    }
    return std::nullopt;
}

// Complete, and every folder a full path once its tokens are filled.
bool can_run(const Core& core, const Rule& rule) {
    // Completeness is tested first, so the paths of an unfinished recipe are not looked at. Date
    // tokens are filled with today's local date.
    return rule_is_complete(rule) &&
           names_only_full_paths(rule, core.known, today_local(clock_of(core)));
}

}  // namespace

// The copy is made while the lock is held, so the caller can read it afterwards without the lock.
Config get_config(Core& core) {
    const platform::MutexLock lock(core.config_mutex);
    return core.config;
}

std::vector<Conflict> get_conflicts(Core& core) {
    const platform::MutexLock lock(core.config_mutex);
    return all_recipe_conflicts(core.config.rules, core.known, clock_of(core));
}

Result<Rule> add_rule(Core& core) {
    Rule added;
    const Status saved = edit_config(core, [&](Config& c) {
        std::vector<Rule>& rules = c.rules;
        // Counted against the English name whatever the language, as the names are stored.
        const std::string base = translate("en", "recipe.sort_my_folder.name");
        // With two names that begin with the base text, `named` is 2 and the new recipe gets
        // number 3. Renamed recipes drop out of this count, so the number can differ from the
        // id's.
        const auto named = std::count_if(rules.begin(), rules.end(), [&](const Rule& r) {
            return r.name.starts_with(base);
        });
        std::set<std::string> ids;
        for (const Rule& r : rules) ids.insert(r.id);
        // With custom-1 and custom-3 taken, the loop stops at 2. It must end, because the list
        // holds finitely many ids.
        std::uint64_t k = 1;
        while (ids.contains("custom-" + std::to_string(k))) ++k;
        added = custom_recipe("custom-" + std::to_string(k), static_cast<std::uint64_t>(named) + 1);
        rules.push_back(added);
    });
    if (!saved) return saved.error();
    return added;
}

// `marked` says that the stored recipe was changed in the callback, not that the save succeeded: a
// refusal leaves it false, while a save that fails afterwards still leads to the wait.
Status update_rule(Core& core, const Rule& page_rule) {
    bool marked = false;
    const Status saved = edit_config(core, [&](Config& c) -> Status {
        Rule* stored = find_rule(c.rules, page_rule.id);
        if (stored == nullptr) return refusal("refuse.no_such_rule");
        const std::string_view name = trim_unicode_whitespace(page_rule.name);
        if (name.empty()) return refusal("refuse.no_name");

        Rule replacement = page_rule;
        replacement.name = std::string(name);
        // An edit can switch a recipe off but not on: one that was on and now lacks a full path is
        // stored switched off, and one that was off stays off.
        replacement.enabled = stored->enabled && can_run(core, page_rule);
        // Whether a recipe is built in is the program's to know, not the page's: a page
        // that sent preset null would otherwise turn a built-in recipe into a deletable one.
        replacement.preset = stored->preset;
        replacement.folder_lang = stored->folder_lang;

        // The check comes before the stored recipe is overwritten, so a clash leaves the list
        // untouched.
        if (auto clash = first_clash(core, c.rules, replacement)) return make_error(clash->sentence);
        *stored = std::move(replacement);
        note_recipe_change(core);
        marked = true;
        return Status::success();
    });
    // A running pass starts no move by the old form once this has replied.
    if (marked) wait_for_starting_moves(core);
    return saved;
}

Status delete_rule(Core& core, std::string_view id) {
    bool marked = false;
    const Status saved = edit_config(core, [&](Config& c) -> Status {
        std::vector<Rule>& rules = c.rules;
        Rule* stored = find_rule(rules, id);
        if (stored == nullptr) return refusal("refuse.no_such_rule");
        if (stored->preset) return refusal("refuse.shipped_recipe");
        // `stored` points into the vector, so its distance from data() is the index to erase: the
        // third recipe gives 2. The pointer must not be used after the erase.
        rules.erase(rules.begin() + (stored - rules.data()));
        note_recipe_change(core);
        marked = true;
        return Status::success();
    });
    // Waiting happens outside the callback, once the edit is over, so the reply comes only after
    // moves already starting under the deleted recipe are dealt with.
    if (marked) wait_for_starting_moves(core);
    return saved;
}

Result<RunReport> set_rule_enabled(const CorePtr& core, std::string_view id, bool enabled) {
    bool marked = false;
    const Status saved = edit_config(*core, [&](Config& c) -> Status {
        Rule* stored = find_rule(c.rules, id);
        if (stored == nullptr) return refusal("refuse.no_such_rule");
        // Switching off asks for neither completeness nor freedom from clashes, so a recipe that
        // could not be switched on can still be switched off.
        if (!enabled) {
            stored->enabled = false;
            note_recipe_change(*core);
        } else {
            if (!can_run(*core, *stored)) return refusal("refuse.not_configured");
            // The checks work on a copy, so a clash leaves the stored recipe as it was. The
            // destination is localized first, because the clash check has to see the folder that
            // will really be stored.
            Rule switched_on = *stored;
            switched_on.enabled = true;
            localize_preset_destination(switched_on, current_language());
            if (auto clash = first_clash(*core, c.rules, switched_on)) return make_error(clash->sentence);
            *stored = std::move(switched_on);
            note_recipe_change(*core);
        }
        marked = true;
        return Status::success();
    });
    if (marked) wait_for_starting_moves(*core);
    // A failed save returns here, before a pass could run with a switch that was not saved.
    if (!saved) return saved.error();
    if (!enabled) return RunReport{};
    return run_now(core);
}

std::vector<std::string> folders_to_grant(std::string_view /*id*/) { return {}; }

}  // namespace tidyloom
