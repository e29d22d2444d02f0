// The hand-over of an installer to the desktop's default handler, in a process of its
// own: GIO reads the XDG folders once per process, so they are set before its first use.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "shell/installer_launch.hpp"
#include "support/temp_home.hpp"

namespace tidyloom::testing {
namespace {

namespace fs = std::filesystem;

TEST(InstallerLaunchTest, TheDefaultHandlerGetsThePackage) {
    TempHome home;
    home.set_env("XDG_DATA_DIRS", "/usr/share");
    const std::string package = home.path("private/tidyloom_1.0.13_amd64.deb");
    write_text_file(package, "!<arch>\ndebian-binary   2.0\n");

    // No handler for Debian packages yet.
    Status none = shell::launch_default_handler(package);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error_text(), "no application is associated with the installer");

    // A handler that copies what it is given; the file name travels as an argument, never
    // through a shell command line of ours.
    const std::string script = home.path("handler.sh");
    write_text_file(script, "#!/bin/sh\ncp \"$1\" \"$(dirname \"$0\")/handed-over\"\n");
    fs::permissions(script, fs::perms::owner_all);
    write_text_file(home.root() + "/xdg-data/applications/test-installer.desktop",
                    "[Desktop Entry]\nType=Application\nName=Test installer\nExec=" + script +
                        " %f\nMimeType=application/vnd.debian.binary-package;\n");
    write_text_file(home.root() + "/xdg-config/mimeapps.list",
                    "[Default Applications]\napplication/vnd.debian.binary-package=test-installer.desktop\n");

    // GIO notices the new files through its folder monitor; ask until it does.
    Status launched = shell::launch_default_handler(package);
    for (int i = 0; i < 50 && !launched.ok(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        launched = shell::launch_default_handler(package);
    }
    ASSERT_TRUE(launched.ok()) << launched.error_text();
    const std::string handed = home.path("handed-over");
    for (int i = 0; i < 100 && !fs::exists(handed); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(read_text_file(handed), read_text_file(package));
}

}  // namespace
}  // namespace tidyloom::testing
