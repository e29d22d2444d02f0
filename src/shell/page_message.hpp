// One message of a page's command bridge, as the bridge scripts send it:
//
//   {"cmd": <name>, "args": <the arguments>}
//
// The message is parsed once, by the strict reader with its nesting limit, and the
// arguments go on to the commands as that parsed value: nothing is written out again to
// be read a second time.
#pragma once

#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "platform/result.hpp"

namespace tidyloom::shell {

// The call of one message from a page of the window `window`. Absent or null arguments
// are an empty object. Refused with "invalid message" when it is not an object with a
// text "cmd", and with "invalid message: <the reader's message>" when it is not JSON
// (nested too deep, for one).
Result<CommandCall> decode_page_message(std::string_view message, std::string window);

}  // namespace tidyloom::shell
