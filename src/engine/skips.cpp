/*
 * Turns the reason a file was left alone into a record the user can read. The reason picks a key,
 * the key is translated, and both record makers build on that one chain.
 */
#include "engine/skips.hpp"

#include <array>
#include <cstddef>

#include "i18n/catalogue.hpp"
#include "platform/facts.hpp"

namespace tidyloom {

namespace {

// In the order of SkipReason.
constexpr std::array<std::string_view, 14> kKeys = {
    "skip.folder_unreadable",   "skip.folder_privacy_refused",
    "skip.folder_not_granted",  "skip.destination_unwritable",
    "skip.cloud_only",          "skip.path_too_long.windows",
    "skip.source_locked",       "skip.copy_failed",
    "skip.move_failed.windows", "skip.pdf_no_text",
    "skip.pdf_locked",          "skip.pdf_too_big",
    "skip.pdf_unreadable",      "skip.destination_drive_absent"};

}  // namespace

// The reason's number is the index, unchecked, so a new SkipReason needs its key at the same
// position: the value 4 gives "skip.cloud_only".
std::string skip_reason_key(SkipReason reason) {
    return platform::platform_key(kKeys[static_cast<std::size_t>(reason)]);
}

std::string skip_reason_text(SkipReason reason) {
    return translate(current_language(), skip_reason_key(reason));
}

SkipRecord new_skip_record(std::string_view what, std::string_view rule_name, SkipReason reason) {
    // The sentence is stored as text, so a later change of language leaves this record as it was.
    return SkipRecord{std::string(what), std::string(rule_name), reason, skip_reason_text(reason),
                      std::string()};
}

SkipRecord skip_record_from_error(std::string_view name, std::string_view rule_name,
                                  const MoveError& error) {
    SkipRecord record = new_skip_record(name, rule_name, error.reason);
    // Only the sentence is replaced here; the record keeps the error's own reason.
    if (error.detail == kOtherUsersFileDetail) {
        record.sentence = translate(current_language(), "skip.other_users_file");
    }
    record.detail = error.detail;
    return record;
}

}  // namespace tidyloom
