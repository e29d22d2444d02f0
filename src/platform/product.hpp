// What the program declares about itself and carries compiled in: its names, its version,
// its package facts and the settings of its updater. Nothing here is read at run time.
#pragma once

#include <string_view>

namespace tidyloom::product {

inline constexpr std::string_view kName = "Tidyloom";
// Reverse-domain form, maker then product: names the data folder, the single-instance
// lock and socket, and the autostart file.
inline constexpr std::string_view kIdentifier = "com.quenmoor.tidyloom";
inline constexpr std::string_view kAuthors = "Quenmoor";
inline constexpr std::string_view kDescription = "Tidyloom - preset-first folder automation";
inline constexpr std::string_view kPackageName = "tidyloom";

// A semantic version, set once in the top-level CMakeLists.txt; only product.cpp carries
// it, so a version bump rebuilds one file.
std::string_view version();
// The update endpoint template, "https://<server>/updates/{{target}}-{{arch}}/latest.json"
// unless the build says otherwise (TIDYLOOM_UPDATE_ENDPOINT).
std::string_view update_endpoint();
// The updater's public key: the base64 text of a minisign public-key file
// (TIDYLOOM_UPDATE_PUBKEY). Empty when the build was given none.
std::string_view update_public_key();
// The store's product id of a packaged build (TIDYLOOM_STORE_PRODUCT_ID); empty here.
std::string_view store_product_id();

}  // namespace tidyloom::product
