// JSON forms of Settings and Theme.
#pragma once

#include <string>
#include <string_view>

#include "platform/json_value.hpp"
#include "platform/result.hpp"
#include "records/json_write.hpp"
#include "records/settings.hpp"

namespace tidyloom {

// The value of an absent `language`: "system".
std::string default_language();

std::string_view theme_name(Theme t);  // "system", "light", "dark"
// A text naming a theme, or an object {"<theme>": null}.
Result<Theme> theme_from_value(const json::Value& v);
Result<Theme> theme_from_json(std::string_view text);
// The `theme` member of a command's arguments object.
Result<Theme> theme_arg_from_ipc(const json::Value& args);
void theme_to_json(Theme t, json::Writer& w);
// The reply body of theme_pref: the theme as a JSON string, quotes included.
std::string theme_reply_json(Theme t);

// The three timing fields are required; the others default.
Result<Settings> settings_from_value(const json::Value& v);
Result<Settings> settings_from_json(std::string_view text);
// All eight keys, always, in declaration order.
void settings_to_json(const Settings& s, json::Writer& w);

}  // namespace tidyloom
