// Which page calls the program answers: the access lists of the pages of the windows
// "main" and "pill".
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tidyloom::shell {

// Where an admitted call goes.
enum class CallRoute {
    own,       // one of the program's own commands: the command handler
    platform,  // a granted "plugin:..." command: the platform commands
    refused,   // answered with `refusal`
};

struct Admission {
    CallRoute route = CallRoute::refused;
    std::string refusal;
};

// The origin of the program's own pages.
inline constexpr std::string_view kPageOrigin = "tidyloom://localhost";

// True for an address of one of the program's own pages: "tidyloom://localhost/...".
bool is_own_page_uri(std::string_view uri);

// The pages' access list of platform commands ("plugin:<plugin>|<command>"): the ones
// the command table serves (its "plugin:" rows, commands/command_table.cpp).
std::span<const std::string_view> granted_platform_commands();

// True when `name` is in the pages' access list.
bool is_granted_platform_command(std::string_view name);

// Admits or refuses one call from a page. Only the program's own pages in the windows
// "main" and "pill" are answered: the main page may call every command of the program
// and the granted platform commands; the notice page only the few it uses. Anything else
// is refused with "Command <name> not allowed by ACL".
Admission admit_call(std::string_view name, std::string_view window_label,
                     std::string_view page_uri);

// The refusal texts of the command channel. Fixed English: the program's own pages never
// make a call they answer, so a user meets one only inside a page's crash line.
std::string not_allowed_text(std::string_view name);
std::string not_found_text(std::string_view name);

}  // namespace tidyloom::shell
