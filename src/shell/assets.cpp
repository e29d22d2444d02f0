/*
 * Finds embedded page files by exact path and unpacks their brotli data. load_asset chains the two
 * steps, so an absent path and broken data both come back as an empty optional. No state is kept
 * between calls: each decompression has its own decoder and output buffer.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <cstdint>
#include <memory>

namespace tidyloom::shell {

const Asset* find_asset(const AssetTable& table, std::string_view path) {
    for (const Asset& asset : table.entries) {
        if (asset.path == path) return &asset;
    }
    return nullptr;
}

std::optional<std::string> load_asset(const AssetTable& table, std::string_view path) {
    const Asset* asset = find_asset(table, path);
    if (asset == nullptr) return std::nullopt;
    return brotli_decompress(asset->compressed);
}

std::optional<std::string> brotli_decompress(std::string_view compressed) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return std::nullopt;

    // Starts at the compressed length and grows as the stream needs.
    std::string out;
    // The floor of 64 matters for empty input: a size of 0 would stay 0 when doubled.
    out.resize(compressed.size() < 64 ? 64 : compressed.size());
    std::size_t written = 0;
    std::size_t available_in = compressed.size();
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
    for (;;) {
        std::size_t available_out = out.size() - written;
        // Taken afresh on each pass, because the resize below may move the buffer.
        auto* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + written;
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // available_out now holds the unused room. For 100 plain bytes from a 64-byte start, the
        // first pass gives 64, the buffer doubles to 128, and the second leaves 28 unused: 128 -
        // 28 = 100.
        written = out.size() - available_out;
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            if (available_in != 0) return std::nullopt;
            out.resize(written);
            return out;
        }
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            out.resize(out.size() * 2);
            continue;
        }
        // An error, or input that ends before the stream does.
        return std::nullopt;
    }
}

}  // namespace tidyloom::shell
