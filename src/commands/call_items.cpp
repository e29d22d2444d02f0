/*
 * Turns the items of one page call into typed values, or into one error text. Getters for required
 * keys hand a reader to `required`, which finds the key, decodes the value and words a reader's
 * failure through `invalid`; the optional getters do their own lookup, since an absent key is no
 * error there. The object owns the call but only refers to the app and the listeners, which must
 * outlive it.
 */
#include "commands/call_items.hpp"

#include <utility>

#include "records/json_read.hpp"
#include "records/rule_json.hpp"
#include "records/settings_json.hpp"

namespace tidyloom {

CallItems::CallItems(CorePtr core, App& app, CommandCall call, EventListeners* listeners)
    : core_(std::move(core)), app_(app), call_(std::move(call)), listeners_(listeners) {}

Result<CorePtr> CallItems::core() const {
    // A null core is accepted at construction and reported only here, so commands that never take
    // the state still run.
    if (!core_) {
        return make_error("state not managed for field `core` on command `" + call_.name + "`");
    }
    return core_;
}

// The arguments were read with the last of repeated keys kept, so each key is there once.
const json::Value* CallItems::find(std::string_view key) const { return call_.args.find(key); }

Error CallItems::invalid(std::string_view key, const Error& reason) const {
    return make_error("invalid args `" + std::string(key) + "` for command `" + call_.name +
                      "`: " + reason.text);
}

template <class T, class Reader>
Result<T> CallItems::required(std::string_view key, Reader read) const {
    // Only an absent key counts as missing; a null that is present goes to the reader like any
    // other value.
    const json::Value* found = find(key);
    if (found == nullptr) {
        return make_error("command " + call_.name + " missing required key " + std::string(key));
    }
    Result<T> value = read(*found);
    if (!value) return invalid(key, value.error());
    return value;
}

Result<std::string> CallItems::text(std::string_view key) const {
    return required<std::string>(key, json::read_string);
}

Result<std::optional<std::string>> CallItems::optional_text(std::string_view key) const {
    const json::Value* found = find(key);
    if (found == nullptr) return std::optional<std::string>();
    // Null is left to this reader, which gives none for it.
    Result<std::optional<std::string>> value = json::read_optional_string(*found);
    if (!value) return invalid(key, value.error());
    return value;
}

Result<bool> CallItems::boolean(std::string_view key) const {
    return required<bool>(key, json::read_bool);
}

Result<std::uint16_t> CallItems::u16(std::string_view key) const {
    return required<std::uint16_t>(key, json::read_u16);
}

Result<std::optional<std::uint16_t>> CallItems::optional_u16(std::string_view key) const {
    const json::Value* found = find(key);
    // Null is caught here because the reader below is the one `u16` uses, where null is invalid.
    if (found == nullptr || found->is_null()) return std::optional<std::uint16_t>();
    Result<std::uint16_t> value = json::read_u16(*found);
    if (!value) return invalid(key, value.error());
    return std::optional<std::uint16_t>(*value);
}

Result<std::vector<std::string>> CallItems::text_list(std::string_view key) const {
    return required<std::vector<std::string>>(key, json::read_string_list);
}

Result<Rule> CallItems::recipe(std::string_view key) const {
    return required<Rule>(key, rule_from_value);
}

Result<Theme> CallItems::theme(std::string_view key) const {
    return required<Theme>(key, theme_from_value);
}

}  // namespace tidyloom
