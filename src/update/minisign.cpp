/*
 * Decides whether an open file is the release its manifest claims, using libsodium.
 * verify_release_file drives the work: it undoes the outer base64 of the key and signature texts,
 * parses both as minisign files, compares the key ids, checks the file's signature, then the
 * global signature, and last the version in the trusted comment. That order matters, since the
 * comment proves nothing until the global signature over it has been checked. decode_base64 serves
 * twice, for the outer text and for the lines inside it.
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "platform/fs.hpp"
#include "platform/open_file.hpp"
#include "records/utf8.hpp"
#include "update/semver.hpp"

namespace tidyloom::update {

namespace {

constexpr std::size_t kKeyIdBytes = 8;
// Two algorithm bytes, the key id and the key make 2 + 8 + 32 = 42 bytes; a signature is 2 + 8 +
// 64 = 74.
constexpr std::size_t kPublicKeyFileBytes = 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t kSignatureBytes = 2 + kKeyIdBytes + crypto_sign_BYTES;

const char* const kBadEncoding = "Invalid encoding in minisign data";
const char* const kVerificationFailed = "The signature verification failed";

struct PublicKey {
    std::array<unsigned char, kKeyIdBytes> key_id{};
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

// `signature` covers the file's digest when `prehashed` is set and the file itself otherwise.
// `global_signature` covers the bytes of `signature` followed by `trusted_comment`.
struct Signature {
    bool prehashed = false;
    std::array<unsigned char, kKeyIdBytes> key_id{};
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    std::string trusted_comment;
    std::array<unsigned char, crypto_sign_BYTES> global_signature{};
};

bool sodium_ready() {
    // sodium_init is safe to call from several threads and more than once.
    return sodium_init() >= 0;
}

// The views point into `text`, which must outlive them. A newline at the very end adds no empty
// line, and an empty text gives no lines. A carriage return before the newline is dropped, so CRLF
// files parse the same way.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

Result<PublicKey> read_public_key(std::string_view file) {
    const std::vector<std::string_view> lines = lines_of(file);
    // The first line is a free comment and is not looked at; the key is on the second.
    if (lines.size() < 2) return make_error(kBadEncoding);
    Result<std::string> raw = decode_base64(lines[1]);
    // The exact size is required before anything is copied, which keeps the fixed offsets below in
    // range.
    if (!raw || raw->size() != kPublicKeyFileBytes) return make_error(kBadEncoding);
    if (raw->compare(0, 2, "Ed") != 0) return make_error("Unexpected signature algorithm");
    PublicKey key;
    std::copy_n(raw->begin() + 2, kKeyIdBytes, key.key_id.begin());
    std::copy_n(raw->begin() + 2 + kKeyIdBytes, key.key.size(), key.key.begin());
    return key;
}

Result<Signature> read_signature(std::string_view file) {
    const std::vector<std::string_view> lines = lines_of(file);
    constexpr std::string_view trusted_prefix = "trusted comment: ";
    // The lines are an untrusted comment, the signature, the trusted comment and the global
    // signature. The count is tested first because lines[2] may not exist.
    if (lines.size() < 4 || lines[2].substr(0, trusted_prefix.size()) != trusted_prefix) {
        return make_error(kBadEncoding);
    }
    Result<std::string> raw = decode_base64(lines[1]);
    if (!raw || raw->size() != kSignatureBytes) return make_error(kBadEncoding);
    Result<std::string> global = decode_base64(lines[3]);
    if (!global || global->size() != crypto_sign_BYTES) return make_error(kBadEncoding);

    Signature sig;
    // The two forms differ only in the case of the second letter, so this comparison must stay
    // case sensitive.
    if (raw->compare(0, 2, "ED") == 0) {
        sig.prehashed = true;
    } else if (raw->compare(0, 2, "Ed") != 0) {
        return make_error("This signature algorithm is not supported by this implementation");
    }
    std::copy_n(raw->begin() + 2, kKeyIdBytes, sig.key_id.begin());
    std::copy_n(raw->begin() + 2 + kKeyIdBytes, crypto_sign_BYTES, sig.signature.begin());
    // The prefix is cut off because the global signature covers only the text after it.
    sig.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    std::copy_n(global->begin(), crypto_sign_BYTES, sig.global_signature.begin());
    return sig;
}

// BLAKE2b-512 of the whole file, read in pieces.
Result<std::array<unsigned char, crypto_generichash_BYTES_MAX>> hash_file(int fd) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<unsigned char> buffer(1 << 16);
    // The offset is passed to each read, so hashing starts at the first byte even when the
    // descriptor was just used for writing.
    std::uint64_t offset = 0;
    while (true) {
        Result<std::size_t> n = platform::read_at(fd, offset, buffer);
        if (!n) return n.error();
        if (*n == 0) break;
        crypto_generichash_update(&state, buffer.data(), *n);
        offset += *n;
    }
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_final(&state, digest.data(), digest.size());
    return digest;
}

// The legacy form signs the file itself: it is mapped, not read into memory.
Result<bool> verify_legacy(int fd, const Signature& sig, const PublicKey& key) {
    Result<platform::MappedFile> mapped = platform::MappedFile::map(fd);
    if (!mapped) return mapped.error();
    // The span points into the mapping, so `mapped` must live until the check returns. A wrong
    // signature is the value false; an error means that the file could not be mapped.
    const std::span<const unsigned char> bytes = mapped->bytes();
    return crypto_sign_verify_detached(sig.signature.data(), bytes.data(), bytes.size(),
                                       key.key.data()) == 0;
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
    if (!sodium_ready()) return make_error("the signature library could not start");
    // Three bytes for each full group of four characters and three to spare for a partial one: 8
    // characters reserve 9 bytes. The resize below cuts this to the decoded length.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, sodium_base642bin can succeed after stopping at a character outside
    // the alphabet. Comparing `end` with the end of the text is what refuses a trailing newline or
    // other extra text.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        const std::size_t offset = end ? static_cast<std::size_t>(end - text.data()) : 0;
        return make_error("Invalid base64 text at offset " + std::to_string(offset));
    }
    out.resize(length);
    return out;
}

// Splits the comment at tabs and tests each part that starts with "version:", not just the first,
// so two parts naming different versions cannot both pass. A comment with the parts "file:a" and
// "version:1.0.13" is accepted for 1.0.13 and refused for 1.0.14.
Status check_signed_version(std::string_view trusted_comment, std::string_view release_version) {
    constexpr std::string_view prefix = "version:";
    std::string_view rest = trusted_comment;
    bool bound = false;
    while (true) {
        const auto tab = rest.find('\t');
        const std::string_view part = rest.substr(0, tab);
        if (part.substr(0, prefix.size()) == prefix) {
            bound = true;
            const std::string_view signed_version = part.substr(prefix.size());
            Result<Version> a = parse_version(signed_version);
            Result<Version> b = parse_version(release_version);
            // Build metadata counts, so 1.0.13+1 does not match 1.0.13. If either text is not a
            // semantic version, the two must be identical.
            const bool same = a && b ? (a->major == b->major && a->minor == b->minor &&
                                        a->patch == b->patch && a->pre == b->pre &&
                                        a->build == b->build)
                                     : signed_version == release_version;
            if (!same) {
                return make_error("The update was signed for version " + std::string(signed_version) +
                                  " but the update endpoint announced version " +
                                  std::string(release_version) +
                                  ". The endpoint response may have been tampered with to force "
                                  "installing a different release.");
            }
        }
        if (tab == std::string_view::npos) break;
        rest.remove_prefix(tab + 1);
    }
    // Without a binding, any older signed package could be served as this release.
    if (!bound) {
        return make_error("The update's signature names no version (no \"version:\" in its trusted "
                          "comment), so it cannot be matched to the announced version " +
                          std::string(release_version) + ".");
    }
    return Status::success();
}

// The result speaks only for the bytes read during the call, so the caller must keep the file
// unchanged afterwards.
Status verify_release_file(int fd, std::string_view public_key_base64,
                           std::string_view signature_base64, std::string_view release_version) {
    if (!sodium_ready()) return make_error("the signature library could not start");
    Result<std::string> key_file = decode_base64(public_key_base64);
    if (!key_file) return key_file.error();
    Result<std::string> signature_file = decode_base64(signature_base64);
    if (!signature_file) return signature_file.error();
    // Part of the trusted comment can end up in an error message, so text that is not UTF-8 is
    // refused before it is parsed.
    if (!is_valid_utf8(*signature_file)) {
        return make_error("the signature \"" + std::string(signature_base64) +
                          "\" cannot be decoded as base64 text: it is not UTF-8");
    }

    Result<PublicKey> key = read_public_key(*key_file);
    if (!key) return key.error();
    Result<Signature> sig = read_signature(*signature_file);
    if (!sig) return sig.error();
    // The ids prove nothing by themselves; they let a signature from another key be reported as
    // such instead of as a plain verification failure.
    if (sig->key_id != key->key_id) {
        return make_error("The signature was created with a different key than the one provided");
    }

    bool good = false;
    if (sig->prehashed) {
        auto digest = hash_file(fd);
        if (!digest) return digest.error();
        good = crypto_sign_verify_detached(sig->signature.data(), digest->data(), digest->size(),
                                           key->key.data()) == 0;
    } else {
        Result<bool> legacy = verify_legacy(fd, *sig, *key);
        if (!legacy) return legacy.error();
        good = *legacy;
    }
    // Both forms meet here. A file that could not be read or mapped has already returned its own
    // error, so this message means a real mismatch.
    if (!good) return make_error(kVerificationFailed);

    // The global signature covers the signature and the trusted comment.
    std::string signed_text(reinterpret_cast<const char*>(sig->signature.data()),
                            sig->signature.size());
    signed_text += sig->trusted_comment;
    if (crypto_sign_verify_detached(sig->global_signature.data(),
                                    reinterpret_cast<const unsigned char*>(signed_text.data()),
                                    signed_text.size(), key->key.data()) != 0) {
        return make_error(kVerificationFailed);
    }
    return check_signed_version(sig->trusted_comment, release_version);
}

}  // namespace tidyloom::update
