/*
 * Tells whether two recipes would both act on the same file, by trying made-up file names on both.
 * find_recipe_conflicts first rules out pairs that cannot clash, then finds the folders both
 * watch, builds sample names from the two recipes and stops at the first name both accept. That
 * name and folder go into a sentence for the user, with patterns to exclude when one recipe is
 * clearly narrower. all_recipe_conflicts repeats this for each pair in a list. The recipes are
 * only read, and the clock serves only to give the imagined file an age.
 */
#include "engine/conflicts.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string_view>
#include <utility>

#include "engine/categories.hpp"
#include "engine/junk.hpp"
#include "engine/matching.hpp"
#include "engine/places.hpp"
#include "engine/unicode.hpp"
#include "i18n/catalogue.hpp"
#include "platform/fs.hpp"
#include "platform/path.hpp"

namespace tidyloom {

namespace {

// Only an enabled, complete recipe in watch mode takes part; a pair with any other recipe gives no
// conflict.
bool can_clash(const Rule& rule) {
    return rule.enabled && rule.mode == Mode::watch && rule_is_complete(rule);
}

// The watch entries of `a` (as written, each once) that name the same folder as some
// entry of `b`. Blank entries take no part.
std::vector<std::string> shared_folders(const Rule& a, const Rule& b,
                                        const platform::KnownFolders& known) {
    // The entries of b are expanded once, before the loop over a, since each folder of a is
    // compared with all of them.
    std::vector<std::string> b_folders;
    for (const std::string& entry : b.watches) {
        if (!is_blank(entry)) b_folders.push_back(expand_place_tokens(known, entry));
    }
    std::vector<std::string> shared;
    for (const std::string& entry : a.watches) {
        if (is_blank(entry)) continue;
        // Only entries spelled alike are merged here. Two spellings of one folder both stay, which
        // costs a second try but no second conflict, as the caller stops at its first hit.
        if (std::find(shared.begin(), shared.end(), entry) != shared.end()) continue;
        const std::string folder = expand_place_tokens(known, entry);
        const bool in_b =
            std::any_of(b_folders.begin(), b_folders.end(),
                        [&](const std::string& f) { return platform::same_path(folder, f); });
        if (in_b) shared.push_back(entry);
    }
    return shared;
}

// The category extensions, then the extensions both recipes list (ASCII lower-cased),
// each once.
std::vector<std::string> extension_pool(const Rule& a, const Rule& b) {
    // The category extensions are included so that a recipe with categories but no extensions
    // still meets names it accepts.
    std::vector<std::string> pool;
    for (Category c : kAllCategories) {
        for (std::string_view ext : category_extensions(c)) pool.emplace_back(ext);
    }
    for (const Rule* rule : {&a, &b}) {
        for (const std::string& ext : rule->conditions.extensions) {
            // Lowered before the search, so "PDF" in a recipe adds nothing beside the "pdf" of the
            // table.
            std::string lowered = ascii_lower(ext);
            if (std::find(pool.begin(), pool.end(), lowered) == pool.end()) {
                pool.push_back(std::move(lowered));
            }
        }
    }
    return pool;
}

// Names a file of either recipe might have: each name pattern with its wildcards filled
// in, and a pattern without a dot also with every extension of the pool. Sorted, once each.
std::vector<std::string> candidate_names(const Rule& a, const Rule& b,
                                         const std::vector<std::string>& pool) {
    // A recipe without name patterns is treated as "*", which gives "x", "x.png", "x.jpg" and so
    // on. "report*" gives "reportx" and the same name with each extension, while "*.pdf" has a dot
    // already and gives only "x.pdf".
    static const std::vector<std::string> any_name = {"*"};
    std::vector<std::string> names;
    for (const Rule* rule : {&a, &b}) {
        const auto& patterns =
            rule->conditions.name_patterns.empty() ? any_name : rule->conditions.name_patterns;
        for (const std::string& pattern : patterns) {
            std::string sample = pattern;
            std::replace(sample.begin(), sample.end(), '*', 'x');
            std::replace(sample.begin(), sample.end(), '?', 'x');
            // Keeps only samples that their own pattern accepts.
            if (!wildcard_match(pattern, sample)) continue;
            if (sample.find('.') != std::string::npos) {
                names.push_back(std::move(sample));
                continue;
            }
            names.push_back(sample);
            for (const std::string& ext : pool) names.push_back(sample + "." + ext);
        }
    }
    // Sorting must come first, because dedup_strings removes only neighbours. It also settles
    // which example is reported when several would do.
    std::sort(names.begin(), names.end());
    dedup_strings(names);
    return names;
}

// Junk is tested first, as a recipe leaves such a file alone whatever its conditions say. Any
// verdict other than no_match counts as acting.
bool acts_on(const Rule& rule, const std::string& candidate, const std::string& name,
             std::uint64_t age_seconds, bool is_pdf) {
    if (junk_reason(rule, candidate)) return false;
    return rule_matches(rule, name, age_seconds, is_pdf) != Verdict::no_match;
}

// The first candidate in `folder` that both recipes would act on.
std::optional<std::string> common_example(const Rule& a, const Rule& b, const std::string& folder,
                                          const std::vector<std::string>& candidates,
                                          std::uint64_t age_seconds) {
    for (const std::string& candidate : candidates) {
        const std::string name = platform::file_name(platform::join_path(folder, candidate));
        // There is no real file to look into, so the extension alone decides whether the sample is
        // a PDF.
        const bool is_pdf = lower_extension(name) == "pdf";
        if (acts_on(a, candidate, name, age_seconds, is_pdf) &&
            acts_on(b, candidate, name, age_seconds, is_pdf)) {
            return candidate;
        }
    }
    return std::nullopt;
}

// How many of name patterns, extensions and categories the recipe sets: the higher, the
// narrower the recipe.
int narrowness(const Rule& rule) {
    // Counts kinds of condition, not entries, so the score runs from 0 to 3: ten extensions and
    // nothing else score 1, one extension and one name pattern score 2.
    const Conditions& c = rule.conditions;
    return static_cast<int>(!c.name_patterns.empty()) + static_cast<int>(!c.extensions.empty()) +
           static_cast<int>(!c.categories.empty());
}

// Patterns that keep a broad recipe off the narrow recipe's files; empty when there are
// none (a category Other cannot be written as patterns).
std::vector<std::string> keep_off_patterns(const Rule& narrow) {
    // The first kind that is set decides: name patterns, then extensions, then categories.
    const Conditions& c = narrow.conditions;
    if (!c.name_patterns.empty()) return c.name_patterns;
    if (!c.extensions.empty()) return extension_patterns(c.extensions);
    std::vector<std::string> patterns;
    for (Category category : c.categories) {
        // Patterns already gathered from other categories are dropped too, since a partial list
        // would leave the files of Other uncovered.
        if (category == Category::Other) return {};
        for (std::string_view ext : category_extensions(category)) {
            patterns.push_back("*." + std::string(ext));
        }
    }
    return patterns;
}

std::string join_texts(const std::vector<std::string>& texts, std::string_view separator) {
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) joined += separator;
        joined += texts[i];
    }
    return joined;
}

// Advice to exclude patterns needs a narrower recipe and patterns to name. With scores 2 and 1 the
// first recipe is narrow and the second is told what to leave out; with equal scores, or a narrow
// recipe whose categories include Other, the general sentence is used.
std::string clash_sentence(const Rule& a, const Rule& b, const std::string& folder,
                           const std::string& example) {
    const int score_a = narrowness(a);
    const int score_b = narrowness(b);
    // The names as the pages show them: built-in recipes in the user's language.
    PlaceholderPairs pairs = {{"a", localized_recipe_name(a.name)},
                              {"b", localized_recipe_name(b.name)},
                              {"folder", folder},
                              {"example", example}};
    if (score_a != score_b) {
        const Rule& narrow = score_a > score_b ? a : b;
        const Rule& broad = score_a > score_b ? b : a;
        const std::vector<std::string> patterns = keep_off_patterns(narrow);
        if (!patterns.empty()) {
            pairs.emplace_back("narrow", localized_recipe_name(narrow.name));
            pairs.emplace_back("broad", localized_recipe_name(broad.name));
            pairs.emplace_back("patterns", join_texts(patterns, ", "));
            return translate_with("conflict.sentence.exclude", pairs);
        }
    }
    return translate_with("conflict.sentence.narrow", pairs);
}

}  // namespace

std::optional<Conflict> find_recipe_conflicts(const Rule& a, const Rule& b,
                                              const platform::KnownFolders& known,
                                              const platform::Clock& clock) {
    // The id test keeps a recipe from clashing with itself.
    if (a.id == b.id || !can_clash(a) || !can_clash(b)) return std::nullopt;

    const std::vector<std::string> shared = shared_folders(a, b, known);
    if (shared.empty()) return std::nullopt;
    const std::vector<std::string> candidates = candidate_names(a, b, extension_pool(a, b));

    // An imagined file last written CONFLICT_TEST_AGE_SECONDS before now.
    const platform::TimePoint last_write =
        clock.now() - std::chrono::seconds(CONFLICT_TEST_AGE_SECONDS);
    // The clock is read a second time, so the age may come out slightly above the constant. Should
    // the clock have stepped back past last_write, the age is 0 instead of a negative count turned
    // into a huge unsigned one.
    const platform::TimePoint now = clock.now();
    const std::uint64_t age_seconds =
        now > last_write ? static_cast<std::uint64_t>(
                               std::chrono::duration_cast<std::chrono::seconds>(now - last_write)
                                   .count())
                         : 0;

    // One pair yields at most one conflict, for the first shared folder, in the order of a's
    // entries, that has an example.
    for (const std::string& entry : shared) {
        const std::string folder = expand_place_tokens(known, entry);
        const auto example = common_example(a, b, folder, candidates, age_seconds);
        if (!example) continue;
        // A folder without a place label is shown as recipe a wrote it.
        const std::string folder_text = place_label(known, folder).value_or(entry);
        std::string sentence = clash_sentence(a, b, folder_text, *example);
        // The names go in as stored, while the sentence already holds the localized ones.
        return Conflict{a.id, b.id, a.name, b.name, folder_text, *example, std::move(sentence)};
    }
    return std::nullopt;
}

// Each pair is tried once, with the recipe earlier in the list as a: four recipes make six pairs.
// The conflicts come out in that same order.
std::vector<Conflict> all_recipe_conflicts(const std::vector<Rule>& rules,
                                           const platform::KnownFolders& known,
                                           const platform::Clock& clock) {
    std::vector<Conflict> conflicts;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        for (std::size_t j = i + 1; j < rules.size(); ++j) {
            if (auto found = find_recipe_conflicts(rules[i], rules[j], known, clock)) {
                conflicts.push_back(std::move(*found));
            }
        }
    }
    return conflicts;
}

// The extensions are copied into strings of their own, in table order. Other is listed too, with
// no extensions.
std::vector<CategoryInfo> category_list() {
    std::vector<CategoryInfo> list;
    list.reserve(kAllCategories.size());
    for (Category c : kAllCategories) {
        const auto extensions = category_extensions(c);
        list.push_back(CategoryInfo{category_name_string(c),
                                    std::vector<std::string>(extensions.begin(), extensions.end())});
    }
    return list;
}

// Extensions must come without a dot: "pdf" gives "*.pdf", but ".pdf" would give "*..pdf". Order
// and repeats are kept.
std::vector<std::string> extension_patterns(const std::vector<std::string>& extensions) {
    std::vector<std::string> patterns;
    patterns.reserve(extensions.size());
    for (const std::string& ext : extensions) patterns.push_back("*." + ext);
    return patterns;
}

// Only equal neighbours are merged, so the list has to be sorted first: a, a, b becomes a, b, but
// a, b, a stays as it is.
void dedup_strings(std::vector<std::string>& texts) {
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

}  // namespace tidyloom
