// The Logbook and Staging tabs' reads of a large logbook on the command pool: a read holds
// little more than the reply it builds, and what its thread took is given back, whichever
// of the pool's threads ran it.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "command_fixture.hpp"
#include "engine/staging.hpp"
#include "platform/fs.hpp"
#include "platform/json_parse.hpp"
#include "records/undo_entry_json.hpp"
#include "state/logbook.hpp"
#include "support/patience.hpp"

namespace tidyloom::testing {
namespace {

class LogbookReadsTest : public CommandTest {
protected:
    // Moves from Downloads into Documents, every 50th staged (the newest ten staged files
    // still in staging).
    void write_logbook(int lines) {
        const std::string staging = core_->staging_dir + "/2025-03-07";
        ASSERT_TRUE(platform::create_folders(staging).ok());
        std::string text;
        for (int i = 0; i < lines; ++i) {
            const std::string name = "report-" + std::to_string(i) + ".pdf";
            const bool staged = i % 50 == 0;
            UndoEntry e;
            e.id = "entry-" + std::to_string(i);
            e.ts = 1'741'000'000 + i;
            e.rule = "Keep Downloads clean";
            e.kind = staged ? "staged" : "moved";
            e.from = downloads() + "/" + name;
            e.to = (staged ? staging : home_.home() + "/Documents") + "/" + name;
            e.run = "run-" + std::to_string(i / 10);
            if (staged && i >= lines - 500) make_file(e.to);
            append_undo_line(text, e);
        }
        std::ofstream(core_->logbook.path(), std::ios::binary) << text;
    }

    // Starts a command; its reply comes to the future.
    std::future<Result<std::string>> begin(const std::string& name, json::Object args = {}) {
        auto promise = std::make_shared<std::promise<Result<std::string>>>();
        std::future<Result<std::string>> reply = promise->get_future();
        EXPECT_TRUE(invoke_handler(core_, app_, CommandCall{name, std::move(args), "main"},
                                   [promise](Result<std::string> r) { promise->set_value(std::move(r)); }));
        return reply;
    }

    // The ids of the entries of a get_undo_log reply, in order.
    std::vector<std::string> ids_of(const std::string& name, json::Object args = {}) {
        const Result<std::string> got = begin(name, std::move(args)).get();
        EXPECT_TRUE(got.ok()) << (got.ok() ? "" : got.error_text());
        std::vector<std::string> ids;
        if (!got.ok()) return ids;
        const Result<json::Value> list = json::parse(got.value());
        EXPECT_TRUE(list.ok() && list->is_array());
        if (!list.ok() || !list->is_array()) return ids;
        for (const json::Value& entry : list->as_array()) ids.push_back(entry.find("id")->as_string());
        return ids;
    }

    // The command's reply, read and let go at once: its length.
    std::size_t reply_length(const std::string& name) {
        const Result<std::string> got = begin(name).get();
        EXPECT_TRUE(got.ok()) << name;
        return got.ok() ? got.value().size() : 0;
    }

    static double resident_mb() {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024;
        }
        return 0;
    }

    // The resident memory once every thread of the command pool has ended the job it ran,
    // and given back what the job freed: measured while each of them waits in a job of the
    // test's own.
    static double resident_mb_with_the_pool_idle() {
        constexpr int kPoolThreads = 8;
        struct Gate {
            std::mutex mutex;
            std::condition_variable changed;
            int arrived = 0;
            bool open = false;
        };
        const auto gate = std::make_shared<Gate>();
        int handed = 0;
        for (int i = 0; i < kPoolThreads; ++i) {
            const Status started = run_on_command_workers([gate] {
                std::unique_lock lock(gate->mutex);
                ++gate->arrived;
                gate->changed.notify_all();
                gate->changed.wait(lock, [&] { return gate->open; });
            });
            EXPECT_TRUE(started.ok()) << started.error_text();
            handed += started.ok();
        }
        std::unique_lock lock(gate->mutex);
        const bool all_waiting = gate->changed.wait_for(lock, kPatience, [&] {
            return gate->arrived == kPoolThreads;
        });
        EXPECT_TRUE(all_waiting) << gate->arrived << " of " << handed << " jobs started";
        const double resident = resident_mb();
        gate->open = true;
        gate->changed.notify_all();
        return resident;
    }
};

TEST_F(LogbookReadsTest, ReadingALargeLogbookAgainAndAgainGivesTheMemoryBack) {
    write_logbook(60'000);
    double first = 0;
    for (int read = 1; read <= 12; ++read) {
        const bool logbook = read % 2 == 1;
        const std::size_t length = reply_length(logbook ? "get_undo_log" : "get_staging");
        EXPECT_GT(length, logbook ? 4'000'000u : 2'000u) << read;
        if (read == 1) first = resident_mb_with_the_pool_idle();
    }
    const double last = resident_mb_with_the_pool_idle();
    EXPECT_LE(last - first, 64) << "resident " << first << " MB after the first read, "
                                << last << " MB after the twelfth";
}

// The Logbook's list built on every thread of the command pool at once, each reply kept
// after its read as the page's reply shelf keeps it: no thread runs two reads (each holds
// its reply until all eight are built), and what each read freed lies in its thread's
// arena below the reply it kept. With the reads over, the memory is the replies and little
// more: what the threads freed is given back.
TEST_F(LogbookReadsTest, WholeRepliesBuiltOnEveryThreadAtOnceGiveTheMemoryBack) {
    constexpr int kPoolThreads = 8;
    write_logbook(60'000);
    // What the first read keeps for the next ones is kept in either case.
    EXPECT_GT(reply_length("get_undo_log"), 4'000'000u);
    const double before = resident_mb_with_the_pool_idle();
    struct Meeting {
        std::mutex mutex;
        std::condition_variable changed;
        std::set<std::thread::id> threads;
        std::vector<std::string> replies;
    };
    const auto meeting = std::make_shared<Meeting>();
    for (int i = 0; i < kPoolThreads; ++i) {
        EXPECT_TRUE(invoke_handler(core_, app_, CommandCall{"get_undo_log", {}, "main"},
                                   [meeting](Result<std::string> reply) {
            std::unique_lock lock(meeting->mutex);
            meeting->threads.insert(std::this_thread::get_id());
            meeting->replies.push_back(reply.ok() ? std::move(reply).value() : "");
            meeting->changed.notify_all();
            meeting->changed.wait_for(lock, kPatience,
                                      [&] { return meeting->replies.size() == kPoolThreads; });
        }));
    }
    double kept_mb = 0;
    {
        std::unique_lock lock(meeting->mutex);
        ASSERT_TRUE(meeting->changed.wait_for(lock, kPatience, [&] {
            return meeting->replies.size() == kPoolThreads;
        })) << meeting->replies.size() << " replies built at once";
        EXPECT_EQ(meeting->threads.size(), static_cast<std::size_t>(kPoolThreads));
        for (const std::string& reply : meeting->replies) {
            EXPECT_GT(reply.size(), 4'000'000u);
            kept_mb += static_cast<double>(reply.size()) / (1024 * 1024);
        }
    }
    // Kept, what the reads freed would be some 60 MB more: a few megabytes a thread.
    const double after = resident_mb_with_the_pool_idle();
    EXPECT_LE(after - before - kept_mb, 24) << "resident " << before << " MB before the reads, "
                                            << after << " MB after, with " << kept_mb
                                            << " MB of replies";
}

// The Logbook's view read in pieces: one after the other they are the view, in order, none
// twice. An entry a pass adds between two pieces is newer than the first: it comes in none,
// and the view, counted from the newest, ends one entry sooner. An `after` that names no entry
// of the view gives none.
TEST_F(LogbookReadsTest, PiecesOfTheViewFollowOneAnother) {
    write_logbook(static_cast<int>(kUndoLogViewLimit) + 50);
    const std::vector<std::string> view = ids_of("get_undo_log");
    ASSERT_EQ(view.size(), kUndoLogViewLimit);
    EXPECT_EQ(view.front(), "entry-" + std::to_string(kUndoLogViewLimit + 49));

    constexpr std::uint64_t kPiece = 3000;
    std::vector<std::string> pieces;
    std::optional<std::string> after;
    for (int piece = 0; piece < 20; ++piece) {
        json::Object args{{"count", json::Value(kPiece)}};
        if (after) args.push_back({"after", json::Value(*after)});
        const std::vector<std::string> ids = ids_of("get_undo_log", std::move(args));
        if (piece == 0) {
            UndoEntry added;
            added.id = "added-meanwhile";
            added.ts = 1'800'000'000;
            added.rule = "Keep Downloads clean";
            added.kind = "moved";
            added.from = downloads() + "/late.pdf";
            added.to = home_.home() + "/Documents/late.pdf";
            ASSERT_TRUE(core_->logbook.append({added}).ok());
        }
        pieces.insert(pieces.end(), ids.begin(), ids.end());
        if (ids.size() < kPiece) break;
        after = ids.back();
    }
    EXPECT_EQ(pieces, std::vector<std::string>(view.begin(), view.end() - 1));

    const auto piece_of = [&](json::Object args) { return ids_of("get_undo_log", std::move(args)); };
    EXPECT_EQ(piece_of({{"count", json::Value(std::uint64_t{2})}}),
              (std::vector<std::string>{"added-meanwhile", view.front()}));
    EXPECT_TRUE(piece_of({{"count", json::Value(std::uint64_t{5})}, {"after", json::Value("no-such-id")}}).empty());
    // The oldest entry of the logbook is not in the view: nothing comes after it either.
    EXPECT_TRUE(piece_of({{"count", json::Value(std::uint64_t{5})}, {"after", json::Value("entry-0")}}).empty());
    EXPECT_TRUE(piece_of({{"count", json::Value(std::uint64_t{0})}}).empty());
    EXPECT_FALSE(begin("get_undo_log", {{"count", json::Value("many")}}).get().ok());
}

}  // namespace
}  // namespace tidyloom::testing
