// How an install of a package file through the system's package service ended. The
// desktop shell does the install (App::install_package); the update command tells the
// user each end in their language, with the service's own words as the detail.
#pragma once

#include <string>

namespace tidyloom::platform {

enum class PackageInstallEnd {
    installed,
    unavailable,  // no package service answers (not installed, not running, no system bus)
    refused,      // the service would not let this user install (authorisation denied)
    cancelled,    // the user or the system cancelled the install
    failed,       // the service tried and could not install it
};

struct PackageInstallResult {
    PackageInstallEnd end = PackageInstallEnd::failed;
    std::string detail;  // the service's words; empty when installed
};

}  // namespace tidyloom::platform
