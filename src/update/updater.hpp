// The update check and the download of a release: fetch the release manifest, compare
// versions, download the package for this platform to a private file, verify its
// minisign signature and make the installer from it. Nothing is kept between calls.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"
#include "update/endpoint.hpp"
#include "update/failure.hpp"
#include "update/http.hpp"
#include "update/installer_file.hpp"
#include "update/manifest.hpp"

namespace tidyloom::update {

struct Settings {
    std::string endpoint;         // URL template
    std::string public_key;       // base64 of the minisign public-key file
    std::string current_version;  // the running program's
    EndpointValues values;
    std::vector<std::string> platform_keys;  // tried in order
    HttpLimits manifest_limits;
    HttpLimits download_limits;
    std::string ca_file;      // empty: the system's CAs. Set only by tests.
    std::string temp_parent;  // empty: $TMPDIR or /tmp
};

// The settings the program carries: its endpoint, key and version; "linux", "x86_64",
// "deb"; the platform keys "linux-x86_64-deb" then "linux-x86_64"; the request limits.
Settings program_settings();

struct Release {
    std::string version;
    std::optional<std::string> notes;
    PlatformEntry entry;
};

// Whether this build installs updates of its own: only one that carries a release key can
// tell a genuine release.
bool installs_updates(const Settings& settings);

// A newer release, or none (status 204, or a version not above the running one).
Outcome<std::optional<Release>> check(const Settings& settings);

// The verified installer of `release`, a Debian package in a private folder that is
// removed when this is dropped, unless kept.
struct Installer {
    PrivateFolder folder;
    std::string path;
};
Outcome<Installer> download_installer(const Settings& settings, const Release& release);

}  // namespace tidyloom::update
