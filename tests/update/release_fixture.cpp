#include "release_fixture.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "support/patience.hpp"
#include "support/temp_home.hpp"

namespace tidyloom::testing {

// The routes are written before the start, so the server finds a routes file from its first
// request on. The server then answers with one line holding its port.
ReleaseServer::ReleaseServer(std::string folder) : folder_(std::move(folder)) {
    write_routes();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    pid_ = start_program({TIDYLOOM_PYTHON, TIDYLOOM_RELEASE_SERVER, folder_}, fds[1]);
    // With this copy of the write end closed, a server that dies early ends the read below;
    // otherwise the loop would wait for ever.
    close(fds[1]);
    std::string line;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    port_ = line.empty() ? 0 : std::stoi(line);
    if (pid_ < 0 || port_ == 0) ADD_FAILURE() << "the release server did not start";
}

ReleaseServer::~ReleaseServer() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

void ReleaseServer::route(const std::string& path, const std::string& route_json) {
    routes_[path] = route_json;
    write_routes();
}

void ReleaseServer::clear_routes() {
    routes_.clear();
    write_routes();
}

void ReleaseServer::write_routes() const {
    std::string text = "{";
    for (const auto& [path, json] : routes_) {
        // Only the opening brace makes one character, so a comma goes before each route but the
        // first: two routes give {"/a":{...},"/b":{...}}. Paths go in unescaped and must hold no
        // quote or backslash.
        if (text.size() > 1) text += ",";
        text += "\"" + path + "\":" + json;
    }
    text += "}";
    // Whole or not at all: the server may read while a test writes.
    const std::string temp = folder_ + "/routes.json.new";
    write_text_file(temp, text);
    std::rename(temp.c_str(), (folder_ + "/routes.json").c_str());
}

std::string ReleaseServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

MinisignKey::MinisignKey(const std::string& folder, const std::string& name)
    : pub_(folder + "/" + name + ".pub"), key_(folder + "/" + name + ".key") {
    EXPECT_EQ(run_program({"minisign", "-G", "-W", "-p", pub_, "-s", key_}), 0);
}

std::string MinisignKey::public_key_base64() const { return base64(read_text_file(pub_)); }

std::string MinisignKey::sign(const std::string& file, const std::string& trusted_comment,
                              bool legacy) const {
    const std::string sig = file + ".minisig";
    std::vector<std::string> argv = {"minisign", "-S", "-s", key_, "-m", file, "-x", sig, "-t",
                                     trusted_comment};
    // The legacy form signs the file itself; without the flag minisign signs a hash of it.
    if (legacy) argv.push_back("-l");
    EXPECT_EQ(run_program(argv), 0);
    return base64(read_text_file(sig));
}

namespace {

// Waits for the child to end, then sets the pid to -1, so that a second stop does nothing and
// start_service may start anew.
void stop(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
}

// Whether the private bus still names an owner of the PackageKit service.
bool packagekit_owned() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    if (bus == nullptr) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.freedesktop.PackageKit"), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    // Drops this reference only; GLib shares the system-bus connection within the process.
    g_object_unref(bus);
    if (reply == nullptr) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

}  // namespace

bool wait_for_file(const std::string& path) {
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    while (access(path.c_str(), F_OK) != 0) {
        if (std::chrono::steady_clock::now() >= give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return true;
}

PackageKitStandIn::PackageKitStandIn(std::string folder) : folder_(std::move(folder)) {
    const std::string socket = folder_ + "/system_bus";
    bus_ = start_program({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                  "--address=unix:path=" + socket},
                 -1);
    if (bus_ < 0 || !wait_for_file(socket)) ADD_FAILURE() << "the private bus did not start";
    // Must be set before the process first asks GLib for the system bus, as the address is not
    // read again while that connection lives.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);
}

PackageKitStandIn::~PackageKitStandIn() {
    stop(service_);
    stop(bus_);
}

void PackageKitStandIn::start_service() {
    if (service_ > 0) return;
    const std::string ready = folder_ + "/ready";
    // A file left by an earlier start would end the wait below before the new service is ready.
    unlink(ready.c_str());
    service_ = start_program({TIDYLOOM_PYTHON, TIDYLOOM_PACKAGEKIT_STANDIN, folder_}, -1);
    if (service_ < 0 || !wait_for_file(ready)) ADD_FAILURE() << "the stand-in PackageKit did not start";
}

void PackageKitStandIn::stop_service() {
    stop(service_);
    // Until the bus has seen the name go, a call may still find it.
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    while (packagekit_owned() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

void PackageKitStandIn::answer(const std::string& how) const {
    const std::string temp = folder_ + "/answer.new";
    write_text_file(temp, how);
    std::rename(temp.c_str(), (folder_ + "/answer").c_str());
}

bool PackageKitStandIn::caller_has_read_held_reply() const {
    // Waits up to kPatience for the file, so a false answer takes that long.
    return wait_for_file(folder_ + "/held");
}

std::string PackageKitStandIn::calls() const {
    return access((folder_ + "/calls").c_str(), F_OK) == 0 ? read_text_file(folder_ + "/calls") : "";
}

std::string base64(const std::string& bytes) {
    EXPECT_GE(sodium_init(), 0);
    // The length counts a terminating null, which the resize below cuts off: 3 bytes need 5
    // characters here and give 4.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

}  // namespace tidyloom::testing
