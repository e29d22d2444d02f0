/*
 * Maps categories to fixed lists of extensions and extensions back to categories. Both directions
 * read the same constant tables, so an entry added to one list takes effect in both, and also in
 * the names and patterns the conflict check builds from them.
 */
#include "engine/categories.hpp"

#include <array>

#include "engine/unicode.hpp"

namespace tidyloom {

namespace {

// Each array's size must match its entries: too many do not compile, while too few leave empty
// strings, which extension_patterns-style code would turn into "*.".
constexpr std::array<std::string_view, 12> kImages = {
    "png", "jpg", "jpeg", "gif", "webp", "svg", "heic", "bmp", "tif", "tiff", "ico", "avif"};
constexpr std::array<std::string_view, 18> kDocuments = {
    "pdf", "doc", "docx", "xls", "xlsx", "ppt",  "pptx",  "txt",     "md",
    "csv", "rtf", "odt",  "ods", "odp",  "epub", "pages", "numbers", "key"};
constexpr std::array<std::string_view, 8> kArchives = {"zip", "rar", "7z", "tar",
                                                       "gz",  "bz2", "xz", "iso"};
// After the shared list, the package and installer formats of Linux desktops.
constexpr std::array<std::string_view, 13> kInstallers = {
    "exe", "msi", "msix", "appx", "dmg",     "pkg",        "deb",
    "appimage", "rpm", "snap", "flatpak", "flatpakref", "run"};
constexpr std::array<std::string_view, 8> kAudio = {"mp3", "wav", "m4a", "flac",
                                                    "ogg", "aac", "wma", "aiff"};
constexpr std::array<std::string_view, 8> kVideo = {"mp4",  "mov", "mkv", "avi",
                                                    "webm", "wmv", "m4v", "mpg"};

}  // namespace

// The span views static storage, so it stays valid for the whole run.
std::span<const std::string_view> category_extensions(Category category) {
    switch (category) {
        case Category::Images:
            return kImages;
        case Category::Documents:
            return kDocuments;
        case Category::Archives:
            return kArchives;
        case Category::Installers:
            return kInstallers;
        case Category::Audio:
            return kAudio;
        case Category::Video:
            return kVideo;
        case Category::Other:
            break;
    }
    return {};
}

// Scans the tables in kAllCategories order, so an extension listed twice would go to the earlier
// category. "JPG" finds "jpg" and gives Images.
Category category_of_extension(std::string_view extension) {
    if (extension.empty()) return Category::Other;
    for (const Category category : kAllCategories) {
        for (const std::string_view known : category_extensions(category)) {
            if (equals_ascii_nocase(known, extension)) return category;
        }
    }
    return Category::Other;
}

}  // namespace tidyloom
