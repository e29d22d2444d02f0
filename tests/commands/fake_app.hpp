// An App that records what the commands ask of the desktop and answers dialogs from a
// script. Dialogs may be shown on worker threads: a dialog waits for its answer to be
// queued (up to a few seconds, then it fails), so a test can hold one open.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/app.hpp"

namespace tidyloom::testing {

struct ShownDialog {
    std::string kind;  // "save", "open" or "folder"
    std::string title;
    std::string default_name;
    FileFilter filter;
    std::optional<std::string> start;
};

struct Emitted {
    std::string event;
    std::string payload;
    bool operator==(const Emitted&) const = default;
};

class FakeApp final : public App {
public:
    // Windows that exist; "main" does from the start.
    std::set<std::string, std::less<>> windows{"main"};

    // Queue the answer of the next dialog: a path, or none for a cancelled dialog.
    void answer_dialog(std::optional<std::string> path);
    // Queue a failing dialog.
    void fail_dialog(std::string text);
    // Waits until `count` dialogs have been shown; false on timeout.
    bool wait_for_dialogs(std::size_t count);

    std::vector<ShownDialog> dialogs() const;
    std::vector<Emitted> events() const;
    std::vector<std::string> hidden() const;
    std::vector<std::string> minimised() const;
    // Whether the desktop shows tray icons.
    std::atomic<bool> tray_host{true};
    std::vector<int> exits() const;
    std::vector<std::string> revealed() const;
    std::vector<std::string> opened() const;
    int relabels() const;

    // The packaging the commands see; the system's while none is set.
    const platform::Packaging* packaging_fake = nullptr;
    // What install_package answers; each package handed over is recorded, as is each
    // restart (the program it would start).
    platform::PackageInstallResult install_answer{platform::PackageInstallEnd::installed, ""};
    // When set, installs in place of the answer above (a real client, say).
    std::function<platform::PackageInstallResult(const std::string&)> installer;
    std::vector<std::string> installed() const;
    // What each package file held when it was handed over (it is gone afterwards).
    std::vector<std::string> installed_bytes() const;
    std::vector<std::string> restarts() const;

    bool window_exists(std::string_view label) override;
    void show_window(std::string_view) override {}
    void hide_window(std::string_view label) override;
    void minimise_window(std::string_view label) override;
    void unminimise_window(std::string_view) override {}
    void focus_window(std::string_view) override {}
    std::optional<bool> is_window_visible(std::string_view) override { return true; }
    std::optional<bool> is_window_focused(std::string_view) override { return true; }
    bool open_pill() override;
    void emit(std::string_view event, std::string payload_json) override;
    Result<std::optional<std::string>> save_file_dialog(const std::string& title,
                                                        const std::string& default_name,
                                                        const FileFilter& filter) override;
    Result<std::optional<std::string>> open_file_dialog(const std::string& title,
                                                        const FileFilter& filter) override;
    Result<std::optional<std::string>> folder_dialog(
        const std::string& title, const std::optional<std::string>& start) override;
    Status open_url(const std::string& url) override;
    Status reveal_file(const std::string& path) override;
    void relabel_tray() override;
    bool has_tray_host() override { return tray_host; }
    void exit(int code) override;
    void post_to_main(std::function<void()> work) override { work(); }
    const platform::Packaging& packaging() override {
        return packaging_fake != nullptr ? *packaging_fake : platform::system_packaging();
    }
    platform::PackageInstallResult install_package(const std::string& path) override;
    void restart(const std::string& executable) override;

private:
    Result<std::optional<std::string>> show(ShownDialog dialog);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Result<std::optional<std::string>>> answers_;
    std::vector<ShownDialog> dialogs_;
    std::vector<Emitted> events_;
    std::vector<std::string> hidden_;
    std::vector<std::string> minimised_;
    std::vector<int> exits_;
    std::vector<std::string> revealed_;
    std::vector<std::string> opened_;
    std::vector<std::string> installed_;
    std::vector<std::string> installed_bytes_;
    std::vector<std::string> restarts_;
    int relabels_ = 0;
};

}  // namespace tidyloom::testing
