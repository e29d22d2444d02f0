// What the updater's tests need: a loopback HTTPS server with a test CA (made at test
// time by release_server.py) and minisign key pairs made with the minisign tool.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "support/child_programs.hpp"

namespace tidyloom::testing {

class ReleaseServer {
public:
    // Starts the server serving files from `folder`; fails the test when it does not come up.
    explicit ReleaseServer(std::string folder);
    ~ReleaseServer();
    ReleaseServer(const ReleaseServer&) = delete;
    ReleaseServer& operator=(const ReleaseServer&) = delete;

    // Sets how `path` answers (a JSON object, see release_server.py) and writes the routes.
    void route(const std::string& path, const std::string& route_json);
    void clear_routes();

    std::string url(const std::string& path) const;
    std::string ca_file() const { return folder_ + "/ca.pem"; }
    const std::string& folder() const { return folder_; }

private:
    void write_routes() const;
    std::string folder_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::map<std::string, std::string> routes_;
};

class MinisignKey {
public:
    // A new key pair without password in `folder`/`name`.pub and .key.
    MinisignKey(const std::string& folder, const std::string& name);

    // The base64 text of the public-key file, as the build carries it.
    std::string public_key_base64() const;
    // Signs `file` with this trusted comment; the base64 text of the signature file, as a
    // manifest carries it.
    std::string sign(const std::string& file, const std::string& trusted_comment,
                     bool legacy = false) const;

private:
    std::string pub_;
    std::string key_;
};

// A private message bus with a stand-in PackageKit service on it (packagekit_standin.py),
// named by DBUS_SYSTEM_BUS_ADDRESS for this process. Made once per process: GLib keeps its
// system-bus connection for the life of the process.
class PackageKitStandIn {
public:
    explicit PackageKitStandIn(std::string folder);
    ~PackageKitStandIn();
    PackageKitStandIn(const PackageKitStandIn&) = delete;
    PackageKitStandIn& operator=(const PackageKitStandIn&) = delete;

    // Starts or stops the service; the bus stays.
    void start_service();
    void stop_service();
    // How the next transactions end: "install", "fail", "refuse", "cancel" or "hold".
    void answer(const std::string& how) const;
    // The InstallFiles calls so far, one line each: "flags path...".
    std::string calls() const;
    // Whether a held transaction's caller has read the reply to its InstallFiles; false when
    // none has within kPatience.
    bool caller_has_read_held_reply() const;
    // Where "installed" packages are copied.
    std::string installed_folder() const { return folder_ + "/installed"; }

private:
    std::string folder_;
    pid_t bus_ = -1;
    pid_t service_ = -1;
};

// Standard base64 of bytes.
std::string base64(const std::string& bytes);

// Waits until a file exists; false after kPatience, which only a failing test waits.
bool wait_for_file(const std::string& path);

}  // namespace tidyloom::testing
