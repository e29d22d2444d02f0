/*
 * Gives a test a fresh folder below the system's temporary one and points the home and data
 * variables there, so code that looks them up works inside it. The destructor puts the earlier
 * values back and deletes the folder. The environment belongs to the whole process, so objects
 * whose lives overlap must end in reverse order. Two helpers write and read whole files.
 */
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tidyloom::testing {

namespace fs = std::filesystem;

TempHome::TempHome() {
    std::string pattern = (fs::temp_directory_path() / "tidyloom-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    if (made == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
    }
    root_ = pattern;
    fs::create_directories(home());
    fs::create_directories(data());
    set_env("TIDYLOOM_HOME", home());
    set_env("TIDYLOOM_DATA_DIR", data());
    set_env("HOME", home());
    set_env("XDG_DATA_HOME", root_ + "/xdg-data");
    set_env("XDG_CONFIG_HOME", root_ + "/xdg-config");
}

TempHome::~TempHome() {
    for (const auto& [name, value] : saved_env_) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root_, ec);
}

std::string TempHome::path(std::string_view relative) const {
    return root_ + "/" + std::string(relative);
}

void TempHome::set_env(const std::string& name, const std::optional<std::string>& value) {
    // Only the first change saves the old value: if HOME is set here twice, the destructor still
    // restores what it was before both.
    if (!saved_env_.contains(name)) {
        const char* old = std::getenv(name.c_str());
        saved_env_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
        setenv(name.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
}

void write_text_file(const std::string& path, std::string_view content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::string read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The test goes on after this failure, and the caller gets an empty string.
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

}  // namespace tidyloom::testing
