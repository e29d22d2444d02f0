// JSON forms of a recipe and its parts: Conditions, RuleAction, Mode, the watched
// folders and the Rule itself. Readers take a parsed json::Value (the *_from_value forms,
// used for command arguments) or JSON text (the *_from_json forms, used for files); both
// fail on a repeated known key. Writers follow the writer's style (pretty or compact).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/json_value.hpp"
#include "platform/result.hpp"
#include "records/json_write.hpp"
#include "records/rule.hpp"

namespace tidyloom {

// The message of a `watches` value that is neither null, a text nor a list of texts.
inline constexpr std::string_view kOneOrManyMessage =
    "data did not match any variant of untagged enum OneOrMany";

// --- Mode ---
std::string_view mode_name(Mode m);  // "watch" or "manual"
Result<Mode> mode_from_value(const json::Value& v);

// --- watched folders: null, one text, or a list of texts ---
Result<std::vector<std::string>> watches_from_value(const json::Value& v);

// --- Conditions ---
Result<Conditions> conditions_from_value(const json::Value& v);
Result<Conditions> conditions_from_json(std::string_view text);
// The four lists and older_than_days always, pdf_text only when true, pdf_words only
// when not empty.
void conditions_to_json(const Conditions& c, json::Writer& w);

// --- RuleAction ---
std::string_view action_kind_name(const RuleAction& a);  // "move_to", "rename", "stage_delete"
Result<RuleAction> rule_action_from_value(const json::Value& v);
Result<RuleAction> rule_action_from_json(std::string_view text);
// "kind" first, then "dest" or "pattern".
void rule_action_to_json(const RuleAction& a, json::Writer& w);

// --- Rule ---
Result<Rule> rule_from_value(const json::Value& v);
// A JSON array of recipes, each read by rule_from_value; the first failure fails all.
Result<std::vector<Rule>> rules_from_value(const json::Value& v);
Result<Rule> rule_from_json(std::string_view text);
void rule_to_json(const Rule& r, json::Writer& w);
// A JSON array of recipes, each written by rule_to_json.
void rules_to_json(const std::vector<Rule>& rules, json::Writer& w);
// Compact text (replies) and pretty text.
std::string rule_to_json(const Rule& r);
std::string rule_to_json_pretty(const Rule& r);
// The compact text of what a user sees of a recipe: its name, watches, conditions, action,
// mode and include_junk (not its id, enabled, preset or folder_lang).
std::string rule_content_json(const Rule& r);

}  // namespace tidyloom
