// The page host's HTTP side on 127.0.0.1: the program's pages from the packed asset table
// with the host's bridge put in, the command channel, each page's event stream, and the
// control API of the test. One thread per connection, one request per connection.
//
//   GET  /index.html, /, /pill.html    a page; its load gets a page id and its window label
//   GET  /assets/...                   the other files of the asset table
//   GET  /__tidyloom/bridge.js         the bridge script
//   POST /__tidyloom/invoke?page=N     {"cmd", "args"} -> {"ok": reply} or {"err": text}
//   GET  /__tidyloom/events?page=N     the page's events, as server-sent events
//   POST /__control/<operation>        the test's control API (see control.hpp)
//
// Every request must name the host's own address in Host and carry the token; a page's
// Origin, when sent, must be the host's own; control requests carry no Origin.
#pragma once

#include <cstdint>
#include <string>

#include "platform/result.hpp"
#include "state/core.hpp"
#include "shell/assets.hpp"
#include "tools/pagehost/guard.hpp"
#include "tools/pagehost/host_app.hpp"
#include "tools/pagehost/main_loop.hpp"

namespace tidyloom::pagehost {

struct ServerParts {
    Guard guard;
    CorePtr core;
    HostApp* app = nullptr;
    MainLoop* loop = nullptr;
    const shell::AssetTable* assets = nullptr;
    std::string bridge_script;
};

// A listening socket on 127.0.0.1 at a port the system picks; its port is stored in `port`.
Result<int> listen_on_loopback(std::uint16_t& port);

// Accepts connections on `listen_fd` for ever, serving each on a thread of its own.
[[noreturn]] void serve_forever(int listen_fd, const ServerParts& parts);

// One request as the host answers it: the response, or none when the connection was taken
// over (an event stream). `fd` is the connection's socket.
std::optional<HttpResponse> answer_request(const HttpRequest& request, int fd,
                                           const ServerParts& parts);

}  // namespace tidyloom::pagehost
