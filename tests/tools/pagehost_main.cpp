// tidyloom-pagehost: the program's pages and commands on 127.0.0.1 for browser tests. It
// loads the state as the program does (TIDYLOOM_DATA_DIR, TIDYLOOM_HOME, config.json),
// serves the packed pages with the real command dispatcher, and stands in for the desktop
// with windows, tray, dialogs and events that the test drives through its control API
// (see pagehost/server.hpp and pagehost/control.hpp). It runs no start-up pass and starts
// no watcher or rescan thread: passes run when a command or the tray's "run" asks.
//
// The first line of standard output is the main page's address with the token:
//   http://127.0.0.1:<port>/index.html?token=<token>
// The host ends on SIGTERM or SIGINT (and when the process that started it ends).
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <span>
#include <string>
#include <utility>

#include "platform/folders.hpp"
#include "platform/thread_start.hpp"
#include "state/config_store.hpp"
#include "state/data_folder_owner.hpp"
#include "shell/notice.hpp"
#include "tools/pagehost/server.hpp"

namespace tidyloom::pagehost_detail {
// The host's bridge script, compiled in (pagehost/bridge.js).
std::span<const std::pair<std::string_view, std::string_view>> embedded_pagehost_files();
}  // namespace tidyloom::pagehost_detail

namespace {

using namespace tidyloom;

[[noreturn]] void end(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}

[[noreturn]] void fail(const std::string& message) {
    std::cerr << "tidyloom-pagehost: " << message << std::endl;
    end(1);
}

std::string bridge_script() {
    for (const auto& [name, bytes] : pagehost_detail::embedded_pagehost_files()) {
        if (name == "bridge.js") return std::string(bytes);
    }
    return {};
}

}  // namespace

int main() {
    // The signals that end the host are taken by the main thread alone, below.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // A test that dies leaves no host behind.
    prctl(PR_SET_PDEATHSIG, SIGTERM);

    // The system language the harness names in LANGUAGE becomes the locale (LC_ALL), set
    // now, before any thread reads it, so that a later change replaces the value in place.
    const char* language = std::getenv("LANGUAGE");
    ::setenv("LC_ALL", language != nullptr ? language : "", 1);
    ::setenv("LANGUAGE", "", 1);

    const Result<std::string> data = platform::data_folder();
    if (!data.ok()) fail("no app data dir: " + data.error_text());
    // Kept until the process ends: no other process writes this data folder meanwhile.
    const Result<platform::FolderLock> owner = own_data_folder(data.value());
    if (!owner.ok()) fail(owner.error_text());
    const CorePtr core = load_state(platform::known_folders(), data.value());

    static pagehost::MainLoop loop;
    if (const Status looping = loop.start(); !looping) fail(looping.error_text());
    static pagehost::HostApp app(loop);
    core->shell.app_handle.store(&app);
    shell::install_announcer(core);
    app.build_tray_menu();

    std::uint16_t port = 0;
    Result<int> listening = pagehost::listen_on_loopback(port);
    if (!listening) fail(listening.error_text());

    static pagehost::ServerParts parts;
    parts.guard.token = pagehost::new_token();
    if (parts.guard.token.empty()) fail("no randomness for the token");
    parts.guard.port = port;
    parts.core = core;
    parts.app = &app;
    parts.loop = &loop;
    parts.assets = &shell::web_assets();
    parts.bridge_script = bridge_script();

    const Status serving = platform::start_detached(
        [fd = listening.value()] { pagehost::serve_forever(fd, parts); });
    if (!serving) fail(serving.error_text());

    std::cout << "http://" << parts.guard.host() << "/index.html?token=" << parts.guard.token
              << std::endl;

    int signal = 0;
    while (sigwait(&ending, &signal) != 0) {
    }
    end(0);
}
