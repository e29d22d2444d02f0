// The embedded web files: each page file compressed with brotli under its path, with the
// script hashes. Tables are generated at build time by tidyloom-pack-assets.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/script_hash.hpp"

namespace tidyloom::shell {

struct Asset {
    std::string_view path;          // "/index.html", "/assets/..."
    std::string_view content_type;  // "text/html", "text/javascript", "text/css", ...
    std::string_view compressed;    // brotli
    std::size_t plain_size;
};

struct AssetTable {
    std::span<const Asset> entries;
    // 'sha256-<base64>' of each script's plain bytes, quotes included. Nothing in the
    // program reads them; the assets test checks them.
    std::span<const std::string_view> script_hashes;
};

// The program's own pages (built from web/).
const AssetTable& web_assets();

// The entry with exactly this path, or null.
const Asset* find_asset(const AssetTable& table, std::string_view path);

// The plain bytes of an asset; none when the path is absent or its data does not
// decompress. Decompressed anew on every call.
std::optional<std::string> load_asset(const AssetTable& table, std::string_view path);

// The whole of a brotli stream; none when it is not one, is cut short or has bytes after
// its end.
std::optional<std::string> brotli_decompress(std::string_view compressed);

}  // namespace tidyloom::shell
