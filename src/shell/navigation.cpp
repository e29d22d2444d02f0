/*
 * Tries the opener first and the program's own pages second; what passes neither is refused, so no
 * new window gets allow.
 */
#include "shell/navigation.hpp"

#include "commands/platform_commands.hpp"
#include "shell/page_access.hpp"

namespace tidyloom::shell {

NavigationDecision decide_navigation(const NavigationRequest& request) {
    const bool opener_click = request.link_click && request.mouse_button == 1 && !request.alt &&
                              !request.meta &&
                              (request.new_window || request.ctrl || request.shift);
    // A click outside the opener's scope falls through, so Ctrl on an own page can still be
    // allowed.
    if (opener_click && opener_scope_allows(request.uri)) {
        return NavigationDecision::open_externally;
    }
    if (!request.new_window && is_own_page_uri(request.uri)) return NavigationDecision::allow;
    return NavigationDecision::refuse;
}

}  // namespace tidyloom::shell
