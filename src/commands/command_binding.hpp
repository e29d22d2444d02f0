// Binds a command body to the items it takes, so that a row of the command table reads
// like the body's signature:
//
//   bind_command(set_rule_enabled, state, text("id"), boolean("enabled"))
//
// The items are taken in the order given; the first that fails ends the call with its
// error, and the items after it are not looked at. The body's result is then encoded as
// the reply (see reply_json.hpp); a body returning nothing replies null.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/call_items.hpp"
#include "commands/reply_json.hpp"

namespace tidyloom {

// What a row runs: the whole call, from taking its items to its encoded reply.
using CommandRun = std::function<Result<std::string>(const CallItems&)>;

namespace command_items {

// The shared state. A body may take it as `Core&`, `const Core&` or `const CorePtr&`.
struct SharedCore {
    CorePtr ptr;
    operator Core&() const { return *ptr; }
    operator const CorePtr&() const { return ptr; }
};

struct StateItem {
    using type = SharedCore;
    Result<type> take(const CallItems& call) const {
        Result<CorePtr> core = call.core();
        if (!core) return core.error();
        return SharedCore{std::move(core).value()};
    }
};

struct AppItem {
    using type = std::reference_wrapper<App>;
    Result<type> take(const CallItems& call) const { return std::ref(call.app()); }
};

// A page argument of one kind: `read` is the CallItems member that decodes it.
template <class T, Result<T> (CallItems::*read)(std::string_view) const>
struct Argument {
    using type = T;
    std::string_view key;
    Result<type> take(const CallItems& call) const { return (call.*read)(key); }
};

// The label of the window that called.
struct WindowItem {
    using type = std::string;
    Result<type> take(const CallItems& call) const { return call.window(); }
};

inline constexpr StateItem state{};
inline constexpr WindowItem calling_window{};
inline constexpr AppItem app_handle{};

inline auto text(std::string_view key) {
    return Argument<std::string, &CallItems::text>{key};
}
inline auto optional_text(std::string_view key) {
    return Argument<std::optional<std::string>, &CallItems::optional_text>{key};
}
inline auto boolean(std::string_view key) {
    return Argument<bool, &CallItems::boolean>{key};
}
inline auto u16(std::string_view key) {
    return Argument<std::uint16_t, &CallItems::u16>{key};
}
inline auto optional_u16(std::string_view key) {
    return Argument<std::optional<std::uint16_t>, &CallItems::optional_u16>{key};
}
inline auto text_list(std::string_view key) {
    return Argument<std::vector<std::string>, &CallItems::text_list>{key};
}
inline auto recipe(std::string_view key) {
    return Argument<Rule, &CallItems::recipe>{key};
}
inline auto theme(std::string_view key) {
    return Argument<Theme, &CallItems::theme>{key};
}


// The body with every item taken: its encoded reply.
template <class Body>
Result<std::string> reply_of(Body&& body) {
    if constexpr (std::is_void_v<decltype(body())>) {
        body();
        return std::string("null");
    } else {
        return encode_reply(body());
    }
}

// Takes `item`, then the rest, then calls the body with all of them in order and gives
// what it returns as `Out`; the first item that fails gives its error instead.
template <class Out, class Body>
Out call_with(const CallItems&, Body&& body) {
    return body();
}

template <class Out, class Body, class Item, class... Rest>
Out call_with(const CallItems& call, Body&& body, const Item& item, const Rest&... rest) {
    auto taken = item.take(call);
    if (!taken) return taken.error();
    return call_with<Out>(
        call,
        [&](auto&&... later) -> decltype(auto) {
            return body(std::move(taken).value(), std::forward<decltype(later)>(later)...);
        },
        rest...);
}

}  // namespace command_items

template <class Body, class... Items>
CommandRun bind_command(Body body, Items... items) {
    return [body, items...](const CallItems& call) -> Result<std::string> {
        return command_items::call_with<Result<std::string>>(
            call,
            [&](auto&&... taken) {
                return command_items::reply_of([&]() -> decltype(auto) {
                    return body(std::forward<decltype(taken)>(taken)...);
                });
            },
            items...);
    };
}

}  // namespace tidyloom
