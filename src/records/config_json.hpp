// JSON forms of Config (the content of config.json) and RatingLog.
#pragma once

#include <string>
#include <string_view>

#include "platform/json_value.hpp"
#include "platform/result.hpp"
#include "records/config.hpp"
#include "records/json_write.hpp"

namespace tidyloom {

Result<RatingLog> rating_log_from_value(const json::Value& v);
Result<RatingLog> rating_log_from_json(std::string_view text);
// Always all three keys.
void rating_log_to_json(const RatingLog& r, json::Writer& w);

// The whole text of config.json. A leading byte-order mark fails the read.
Result<Config> config_from_json(std::string_view text);
Result<Config> config_from_value(const json::Value& v);
// folder_grants only when not empty, rating only when not empty.
void config_to_json(const Config& c, json::Writer& w);
// The text of config.json: pretty, no line break at the end.
std::string config_to_json_pretty(const Config& c);
// The reply body of get_config: compact.
std::string config_reply_json(const Config& c);

}  // namespace tidyloom
