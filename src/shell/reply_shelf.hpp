// Command replies, kept for the page that asked to fetch them from the pages' scheme. The
// page is answered with the number of its kept reply, never with the reply itself: no value
// of the program's is handed to the engine's own script context (see PendingReply in
// webview_host.cpp), and a reply of megabytes is read out in small pieces between other
// work instead of in one main-loop turn.
//
// A kept reply belongs to one load of one page: it goes to that load, once. What a load
// leaves behind goes when its view loads anew or closes, when it has waited kKeptFor, or,
// oldest first, when the kept replies together would pass the byte cap. Main thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tidyloom::shell {

// Where kept replies are served: "/.reply/<number>" of the pages' origin.
inline constexpr std::string_view kReplyPathPrefix = "/.reply/";

class ReplyShelf {
public:
    using Clock = std::chrono::steady_clock;
    // One load of a page in a view; never given twice.
    using Load = std::uint64_t;

    // How long a reply waits for its page.
    static constexpr std::chrono::seconds kKeptFor{60};
    // What all kept replies may hold together. A page asks for a few large replies at once
    // (the logbook, staging, the configuration), each of a few megabytes.
    static constexpr std::size_t kMaxBytes = 64 * 1024 * 1024;

    // `wake_after` asks the owner to call expire() once the given time has passed (a timer
    // of the main loop); it is asked again whenever something is kept and no wake is due.
    // `kept_for` is kKeptFor; tests of the wake give a shorter time.
    explicit ReplyShelf(std::function<void(Clock::duration)> wake_after = {},
                        std::size_t max_bytes = kMaxBytes, Clock::duration kept_for = kKeptFor);

    // A new page committed in `view` (any pointer that stands for it): what was kept for
    // the view's earlier load goes. Gives the new load.
    Load begin_load(const void* view);
    // The view closed: what was kept for it goes, and nothing more is kept for it.
    void close(const void* view);
    // The view's load now; none for a view that is not open.
    std::optional<Load> load_of(const void* view) const;

    // Keeps `bytes` for `load`, taking `now` as the time they came, and gives the number
    // to fetch them by; none when the load is over (its view loaded anew or closed).
    // Replies kept longest go first while all together would pass the cap; a reply over
    // the cap by itself is kept alone.
    std::optional<std::uint64_t> put(Load load, std::string bytes, Clock::time_point now = Clock::now());
    // Takes what is kept at `path` for the view's current load: none when nothing is, or
    // when it was kept for another load.
    std::optional<std::string> take(const void* view, std::string_view path);
    // Drops what has waited its time by `now`, and asks to be woken for the next.
    void expire(Clock::time_point now = Clock::now());

    std::size_t kept() const { return kept_.size(); }
    std::size_t bytes() const { return bytes_; }

private:
    struct Kept {
        Load load;
        Clock::time_point at;
        std::string bytes;
    };
    void drop_if(const std::function<bool(const Kept&)>& gone);
    void wake_for_oldest(Clock::time_point now);

    std::function<void(Clock::duration)> wake_after_;
    std::size_t max_bytes_;
    Clock::duration kept_for_;
    std::map<const void*, Load> loads_;
    // By number, which is the order they were kept in.
    std::map<std::uint64_t, Kept> kept_;
    std::size_t bytes_ = 0;
    std::uint64_t next_number_ = 0;
    Load next_load_ = 0;
    bool wake_due_ = false;
};

}  // namespace tidyloom::shell
