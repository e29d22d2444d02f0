// A command body's result as the reply the page receives: compact JSON text, or the
// body's one error text. Texts that are not valid UTF-8 (paths) are written with U+FFFD.
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.hpp"
#include "records/config.hpp"
#include "records/replies.hpp"
#include "records/rule.hpp"
#include "records/settings.hpp"
#include "records/undo_entry.hpp"

namespace tidyloom {

std::string reply_json(const Config& config);
std::string reply_json(const Rule& rule);
std::string reply_json(const RunReport& report);
std::string reply_json(const Facts& facts);
std::string reply_json(const LanguageState& state);
std::string reply_json(const Notice& notice);
std::string reply_json(const BrowserFolder& folder);
std::string reply_json(const ExportedRecipes& exported);
std::string reply_json(Theme theme);
std::string reply_json(const BackgroundStatus& status);
std::string reply_json(const UpdateInfo& info);
std::string reply_json(const UpdateCheck& check);
std::string reply_json(const std::string& text);
std::string reply_json(const std::vector<std::string>& texts);
std::string reply_json(const std::vector<Conflict>& conflicts);
std::string reply_json(const std::vector<UndoEntry>& entries);
std::string reply_json(const std::vector<PinnedFile>& pinned);
std::string reply_json(const std::vector<ImportedRecipe>& imported);
// A count.
std::string reply_json(std::uint64_t count);
// true or false. Only an exact bool: a pointer or a number must not land here.
template <class B>
    requires std::is_same_v<B, bool>
std::string reply_json(B value) {
    return value ? "true" : "false";
}

// Null where the reply allows it.
template <class T>
std::string reply_json(const std::optional<T>& value) {
    return value ? reply_json(*value) : std::string("null");
}

// A reply written as JSON text by the body itself (a run report written as its entries came).
struct JsonReply {
    std::string text;
};

// A body that wrote its own reply: the text, moved, or the error text.
inline Result<std::string> encode_reply(Result<JsonReply>&& result) {
    if (!result) return result.error();
    return std::move(result.value().text);
}

// A body that can fail: its error text, or its value as JSON.
template <class T>
Result<std::string> encode_reply(const Result<T>& result) {
    if (!result) return result.error();
    return reply_json(result.value());
}
// A body that only succeeds or fails: null, or its error text.
inline Result<std::string> encode_reply(const Status& status) {
    if (!status) return status.error();
    return std::string("null");
}
// A body that cannot fail.
template <class T>
Result<std::string> encode_reply(const T& value) {
    return reply_json(value);
}

}  // namespace tidyloom
