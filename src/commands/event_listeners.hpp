// The event subscriptions of one page: what "plugin:event|listen" registered and
// "plugin:event|unlisten" removed. A new page in the window starts with none.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tidyloom {

struct EventListener {
    std::string event;
    std::uint32_t id = 0;      // the event id the page got from listen
    std::int64_t handler = 0;  // the page's callback number
};

class EventListeners {
public:
    // Registers a page callback for an event; returns its event id (1, 2, ... per page).
    std::uint32_t listen(std::string event, std::int64_t handler);
    // Removes the listener with this event name and id; nothing when there is none.
    void unlisten(std::string_view event, std::uint32_t id);
    // The listeners of an event, in the order they were registered.
    std::vector<EventListener> of(std::string_view event) const;
    std::size_t size() const { return listeners_.size(); }
    // Forgets every listener and restarts the ids (a page was loaded).
    void clear();

private:
    std::vector<EventListener> listeners_;
    std::uint32_t next_id_ = 1;
};

// Event names are letters, digits, "-", "/", ":" and "_", and not empty.
bool is_valid_event_name(std::string_view event);

}  // namespace tidyloom
