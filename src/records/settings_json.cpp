#include "records/settings_json.hpp"

#include <array>

#include "records/json_parse.hpp"
#include "records/json_read.hpp"

namespace tidyloom {

namespace {

constexpr std::array<std::string_view, 3> kThemeNames = {"system", "light", "dark"};

Status read_settle(const json::Value& v, Settings& s) {
    return json::assign(json::read_u64(v), s.settle_seconds);
}
Status read_rescan(const json::Value& v, Settings& s) {
    return json::assign(json::read_u64(v), s.rescan_minutes);
}
Status read_age_out(const json::Value& v, Settings& s) {
    return json::assign(json::read_u64(v), s.staging_age_out_days);
}
Status read_close_to_tray(const json::Value& v, Settings& s) {
    return json::assign(json::read_bool(v), s.close_to_tray);
}
Status read_close_prompted(const json::Value& v, Settings& s) {
    return json::assign(json::read_bool(v), s.close_prompted);
}
Status read_theme(const json::Value& v, Settings& s) {
    return json::assign(theme_from_value(v), s.theme);
}
Status read_zoom(const json::Value& v, Settings& s) {
    return json::assign(json::read_u16(v), s.zoom_percent);
}
Status read_language(const json::Value& v, Settings& s) {
    return json::assign(json::read_string(v), s.language);
}

constexpr std::array<json::Field<Settings>, 8> kSettingsFields = {{
    {"settle_seconds", true, read_settle},
    {"rescan_minutes", true, read_rescan},
    {"staging_age_out_days", true, read_age_out},
    {"close_to_tray", false, read_close_to_tray},
    {"close_prompted", false, read_close_prompted},
    {"theme", false, read_theme},
    {"zoom_percent", false, read_zoom},
    {"language", false, read_language},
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
    if (theme == nullptr) return json::missing_field("theme");
    return theme_from_value(*theme);
}

void theme_to_json(Theme t, json::Writer& w) { w.string(theme_name(t)); }

std::string theme_reply_json(Theme t) { return json::quote(theme_name(t)); }

Result<Settings> settings_from_value(const json::Value& v) {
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
    w.begin_object();
    w.member("settle_seconds", s.settle_seconds);
    w.member("rescan_minutes", s.rescan_minutes);
    w.member("staging_age_out_days", s.staging_age_out_days);
    w.member("close_to_tray", s.close_to_tray);
    w.member("close_prompted", s.close_prompted);
    w.member("theme", theme_name(s.theme));
    w.member("zoom_percent", s.zoom_percent);
    w.member("language", s.language);
    w.end_object();
}

}  // namespace tidyloom
