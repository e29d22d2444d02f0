// The granted "plugin:..." commands the pages use: event listen/unlisten, the open
// dialog, the opener, and window queries. Their rows are in the command table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dialog_step.hpp"
#include "commands/event_listeners.hpp"
#include "commands/reply_json.hpp"
#include "platform/app.hpp"
#include "platform/result.hpp"

namespace tidyloom {

// What the open dialog asks for.
struct DialogRequest {
    std::string title;
    bool directory = false;
    bool multiple = false;
    std::optional<std::string> start;
    FileFilter filter;
};

// The event id of the new listener (1, 2, ... per page).
std::uint64_t listen_to_event(EventListeners& listeners, const std::string& event,
                              std::int64_t handler);
void unlisten_event(EventListeners& listeners, const std::string& event, std::uint32_t id);
// A folder or file dialog; replies the chosen path, as a list of one when `multiple`.
DialogCommand open_dialog(const DialogRequest& request);
// Opens `url` with the user's default handler when the opener's scope allows it, else
// refuses ("Not allowed to open url <url>"). Every address a page asks to open, by the
// opener command or by a link click, goes through here.
Status open_url(App& app, const std::string& url);
Status reveal_items(App& app, const std::vector<std::string>& paths);
Result<bool> window_is_visible(App& app, const std::string& label);
Result<bool> window_is_focused(App& app, const std::string& label);

// The opener's address scope: mailto:, tel:, http:// and https:// addresses only.
bool opener_scope_allows(std::string_view url);

}  // namespace tidyloom
