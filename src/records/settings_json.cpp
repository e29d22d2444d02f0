/*
 * Converts Settings and Theme to and from JSON. One table of fields drives both reading and
 * writing of the settings, and a theme is held in the text by its name. Text is parsed and then
 * handed to the reader for parsed values, so both ways in accept the same forms.
 */
#include "records/settings_json.hpp"

#include <array>

#include "platform/json_parse.hpp"
#include "records/json_fields.hpp"

namespace tidyloom {

namespace {

// The order must be that of Theme, whose value is the index: "dark" is at 2, as is Theme::dark.
constexpr std::array<std::string_view, 3> kThemeNames = {"system", "light", "dark"};

void write_theme(const Theme& t, json::Writer& w) { w.string(theme_name(t)); }

constexpr std::array<json::Field<Settings>, 8> kSettingsFields = {{
    json::field<&Settings::settle_seconds, json::read_u64>("settle_seconds", true),
    json::field<&Settings::rescan_minutes, json::read_u64>("rescan_minutes", true),
    json::field<&Settings::staging_age_out_days, json::read_u64>("staging_age_out_days", true),
    json::field<&Settings::close_to_tray, json::read_bool>("close_to_tray", false),
    json::field<&Settings::close_prompted, json::read_bool>("close_prompted", false),
    json::field<&Settings::theme, theme_from_value, write_theme>("theme", false),
    json::field<&Settings::zoom_percent, json::read_u16>("zoom_percent", false),
    json::field<&Settings::language, json::read_string>("language", false),
}};

}  // namespace

std::string default_language() { return "system"; }

std::string_view theme_name(Theme t) { return kThemeNames[static_cast<std::size_t>(t)]; }

Result<Theme> theme_from_value(const json::Value& v) {
    auto index = json::read_unit_variant(v, kThemeNames);
    if (!index) return index.error();
    return static_cast<Theme>(*index);
}

Result<Theme> theme_from_json(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return v.error();
    return theme_from_value(*v);
}

Result<Theme> theme_arg_from_ipc(const json::Value& args) {
    const json::Value* theme = args.find("theme");
    // Here an absent theme is an error, whereas in a settings object it leaves the default.
    if (theme == nullptr) return json::missing_field("theme");
    return theme_from_value(*theme);
}

void theme_to_json(Theme t, json::Writer& w) { w.string(theme_name(t)); }

std::string theme_reply_json(Theme t) { return json::quote(theme_name(t)); }

Result<Settings> settings_from_value(const json::Value& v) {
    // Keys absent from the object keep these values. With just the three timing keys given, the
    // result has close_to_tray true, zoom_percent 100 and the system theme and language.
    Settings initial;
    initial.language = default_language();
    return json::read_record<Settings>(v, kSettingsFields, "struct Settings", std::move(initial));
}

Result<Settings> settings_from_json(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return v.error();
    return settings_from_value(*v);
}

void settings_to_json(const Settings& s, json::Writer& w) {
    json::write_record<Settings>(s, kSettingsFields, w);
}

}  // namespace tidyloom
