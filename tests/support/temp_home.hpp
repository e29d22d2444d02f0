// A fresh temporary folder for a test, with TIDYLOOM_HOME, TIDYLOOM_DATA_DIR and the XDG
// folders pointing into it, so no test touches the real home folder.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tidyloom::testing {

class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    // The temporary folder itself.
    const std::string& root() const { return root_; }
    // root/home (TIDYLOOM_HOME) and root/data (TIDYLOOM_DATA_DIR).
    std::string home() const { return root_ + "/home"; }
    std::string data() const { return root_ + "/data"; }
    // A path below the root.
    std::string path(std::string_view relative) const;

    // Sets or clears an environment variable until the end of the test.
    void set_env(const std::string& name, const std::optional<std::string>& value);

private:
    std::string root_;
    std::map<std::string, std::optional<std::string>> saved_env_;
};

// Writes a file, creating its folders; fails the test on error.
void write_text_file(const std::string& path, std::string_view content);
// Reads a whole file; fails the test on error.
std::string read_text_file(const std::string& path);

}  // namespace tidyloom::testing
