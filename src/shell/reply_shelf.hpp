// Large command replies, kept for the page to fetch. Handing a reply of megabytes to the
// page in one piece costs the main loop a third of a second; fetched from the pages'
// scheme, the bytes are read out in small pieces between other work. A kept reply goes to
// the page that asked for it, once; what a page leaves behind goes when it loads anew or
// closes, or after a minute. Main thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tidyloom::shell {

// A reply longer than this is kept and fetched.
inline constexpr std::size_t kInlineReplyBytes = 64 * 1024;
// Where kept replies are served: "/.reply/<number>" of the pages' origin.
inline constexpr std::string_view kReplyPathPrefix = "/.reply/";

class ReplyShelf {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kKeptFor{60};

    // A page that may ask; `page` is any pointer that stands for it.
    void open(const void* page);
    // Forgets what was kept for `page`; with `close`, the page too.
    void drop(const void* page, bool close);
    // Whether `page` is open.
    bool serves(const void* page) const { return pages_.contains(page); }

    // Keeps `bytes` for `page` and gives the path to fetch them from; none for a page that
    // is not open.
    std::optional<std::string> put(const void* page, std::string bytes,
                                   Clock::time_point now = Clock::now());
    // Takes what is kept at `path` for `page`: none when nothing is, or when it was kept
    // for another page.
    std::optional<std::string> take(const void* page, std::string_view path);

    std::size_t kept() const { return kept_.size(); }

private:
    struct Kept {
        const void* page;
        Clock::time_point at;
        std::string bytes;
    };
    std::set<const void*> pages_;
    std::map<std::string, Kept, std::less<>> kept_;
    std::uint64_t next_ = 0;
};

}  // namespace tidyloom::shell
