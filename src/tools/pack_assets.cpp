// Build-time asset packer: brotli-compresses every file below a folder into a generated
// C++ source that defines an AssetTable (see src/shell/assets.hpp).
//
//   tidyloom-pack-assets <folder> <output.cpp> <namespace> <function>
//
// Keys are the paths below the folder with a leading "/". Hidden files and folders (a name
// starting with ".") are left out. Each .js file also gets its script hash: 'sha256-' and
// the standard base64 of the SHA-256 of its plain bytes, in single quotes. The output is
// written to a temporary file and renamed, so an interrupted build never leaves half of it.
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.hpp"
// Header only, so the packer needs no library of the shell.
#include "shell/script_hash.hpp"

namespace {

namespace fs = std::filesystem;
using tidyloom::shell::script_hash;

struct PackedFile {
    std::string key;
    std::string content_type;
    std::string compressed;
    std::size_t plain_size = 0;
    std::string script_hash;  // empty for files that are not scripts
};

std::string content_type_for(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".html") return "text/html";
    if (ext == ".js" || ext == ".mjs") return "text/javascript";
    if (ext == ".css") return "text/css";
    if (ext == ".json") return "application/json";
    if (ext == ".svg") return "image/svg+xml";
    if (ext == ".png") return "image/png";
    if (ext == ".ico") return "image/x-icon";
    if (ext == ".woff2") return "font/woff2";
    if (ext == ".txt") return "text/plain";
    return "application/octet-stream";
}

bool compress(const std::string& plain, std::string& out) {
    std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
    if (size == 0) size = plain.size() + 1024;
    out.resize(size);
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                               plain.size(), reinterpret_cast<const uint8_t*>(plain.data()),
                               &size, reinterpret_cast<uint8_t*>(out.data()))) {
        return false;
    }
    out.resize(size);
    return true;
}

// A C++ string literal holding exactly these bytes, split over lines.
std::string literal(std::string_view bytes) {
    static const char* hex = "0123456789abcdef";
    std::string out = "\"";
    std::size_t on_line = 0;
    for (unsigned char c : bytes) {
        if (on_line == 40) {
            out += "\"\n        \"";
            on_line = 0;
        }
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
        ++on_line;
    }
    out += "\"";
    return out;
}

// A C++ string literal for a short printable text (keys, types, hashes).
std::string text_literal(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += "\"";
    return out;
}

bool is_hidden(const fs::path& relative) {
    for (const auto& part : relative) {
        if (!part.empty() && part.string().front() == '.') return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: tidyloom-pack-assets <folder> <output.cpp> <namespace> <function>\n";
        return 2;
    }
    if (sodium_init() < 0) {
        std::cerr << "tidyloom-pack-assets: libsodium cannot start\n";
        return 1;
    }
    const fs::path root = argv[1];
    const fs::path output = argv[2];
    const std::string ns = argv[3];
    const std::string function = argv[4];

    std::vector<PackedFile> files;
    std::error_code ec;
    if (fs::is_directory(root, ec)) {
        for (auto it = fs::recursive_directory_iterator(root, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_regular_file()) continue;
            const fs::path relative = fs::relative(it->path(), root);
            if (is_hidden(relative)) continue;
            PackedFile file;
            file.key = "/" + relative.generic_string();
            file.content_type = content_type_for(it->path());
            const auto read = tidyloom::platform::read_file(it->path().string());
            if (!read) {
                std::cerr << "tidyloom-pack-assets: cannot read " << it->path() << ": "
                          << read.error().text << "\n";
                return 1;
            }
            const std::string& plain = *read;
            file.plain_size = plain.size();
            if (!compress(plain, file.compressed)) {
                std::cerr << "tidyloom-pack-assets: cannot compress " << it->path() << "\n";
                return 1;
            }
            if (file.content_type == "text/javascript") file.script_hash = script_hash(plain);
            files.push_back(std::move(file));
        }
    }
    if (ec) {
        std::cerr << "tidyloom-pack-assets: cannot list " << root << ": " << ec.message() << "\n";
        return 1;
    }
    std::sort(files.begin(), files.end(),
              [](const PackedFile& a, const PackedFile& b) { return a.key < b.key; });

    std::ostringstream src;
    src << "// Generated by tidyloom-pack-assets at build time. Do not edit.\n"
        << "#include \"shell/assets.hpp\"\n\n"
        << "namespace {\n\n"
        << "using tidyloom::shell::Asset;\n\n";
    src << "constexpr Asset entries[] = {\n";
    for (const auto& file : files) {
        src << "    {" << text_literal(file.key) << ", " << text_literal(file.content_type)
            << ",\n     std::string_view(" << literal(file.compressed) << ", "
            << file.compressed.size() << "),\n     " << file.plain_size << "},\n";
    }
    if (files.empty()) src << "    {\"\", \"\", std::string_view(), 0},\n";
    src << "};\n\n";
    std::vector<std::string> hashes;
    for (const auto& file : files) {
        if (!file.script_hash.empty()) hashes.push_back(file.script_hash);
    }
    src << "constexpr std::string_view hashes[] = {\n";
    for (const auto& hash : hashes) src << "    " << text_literal(hash) << ",\n";
    if (hashes.empty()) src << "    \"\",\n";
    src << "};\n\n}  // namespace\n\n"
        << "namespace " << ns << " {\n\n"
        << "const tidyloom::shell::AssetTable& " << function << "() {\n"
        << "    static const tidyloom::shell::AssetTable table{\n"
        << "        std::span<const Asset>(entries, " << files.size() << "),\n"
        << "        std::span<const std::string_view>(hashes, " << hashes.size() << ")};\n"
        << "    return table;\n}\n\n}  // namespace " << ns << "\n";

    if (const auto written = tidyloom::platform::write_file_atomic(output.string(), src.str());
        !written) {
        std::cerr << "tidyloom-pack-assets: cannot write " << output << ": "
                  << written.error_text() << "\n";
        return 1;
    }
    return 0;
}
