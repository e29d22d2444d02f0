// A browser's settings file near the size limit: finding its download folder, against
// reading the same file and checking it as JSON with nlohmann's SAX parser and a handler
// that keeps nothing (the least any reader of the file can do) as the baseline.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/browsers.hpp"
#include "platform/fs.hpp"
#include "support/measure.hpp"

namespace {

using bench::seconds_since;
using bench::Steady;

// Takes every event and keeps nothing.
class Discard final : public nlohmann::json::json_sax_t {
public:
    // Returning true tells the parser to carry on, so with all these handlers doing so a
    // well-formed file is read to its last byte.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_object() override { return true; }
    bool end_array() override { return true; }
    bool key(string_t&) override { return true; }
    // The one handler that says stop: a syntax error makes sax_parse return false, which main
    // takes as a failed baseline.
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override {
        return false;
    }
};

// Settings of the shape browsers write: profiles of site settings, nested a few levels,
// with the download folder among them, padded out to about `bytes`.
std::string preferences(const std::string& download_folder, std::size_t bytes) {
    // Four objects are still open when the loop below starts: the root, profile, content_settings
    // and exceptions.
    std::string text = R"({"browser":{"window_placement":{"left":10,"top":10,"maximized":false}},)";
    // The folder is pasted in without JSON escaping, so its path must hold no quote, backslash or
    // control character.
    text += R"("download":{"prompt_for_download":false,"default_directory":")" + download_folder +
            R"("},"profile":{"content_settings":{"exceptions":{)";
    // The size is tested before each site, so the text may pass `bytes` by up to one entry, some
    // 200 bytes, plus the closing braces. If the opening part alone reaches `bytes`, no site is
    // added and the JSON is still valid.
    for (std::size_t site = 0; text.size() < bytes; ++site) {
        // The comma goes before every site but the first, as JSON allows none after the last.
        if (site > 0) text += ',';
        text += R"("https://site-)" + std::to_string(site) + R"(.example:443,*":{"last_modified":")" +
                std::to_string(13'300'000'000'000'000 + site) +
                R"(","setting":{"lastEngagementTime":1.33e16,"pointsAddedToday":4.5,)"
                R"("rawScore":12.25,"visits":[1,2,3,5,8]},"flags":[true,false,null]})";
    }
    // Closes exceptions, content_settings, profile and the root, in that order.
    text += "}}}}";
    return text;
}

}  // namespace

int main() {
    const std::string home = bench::work_folder(nullptr, "tidyloom-bench-browser-settings");
    const std::string saved = tidyloom::platform::join_path(home, "Saved");
    const std::string downloads = tidyloom::platform::join_path(home, "Downloads");
    const tidyloom::BrowserRoots roots{tidyloom::platform::join_path(home, ".config"),
                                       tidyloom::platform::join_path(home, ".mozilla/firefox")};
    const std::string settings =
        tidyloom::platform::join_path(roots.config_home, "google-chrome/Default/Preferences");
    // The 4096 bytes held back take up the overshoot of the last entry, so the file stays under
    // the limit that the baseline read is given below.
    const std::string text = preferences(saved, tidyloom::kMaxBrowserSettingsBytes - 4096);
    if (!tidyloom::platform::create_folders(saved) ||
        !tidyloom::platform::create_folders(downloads) ||
        !tidyloom::platform::create_folders(tidyloom::platform::parent_path(settings)) ||
        !tidyloom::platform::write_file_atomic(settings, text)) {
        std::fprintf(stderr, "bench_browser_settings: cannot write the settings file\n");
        return 1;
    }

    constexpr int kRounds = 15;
    std::vector<double> ours;
    std::vector<double> base;
    // Both sides are timed in each round, so a slow spell of the machine tends to touch both; the
    // median of 15, the eighth in order, ignores a few outliers.
    for (int round = 0; round < kRounds; ++round) {
        auto start = Steady::now();
        const auto found = tidyloom::find_browser_download_dirs(roots, downloads);
        ours.push_back(seconds_since(start));
        // The settings name Saved while the call is given Downloads, so only an answer taken from
        // the file passes.
        if (!found || found->folder != saved) {
            std::fprintf(stderr, "bench_browser_settings: the folder was not found\n");
            return 1;
        }

        start = Steady::now();
        // The read is inside the timed stretch, since the baseline stands for reading and checking
        // together.
        const auto bytes = tidyloom::platform::read_file(settings, tidyloom::kMaxBrowserSettingsBytes);
        Discard discard;
        // An empty `bytes` ends the test before it is dereferenced.
        const bool checked = bytes && nlohmann::json::sax_parse(*bytes, &discard);
        base.push_back(seconds_since(start));
        if (!checked) {
            std::fprintf(stderr, "bench_browser_settings: the baseline did not read the file\n");
            return 1;
        }
    }
    std::filesystem::remove_all(home);
    const double ours_median = bench::median(ours);
    const double base_median = bench::median(base);
    std::printf("settings file: %zu bytes\n", text.size());
    // A ratio of medians: 30 ms against 20 ms prints as 1.50x.
    std::printf("download folder found in %.1f ms (%.2fx the time of reading and checking it)\n",
                ours_median * 1000, ours_median / base_median);
    return 0;
}
