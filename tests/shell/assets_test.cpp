/*
 * Compares the web files packed into the program with the files in the web directory they come
 * from. Both sides are first reduced to sets of paths, then each packed file is decompressed and
 * checked against its source for bytes, size and type. Script hashes are worked out a second time
 * through GLib, so an error in the packer's own hashing cannot hide itself. The remaining tests
 * cover lookups that must miss and compressed data that must be refused.
 */
#include "shell/assets.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace tidyloom::shell {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    // Binary mode keeps line endings untouched, which matters because the bytes are compared and
    // hashed. A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// A script's hash as the page's policy names it, made here with GLib's SHA-256 and base64,
// not with the packer's own code.
std::string glib_script_hash(const std::string& bytes) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(bytes.data()),
                      static_cast<gssize>(bytes.size()));
    guint8 digest[32];
    // GLib reads this as the room in the buffer and sets it to the bytes written, 32 for SHA-256.
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    gchar* base64 = g_base64_encode(digest, length);
    // The text is copied into the string before GLib's buffer is freed.
    std::string hash = "'sha256-" + std::string(base64) + "'";
    g_free(base64);
    return hash;
}

TEST(Assets, EveryWebFileIsPackedAndDecompressesToItsBytesWithItsType) {
    const fs::path web = TIDYLOOM_WEB_DIR;
    std::set<std::string> on_disk;
    for (const auto& entry : fs::recursive_directory_iterator(web)) {
        // Packed paths start with a slash and use forward slashes, so the disk path is brought to
        // that form: index.html becomes /index.html.
        const std::string key = "/" + fs::relative(entry.path(), web).generic_string();
        // Hidden files (".gitkeep", editor files) are not packed.
        if (entry.is_regular_file() && key.find("/.") == std::string::npos) on_disk.insert(key);
    }
    std::set<std::string> packed;
    for (const Asset& asset : web_assets().entries) packed.insert(std::string(asset.path));
    EXPECT_EQ(packed, on_disk);
    EXPECT_TRUE(packed.contains("/index.html"));
    EXPECT_TRUE(packed.contains("/pill.html"));

    // A multiset, because two scripts with the same bytes have the same hash and both must be
    // counted; the order of the list does not matter.
    std::multiset<std::string> expected_hashes;
    for (const Asset& asset : web_assets().entries) {
        // The leading slash has to go, since joining a path with an absolute one would discard the
        // web directory.
        const std::string source = read_file(web / std::string(asset.path).substr(1));
        const auto plain = load_asset(web_assets(), asset.path);
        ASSERT_TRUE(plain.has_value()) << asset.path;
        EXPECT_EQ(*plain, source) << asset.path;
        EXPECT_EQ(asset.plain_size, source.size());
        // Tiny files can grow when compressed, so a few extra bytes are allowed.
        EXPECT_LT(asset.compressed.size(), source.size() + 16) << asset.path;

        const std::string ext = fs::path(std::string(asset.path)).extension().string();
        const std::string expected_type = ext == ".html" ? "text/html"
                                          : ext == ".js" ? "text/javascript"
                                          : ext == ".css" ? "text/css"
                                                          : "";
        if (!expected_type.empty()) {
            EXPECT_EQ(asset.content_type, expected_type) << asset.path;
        }
        if (ext == ".js") expected_hashes.insert(glib_script_hash(source));
    }
    const std::multiset<std::string> listed(web_assets().script_hashes.begin(),
                                            web_assets().script_hashes.end());
    EXPECT_EQ(listed, expected_hashes);
}

TEST(Assets, ScriptHashHasTheQuotedSha256Base64Form) {
    // SHA-256("abc"), a published test vector.
    EXPECT_EQ(script_hash("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
    // One quote, seven characters of "sha256-", 44 of base64 for 32 bytes and the closing quote
    // make 53.
    EXPECT_EQ(script_hash("abc").size(), 53u);
}

TEST(Assets, AbsentPathsAndBrokenDataGiveNothing) {
    // Lookup is exact: no default page for "/", no case folding and no resolving of "..".
    for (const char* path : {"/missing.html", "index.html", "/", "", "/INDEX.HTML",
                             "/index.html/", "/../index.html"}) {
        EXPECT_FALSE(load_asset(web_assets(), path).has_value()) << path;
    }
    const Asset* index = find_asset(web_assets(), "/index.html");
    ASSERT_NE(index, nullptr);
    const std::string_view whole = index->compressed;
    // A stream cut short must give nothing rather than the part already decoded, and so must a
    // complete stream with one byte after it.
    EXPECT_FALSE(brotli_decompress(whole.substr(0, whole.size() / 2)).has_value());
    EXPECT_FALSE(brotli_decompress(std::string(whole) + "x").has_value());
    EXPECT_FALSE(brotli_decompress("not brotli at all").has_value());
}

}  // namespace
}  // namespace tidyloom::shell
