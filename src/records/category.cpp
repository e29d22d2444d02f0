/*
 * Turns a category into its fixed name, its JSON text or its translated folder name by using the
 * enum's value as an index into two parallel tables. The JSON text does not depend on the
 * language; the folder name does.
 */
#include "records/category.hpp"

#include "i18n/catalogue.hpp"
#include "platform/json_parse.hpp"
#include "records/json_read.hpp"

namespace tidyloom {

namespace {

// Both tables must keep the enum's order: swapping two names here would make stored JSON read back
// as the wrong category.
constexpr std::array<std::string_view, 7> kNames = {"Images", "Documents", "Archives", "Installers",
                                                    "Audio",  "Video",     "Other"};
constexpr std::array<std::string_view, 7> kFolderKeys = {
    "folder.category.images", "folder.category.documents", "folder.category.archives",
    "folder.category.installers", "folder.category.audio", "folder.category.video",
    "folder.category.other"};

}  // namespace

std::string_view category_name(Category c) { return kNames[static_cast<std::size_t>(c)]; }

std::string category_name_string(Category c) { return std::string(category_name(c)); }

Result<Category> category_from_value(const json::Value& v) {
    auto index = json::read_unit_variant(v, kNames);
    if (!index) return index.error();
    // The position found in kNames is the enum's value, so index 2 becomes Archives.
    return static_cast<Category>(*index);
}

Result<Category> category_from_json(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return v.error();
    return category_from_value(*v);
}

void category_to_json(Category c, json::Writer& w) { w.string(category_name(c)); }

std::string category_folder_name(Category c, std::string_view lang) {
    return translate(lang, kFolderKeys[static_cast<std::size_t>(c)]);
}

}  // namespace tidyloom
