// Where a page may go: the program's own pages only. A link to a web, mail or telephone
// address opened as a new window, or clicked with Ctrl or Shift, goes to the user's
// default application instead; every other navigation is refused.
#pragma once

#include <string>

namespace tidyloom::shell {

struct NavigationRequest {
    std::string uri;
    bool new_window = false;    // the page asked for a new window (target "_blank", open())
    bool link_click = false;    // the user clicked a link
    unsigned mouse_button = 0;  // 1 is the primary button
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;
};

enum class NavigationDecision {
    allow,            // one of the program's own pages, in the same window
    open_externally,  // handed to the opener; the page stays
    refuse,
};

NavigationDecision decide_navigation(const NavigationRequest& request);

}  // namespace tidyloom::shell
