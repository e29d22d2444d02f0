// The fixed table of file categories and their extensions.
#pragma once

#include <span>
#include <string_view>

#include "records/category.hpp"  // kAllCategories, category_name, category_folder_name
#include "records/rule.hpp"

namespace tidyloom {

// The category's extensions, lower case, without dots, in table order (Other has none).
std::span<const std::string_view> category_extensions(Category category);

// The category of an extension (without the dot), ASCII letters compared without case;
// an unknown or empty extension gives Other.
Category category_of_extension(std::string_view extension);

}  // namespace tidyloom
