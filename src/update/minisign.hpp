// Checks a file against a minisign signature with a minisign public key, both given as
// the base64 text of their files (as an update manifest and the build carry them). Both
// signature forms are taken: pre-hashed ("ED", BLAKE2b-512 of the file) and legacy
// ("Ed", the file itself). The trusted comment is checked by the global signature and
// must bind it to the version the release claims with a "version:" part.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace tidyloom::update {

// Decodes standard base64 (with padding); the message names the first bad offset.
Result<std::string> decode_base64(std::string_view text);

// Verifies the file open at `fd` (read from its start). The messages:
//   "Invalid encoding in minisign data", "The signature verification failed",
//   "Unexpected signature algorithm",
//   "The signature was created with a different key than the one provided",
//   "This signature algorithm is not supported by this implementation",
//   and the version-binding message.
Status verify_release_file(int fd, std::string_view public_key_base64,
                           std::string_view signature_base64, std::string_view release_version);

// The trusted comment's "version:" parts against the release's version; a comment
// without one is refused.
Status check_signed_version(std::string_view trusted_comment, std::string_view release_version);

}  // namespace tidyloom::update
