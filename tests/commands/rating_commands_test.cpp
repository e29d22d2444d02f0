/*
 * Checks when the application asks for a rating, what it records about the ask and how it opens
 * the review page. The tests combine three inputs: a logbook filled by write_activity(), the
 * rating record in the config, and a packaging fake that is either installed or left out. They
 * then send a command and compare its answer with the saved record and with the windows and
 * threads the fake noted. FileOpens watches the logbook from the kernel's side, to show whether a
 * decision needed to read it.
 */
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "command_fixture.hpp"
#include "commands/rating_commands.hpp"
#include "fake_packaging.hpp"
#include "platform/clock.hpp"
#include "platform/product.hpp"
#include "records/undo_entry_json.hpp"
#include "support/patience.hpp"

namespace tidyloom::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kDay = 86'400;

class RatingCommandsTest : public CommandTest {
protected:
    std::int64_t now() const { return platform::unix_seconds(kNow); }

    // `count` filed entries spread over `days` UTC days, the newest two days old.
    void write_activity(int count, int days) {
        std::string lines;
        for (int i = 0; i < count; ++i) {
            UndoEntry e;
            e.id = "e" + std::to_string(i);
            // The remainder deals the entries out over the days in turn. With 25 entries and 5
            // days, entries 0, 5, 10, 15 and 20 are two days old, and entry 4 is among the oldest
            // at six days.
            e.ts = now() - 2 * kDay - (i % days) * kDay;
            e.rule = "Tidy downloads";
            e.kind = "moved";
            e.from = "/a/" + e.id;
            e.to = "/b/" + e.id;
            lines += undo_line(e);
        }
        write_text_file(home_.data() + "/undo-log.jsonl", lines);
    }

    bool moment() { return ok_value(call("rating_moment")).as_bool(); }

    // Has no effect until a test points app_.packaging_fake at it; a test that leaves the pointer
    // alone runs as a plain build.
    FakePackaging packaging_;
};

TEST_F(RatingCommandsTest, PlainBuildNeverAsksAndHasNoReviewPage) {
    // Well past the 25 entries and 5 days that make a packaged build ask, so the refusal can only
    // come from the missing packaging.
    write_activity(40, 10);
    EXPECT_FALSE(moment());
    EXPECT_TRUE(config().rating.asked.empty());
    EXPECT_TRUE(config().rating.versions.empty());
    EXPECT_EQ(error_of(call("open_review_page")), "this copy has no store page to rate it on");
    EXPECT_TRUE(app_.opened().empty());
}

TEST_F(RatingCommandsTest, PackagedBuildAsksAtTheBoundariesOfTheRule) {
    app_.packaging_fake = &packaging_;
    // Each limit is met exactly and then missed by one: 25 entries on 5 days ask, while 4 days or
    // 24 entries do not. An undo holds the ask back until it is a full day old, so 86,399 seconds
    // is still too recent.
    const struct {
        int entries;
        int days;
        std::int64_t undo_ago;  // 0: no undo
        bool asks;
    } cases[] = {
        {25, 5, 0, true},
        {25, 4, 0, false},
        {24, 10, 0, false},
        {30, 6, kDay - 1, false},
        {30, 6, kDay, true},
    };
    for (const auto& c : cases) {
        testing::configure(*core_, [&](Config& config) {
            // An asking case leaves its time and version in the record, which would silence the
            // cases after it, so each one starts from an empty record.
            config.rating = RatingLog{};
            config.rating.last_undo = c.undo_ago == 0 ? 0 : now() - c.undo_ago;
        });
        write_activity(c.entries, c.days);
        EXPECT_EQ(moment(), c.asks) << c.entries << " entries over " << c.days << " days";
        if (c.asks) {
            EXPECT_EQ(saved_config().rating.asked, std::vector<std::int64_t>{now()});
            EXPECT_EQ(saved_config().rating.versions,
                      std::vector<std::string>{std::string(product::version())});
            // Asked once at this version: never again.
            EXPECT_FALSE(moment());
        }
    }
    // One window for each of the two asking cases; the repeated moments inside the loop added
    // none.
    EXPECT_EQ(packaging_.rating_windows(), (std::vector<std::string>{"main", "main"}));
}

TEST_F(RatingCommandsTest, FailuresGoToStandardErrorOnly) {
    app_.packaging_fake = &packaging_;
    write_activity(25, 5);
    // Whether the request itself fails or the dialog ends badly later, the command still answers
    // true, and the failure shows only as one exact line on standard error.
    const struct {
        Status request;
        std::optional<Error> dialog;
        bool asks;
        const char* line;
    } cases[] = {
        {make_error("the Store would not start a rating: 0x80004005"), std::nullopt, true,
         "tidyloom: the rating request failed: the Store would not start a rating: 0x80004005\n"},
        {Status::success(), make_error("the dialog was closed (0x800704C7)"), true,
         "tidyloom: the rating dialog did not finish: the dialog was closed (0x800704C7)\n"},
    };
    for (const auto& c : cases) {
        testing::configure(*core_, [](Config& config) { config.rating = RatingLog{}; });
        packaging_.rating_answer = c.request;
        packaging_.dialog_error = c.dialog;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(moment(), c.asks);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    }

    // A save that fails: false, no dialog, and the record as config.json still holds it, so
    // the next moment tries again and fails the same way.
    testing::configure(*core_, [](Config& config) { config.rating = RatingLog{}; });
    // A directory under the file's name makes the save fail with "Is a directory". The file has to
    // go first, since a directory cannot be created over it.
    fs::remove(home_.data() + "/config.json");
    fs::create_directory(home_.data() + "/config.json");
    // The cases above share this fake, so the check is that the number does not grow, not that it
    // is zero.
    const std::size_t dialogs = packaging_.rating_windows().size();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(moment());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "tidyloom: could not record the rating ask: Is a directory (os error 21)\n");
    EXPECT_EQ(packaging_.rating_windows().size(), dialogs);
    // The ask must not linger in memory after the failed save, or the next moment would be ruled
    // out by the record and never reach the save again.
    EXPECT_EQ(config().rating, RatingLog{});
    EXPECT_FALSE(moment());
    EXPECT_EQ(packaging_.rating_windows().size(), dialogs);
}

// Counts the openings of one file, as the kernel queues them: each is reported by the time
// the open returns.
class FileOpens {
public:
    // The file must already exist, because a watch cannot be placed on a missing path; watching()
    // reports whether both steps worked.
    explicit FileOpens(const std::string& path)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          watch_(fd_ < 0 ? -1 : ::inotify_add_watch(fd_, path.c_str(), IN_OPEN)) {}
    ~FileOpens() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    FileOpens(const FileOpens&) = delete;
    FileOpens& operator=(const FileOpens&) = delete;

    bool watching() const { return watch_ >= 0; }
    // The openings since the watch began.
    int count() {
        // Events are read in place through a cast pointer, so the buffer needs the alignment of
        // inotify_event.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            // The descriptor does not block, so an emptied queue gives -1 and ends the loop. The
            // result is the running total, not the openings since the last call. The kernel may
            // merge identical unread events, so the total tells none from some rather than an
            // exact number.
            if (got <= 0) return opens_;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((event->mask & IN_OPEN) != 0) ++opens_;
                // Records vary in size: a header followed by len bytes of name.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    // Must stay declared before watch_, whose initialiser uses it.
    int fd_;
    int watch_;
    int opens_ = 0;
};

// The window asks at every regained focus: a plain build, or a record that rules an ask
// out, never reads the logbook, and when the logbook decides, it is read on a worker, not
// on the window's thread.
TEST_F(RatingCommandsTest, TheLogbookIsReadOnlyWhenItDecidesAndNeverOnTheCaller) {
    // Exactly enough activity for a yes, so an ask ruled out below is not the logbook's doing. It
    // is written before the watch starts, so that this writing is not counted.
    write_activity(25, 5);
    FileOpens opens(home_.data() + "/undo-log.jsonl");
    ASSERT_TRUE(opens.watching());

    // Called directly, on this thread and with no packaging installed, which is the plain build.
    EXPECT_FALSE(rating_moment(app_, *core_, "main"));
    app_.packaging_fake = &packaging_;
    testing::configure(*core_,
                       [](Config& c) { c.rating.versions = {std::string(product::version())}; });
    EXPECT_FALSE(rating_moment(app_, *core_, "main"));
    EXPECT_EQ(opens.count(), 0) << "the logbook was read";

    // With packaging installed and nothing in the record against it, only the logbook is left to
    // decide.
    testing::configure(*core_, [](Config& c) { c.rating = RatingLog{}; });
    const auto pending = start("rating_moment");
    ASSERT_EQ(pending.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(pending.get().value(), "true");
    EXPECT_GE(opens.count(), 1) << "the logbook was not read";
    const std::vector<std::thread::id> asked_from = packaging_.rating_threads();
    ASSERT_EQ(asked_from.size(), 1u);
    EXPECT_NE(asked_from.front(), std::this_thread::get_id()) << "asked on the caller's thread";
}

TEST_F(RatingCommandsTest, PackagedBuildOpensItsReviewPage) {
    app_.packaging_fake = &packaging_;
    EXPECT_EQ(call("open_review_page").value(), "null");
    EXPECT_EQ(app_.opened(), std::vector<std::string>{*packaging_.link});
}

}  // namespace
}  // namespace tidyloom::testing
