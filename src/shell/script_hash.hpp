// The hash by which a page's script is allowed: a quote, "sha256-", the standard base64
// of the SHA-256 of the script's plain bytes, a quote. Header only: the asset packer,
// which is built before the shell library, uses it too.
#pragma once

#include <sodium.h>

#include <string>
#include <string_view>

namespace tidyloom::shell {

inline std::string script_hash(std::string_view plain) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(plain.data()),
                       plain.size());
    char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES,
                                          sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(base64, sizeof base64, digest, sizeof digest,
                      sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(base64) + "'";
}

}  // namespace tidyloom::shell
