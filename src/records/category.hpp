// File categories: names, JSON forms and translated folder names.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/json_value.hpp"
#include "platform/result.hpp"
#include "records/json_write.hpp"
#include "records/rule.hpp"

namespace tidyloom {

// All seven, in their fixed order.
inline constexpr std::array<Category, 7> kAllCategories = {
    Category::Images, Category::Documents, Category::Archives, Category::Installers,
    Category::Audio,  Category::Video,     Category::Other};

// "Images" .. "Other".
std::string_view category_name(Category c);
std::string category_name_string(Category c);

// A text equal to one of the seven names, or an object {"<name>": null}.
Result<Category> category_from_value(const json::Value& v);
Result<Category> category_from_json(std::string_view text);
void category_to_json(Category c, json::Writer& w);

// The category's folder name in `lang` (English when that language lacks it).
std::string category_folder_name(Category c, std::string_view lang);

}  // namespace tidyloom
