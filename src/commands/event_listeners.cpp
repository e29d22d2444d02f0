/*
 * Keeps a page's subscriptions in one list, in the order of registration, and finds them by
 * scanning it.
 */
#include "commands/event_listeners.hpp"

#include <algorithm>

namespace tidyloom {

std::uint32_t EventListeners::listen(std::string event, std::int64_t handler) {
    const std::uint32_t id = next_id_++;
    listeners_.push_back({std::move(event), id, handler});
    return id;
}

void EventListeners::unlisten(std::string_view event, std::uint32_t id) {
    // Both must match: a known id under another event name removes nothing.
    std::erase_if(listeners_, [&](const EventListener& l) { return l.event == event && l.id == id; });
}

std::vector<EventListener> EventListeners::of(std::string_view event) const {
    // Copies are returned, so the caller may add or remove listeners while walking the result.
    std::vector<EventListener> found;
    for (const auto& listener : listeners_) {
        if (listener.event == event) found.push_back(listener);
    }
    return found;
}

void EventListeners::clear() {
    listeners_.clear();
    next_id_ = 1;
}

bool is_valid_event_name(std::string_view event) {
    if (event.empty()) return false;
    // Explicit ASCII ranges keep the check independent of the locale and refuse the bytes of
    // accented letters.
    return std::all_of(event.begin(), event.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '/' || c == ':' || c == '_';
    });
}

}  // namespace tidyloom
