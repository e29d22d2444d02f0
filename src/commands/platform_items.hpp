// The items the platform commands ("plugin:...") take from a call, for their rows of the
// command table. Their arguments are one JSON object; a failure is one text,
//
//   invalid args for command <name>: <why>
//
// and the first item of each row also refuses arguments that are no object.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/call_items.hpp"
#include "commands/platform_commands.hpp"

namespace tidyloom::command_items {

// The calling page's event subscriptions.
struct PageEventsItem {
    using type = std::reference_wrapper<EventListeners>;
    Result<type> take(const CallItems& call) const;
};

// A text under `key`; `why` when it is absent or no text.
struct PlatformTextItem {
    using type = std::string;
    std::string_view key;
    std::string_view why;
    Result<type> take(const CallItems& call) const;
};

// An event name under "event".
struct EventNameItem {
    using type = std::string;
    Result<type> take(const CallItems& call) const;
};

// The page's callback number under "handler".
struct CallbackItem {
    using type = std::int64_t;
    Result<type> take(const CallItems& call) const;
};

// An event id under `key`; `why` when it is none.
struct EventIdItem {
    using type = std::uint32_t;
    std::string_view key;
    std::string_view why;
    Result<type> take(const CallItems& call) const;
};

// The open dialog's "options"; whatever is missing or of another kind is left out.
struct DialogOptionsItem {
    using type = DialogRequest;
    Result<type> take(const CallItems& call) const;
};

// The paths under "path" and "paths"; at least one.
struct RevealPathsItem {
    using type = std::vector<std::string>;
    Result<type> take(const CallItems& call) const;
};

// The window under "label"; the calling window when there is no text.
struct WindowLabelItem {
    using type = std::string;
    Result<type> take(const CallItems& call) const;
};

inline constexpr PageEventsItem page_events{};
inline constexpr EventNameItem event_name{};
inline constexpr CallbackItem callback{};
inline constexpr DialogOptionsItem dialog_options{};
inline constexpr RevealPathsItem reveal_paths{};
inline constexpr WindowLabelItem window_label{};

inline PlatformTextItem platform_text(std::string_view key, std::string_view why) {
    return {key, why};
}
inline EventIdItem event_id(std::string_view key, std::string_view why) { return {key, why}; }

}  // namespace tidyloom::command_items
