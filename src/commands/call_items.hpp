// What a command takes from one call: the shared state, the application handle and the
// page's arguments, each argument by its key and kind. Every failure is one text that
// names the command and the item:
//
//   state not managed for field `core` on command `delete_rule`
//   command set_zoom missing required key percent
//   invalid args `percent` for command `set_zoom`: <the reader's message>
//
// The arguments come parsed with the call; of a repeated key the last value counts.
// Arguments that are not an object hold no key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.hpp"
#include "commands/event_listeners.hpp"
#include "platform/json_value.hpp"
#include "platform/result.hpp"
#include "records/rule.hpp"
#include "records/settings.hpp"

namespace tidyloom {

class CallItems {
public:
    CallItems(CorePtr core, App& app, CommandCall call, EventListeners* listeners = nullptr);

    const std::string& command() const { return call_.name; }
    // The label of the calling window.
    const std::string& window() const { return call_.window; }
    App& app() const { return app_; }
    // The calling page's event subscriptions; null for a call from no page.
    EventListeners* listeners() const { return listeners_; }
    // The arguments as they came.
    const json::Value& args() const { return call_.args; }
    // The shared state; an error when it is not registered yet.
    Result<CorePtr> core() const;

    // A JSON string, taken unchanged; null is invalid.
    Result<std::string> text(std::string_view key) const;
    // A JSON string; an absent key or null gives none.
    Result<std::optional<std::string>> optional_text(std::string_view key) const;
    // JSON true or false.
    Result<bool> boolean(std::string_view key) const;
    // A JSON integer from 0 to 65535 written without fraction or exponent.
    Result<std::uint16_t> u16(std::string_view key) const;
    // The same; an absent key or null gives none.
    Result<std::optional<std::uint16_t>> optional_u16(std::string_view key) const;
    // A JSON array of strings only.
    Result<std::vector<std::string>> text_list(std::string_view key) const;
    // A recipe in the forms the recipe reader takes.
    Result<Rule> recipe(std::string_view key) const;
    // "system", "light" or "dark", in the forms the theme reader takes.
    Result<Theme> theme(std::string_view key) const;

private:
    // The value under `key`, or null when the key is absent.
    const json::Value* find(std::string_view key) const;
    // The value under a required key, read by `read`; errors in the forms above.
    template <class T, class Reader>
    Result<T> required(std::string_view key, Reader read) const;
    Error invalid(std::string_view key, const Error& reason) const;

    CorePtr core_;
    App& app_;
    CommandCall call_;
    EventListeners* listeners_;
};

}  // namespace tidyloom
