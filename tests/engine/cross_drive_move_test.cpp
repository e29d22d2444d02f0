// The move across drives as one unit: cut short by a kill at each of its steps, it is
// finished or rolled back at the next pass, never on a guess (another file with the
// original's inode number, a drive that is out); an original that cannot be put back never
// costs its copy; two programs filing the same name keep both files; the end of the
// program stops a copy under way.
#include "engine/cross_drive_move.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include "engine/pass_fixture.hpp"
#include "engine/run.hpp"
#include "engine/undo.hpp"
#include "platform/json_parse.hpp"
#include "records/undo_entry_json.hpp"
#include "support/fresh_process.hpp"
#include "support/other_file_system.hpp"
#include "support/small_mount.hpp"

namespace tidyloom {
namespace {

namespace fs = std::filesystem;
using testing::read_text_file;
using testing::write_text_file;

// A file's content as a test compares it: a long one by its size and a hash.
std::string shown(std::string content) {
    if (content.size() <= 64) return content;
    return std::to_string(content.size()) + " bytes #" + std::to_string(std::hash<std::string>{}(content));
}

// Every name in a folder (hidden ones too) with its content; empty when there is no folder.
std::map<std::string, std::string> contents_of(const std::string& folder) {
    std::map<std::string, std::string> contents;
    if (!fs::is_directory(folder)) return contents;
    for (const auto& entry : fs::directory_iterator(folder)) {
        contents[entry.path().filename()] = shown(read_text_file(entry.path()));
    }
    return contents;
}

// Every file below a folder (hidden ones too) by its path there, with its content.
std::map<std::string, std::string> tree_of(const std::string& folder) {
    std::map<std::string, std::string> files;
    if (!fs::is_directory(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), folder)] = shown(read_text_file(entry.path()));
        }
    }
    return files;
}

// Runs `work` in a child process that ends at the `nth` time it reaches checkpoint `point`,
// without any clean-up; true when it got there.
bool killed_at(Core& core, std::string_view point, const std::function<void()>& work, int nth = 1) {
    const pid_t child = testing::fork_alone();
    if (child == 0) {
        core.engine.checkpoint = [point, nth, reached_times = 0](std::string_view reached) mutable {
            if (reached == point && ++reached_times == nth) ::_exit(3);
        };
        work();
        ::_exit(0);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 3;
}

class CrossDriveTest : public testing::PassFixture {
protected:
    void SetUp() override {
        other_ = shm_.usable_beside(home_.root());
        if (other_.empty()) GTEST_SKIP() << "no second file system at /dev/shm";
    }

    void file_across(bool enabled) {
        Rule rule = testing::make_rule("across", {"{downloads}"}, MoveTo{sorted()});
        rule.enabled = enabled;
        testing::configure(*core_, [&](Config& c) { c.rules = {rule}; });
    }
    std::string sorted() const { return other_ + "/Sorted"; }
    // Downloads/a.bin as a pass would have filed it into Sorted (entry "1-1"), holding
    // `content`. Gives its place.
    std::string log_filed_across(const std::string& content) {
        const std::string filed = sorted() + "/a.bin";
        write_text_file(filed, content);
        UndoEntry moved;
        moved.id = "1-1";
        moved.ts = testing::kNowSeconds;
        moved.rule = "Recipe across";
        moved.kind = "moved";
        moved.from = in_downloads("a.bin");
        moved.to = filed;
        EXPECT_TRUE(core_->logbook.append({moved}).ok());
        return filed;
    }
    // The intent records left in the data folder.
    std::size_t records() const { return contents_of(core_->moves_dir).size(); }
    // The one record a move cut short left.
    std::string the_record() const {
        return records() == 1 ? fs::directory_iterator(core_->moves_dir)->path().string() : "";
    }
    // Downloads/`name` moved into Sorted, by a pass or else with no logbook line of its own
    // (as undo and redo move), killed at checkpoint `point`: the move's record is left.
    void killed_filing(const std::string& name, std::string_view point, bool by_pass = true) {
        const std::string file = in_downloads(name);
        write_text_file(file, "the file");
        ASSERT_TRUE(platform::set_last_write_time(file, testing::kNow - std::chrono::hours(1)).ok());
        if (by_pass) {
            file_across(true);
            ASSERT_TRUE(killed_at(*core_, point, [&] { (void)run_all_rules(*core_); }));
            file_across(false);
        } else {
            fs::create_directories(sorted());
            const MoveOptions options{.checkpoint = &core_->engine.checkpoint,
                                      .intents_folder = core_->moves_dir};
            ASSERT_TRUE(killed_at(*core_, point, [&] {
                (void)move_file(file, sorted() + "/" + name, options);
            }));
        }
        ASSERT_EQ(records(), 1u);
    }
    // The logbook line a pass's record holds.
    static UndoEntry line_of(const std::string& record) {
        const Result<json::Value> parsed = json::parse(read_text_file(record));
        const json::Value* entry = parsed ? parsed->find("entry") : nullptr;
        if (entry == nullptr) return {};
        Result<UndoEntry> line = undo_entry_from_value(*entry);
        return line ? *line : UndoEntry{};
    }
    // Sets the path `key` of a record, as a damaged one or another program's might have it.
    static void set_path(const std::string& record, const std::string& key, const std::string& path) {
        std::string text = read_text_file(record);
        const std::string opening = "\"" + key + "\": \"";
        const std::size_t at = text.find(opening);
        ASSERT_NE(at, std::string::npos) << key;
        const std::size_t from = at + opening.size();
        text.replace(from, text.find('"', from) - from, path);
        write_text_file(record, text);
    }

    testing::OtherFileSystem shm_;
    std::string other_;
};

// Killed at each step of its move, a pass leaves its file hidden or twice; the next pass
// finishes the move (with its logbook line) once the original is aside with a whole copy,
// and otherwise puts the original back under its name and drops what the move made. A pass
// with the recipe on then files the file once.
TEST_F(CrossDriveTest, AMoveCutShortIsFinishedOrRolledBackAtTheNextPass) {
    if (testing::ran_in_fresh_process()) return;
    struct Case {
        const char* point;
        bool finished;
    };
    const Case cases[] = {{"mover.copying", false}, {"mover.copied", false},
                          {"mover.placed", false},  {"mover.flushed", false},
                          {"mover.aside", true},    {"mover.removed", true}};
    const std::string content(3 << 20, 'a');  // three chunks
    const std::string content_shown = shown(content);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        fs::remove_all(sorted());
        fs::remove(core_->logbook.path());
        const std::string file = in_downloads("a.bin");
        write_text_file(file, content);
        ASSERT_TRUE(platform::set_last_write_time(file, testing::kNow - std::chrono::hours(1)).ok());
        file_across(true);
        ASSERT_TRUE(killed_at(*core_, c.point, [&] { (void)run_all_rules(*core_); }));
        EXPECT_EQ(records(), 1u);

        file_across(false);
        (void)run_all_rules(*core_);
        const std::vector<UndoEntry> logged = core_->logbook.entries();
        if (c.finished) {
            EXPECT_TRUE(contents_of(downloads()).empty());
            EXPECT_EQ(contents_of(sorted()), (std::map<std::string, std::string>{{"a.bin", content_shown}}));
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_EQ(logged[0].from, file);
            EXPECT_EQ(logged[0].to, sorted() + "/a.bin");
            EXPECT_EQ(logged[0].kind, "moved");
            EXPECT_EQ(logged[0].rule, "Recipe across");
            EXPECT_EQ(logged[0].run, logged[0].id);
        } else {
            EXPECT_EQ(contents_of(downloads()), (std::map<std::string, std::string>{{"a.bin", content_shown}}));
            EXPECT_TRUE(contents_of(sorted()).empty());
            EXPECT_TRUE(logged.empty());
        }
        EXPECT_EQ(records(), 0u);

        file_across(true);
        (void)run_all_rules(*core_);
        EXPECT_TRUE(contents_of(downloads()).empty());
        EXPECT_EQ(contents_of(sorted()), (std::map<std::string, std::string>{{"a.bin", content_shown}}));
        EXPECT_EQ(core_->logbook.entries().size(), 1u);
    }
}

// Killed once a move is done but before its line has left the pass's batch (the second
// file's: the first line goes out at once), the pass leaves the move's record, from which
// the next pass writes the line: no file is gone from where it was without its line.
TEST_F(CrossDriveTest, AMoveDoneBeforeItsLineIsWrittenIsLoggedAtTheNextPass) {
    if (testing::ran_in_fresh_process()) return;
    for (const char* name : {"one.bin", "two.bin"}) {
        const std::string file = in_downloads(name);
        write_text_file(file, name);
        ASSERT_TRUE(platform::set_last_write_time(file, testing::kNow - std::chrono::hours(1)).ok());
    }
    file_across(true);
    ASSERT_TRUE(killed_at(*core_, "scan.filed", [&] { (void)run_all_rules(*core_); }, 2));
    EXPECT_TRUE(contents_of(downloads()).empty());
    EXPECT_EQ(core_->logbook.entries().size(), 1u);
    EXPECT_EQ(records(), 1u);

    file_across(false);
    (void)run_all_rules(*core_);
    std::vector<std::string> logged;
    for (const UndoEntry& entry : core_->logbook.entries()) logged.push_back(entry.to);
    std::sort(logged.begin(), logged.end());
    EXPECT_EQ(logged, (std::vector<std::string>{sorted() + "/one.bin", sorted() + "/two.bin"}));
    EXPECT_EQ(records(), 0u);
}

// Killed once the original is gone but before its line is written: a new download under
// the same name, whose inode number the record names (as a reused number would), is not
// taken for the original, and the copy, the only one, stays and is logged.
TEST_F(CrossDriveTest, AFileGivenTheOriginalsInodeNumberIsNotTakenForIt) {
    if (testing::ran_in_fresh_process()) return;
    const std::string file = in_downloads("a.bin");
    write_text_file(file, "precious");
    ASSERT_TRUE(platform::set_last_write_time(file, testing::kNow - std::chrono::hours(1)).ok());
    file_across(true);
    ASSERT_TRUE(killed_at(*core_, "mover.removed", [&] { (void)run_all_rules(*core_); }));
    ASSERT_EQ(records(), 1u);
    ASSERT_FALSE(fs::exists(file));

    write_text_file(file, "precious");  // downloaded again
    const Result<platform::FileInfo> newcomer = platform::file_info(file, false);
    ASSERT_TRUE(newcomer.ok());
    const std::string record = fs::directory_iterator(core_->moves_dir)->path();
    std::string text = read_text_file(record);
    const std::size_t inode = text.find("\"ino\"", text.find("\"original\""));
    ASSERT_NE(inode, std::string::npos);
    const std::size_t from = text.find(':', inode) + 1;
    text.replace(from, text.find_first_of(",\n}", from) - from, std::to_string(newcomer->inode));
    write_text_file(record, text);

    file_across(false);
    (void)run_all_rules(*core_);
    EXPECT_EQ(contents_of(downloads()), (std::map<std::string, std::string>{{"a.bin", "precious"}}));
    EXPECT_EQ(contents_of(sorted()), (std::map<std::string, std::string>{{"a.bin", "precious"}}));
    ASSERT_EQ(core_->logbook.entries().size(), 1u);
    EXPECT_EQ(core_->logbook.entries()[0].to, sorted() + "/a.bin");
    EXPECT_EQ(records(), 0u);
}

// Killed with its original aside on a card, the move waits while the card is out: nothing
// is logged or dropped on a guess. With the card back, the move is finished.
TEST_F(CrossDriveTest, AMoveCutShortWaitsForItsDrive) {
    if (testing::ran_in_fresh_process()) return;
    const testing::SmallMount card("tmpfs", "size=4m");
    if (!card.mounted()) GTEST_SKIP() << card.why_not();
    const std::string in = card.root() + "/DCIM";
    write_text_file(in + "/img1.jpg", "photo");
    ASSERT_TRUE(platform::set_last_write_time(in + "/img1.jpg", testing::kNow - std::chrono::hours(1)).ok());
    testing::configure(*core_, [&](Config& c) {
        c.rules = {testing::make_rule("across", {in}, MoveTo{sorted()})};
    });
    ASSERT_TRUE(killed_at(*core_, "mover.aside", [&] { (void)run_all_rules(*core_); }));
    testing::configure(*core_, [](Config& c) { c.rules.clear(); });

    // Out: the card's mount moved away, its folder left empty.
    const std::string away = card.root() + "-away";
    ASSERT_EQ(::mkdir(away.c_str(), 0700), 0);
    if (::mount(card.root().c_str(), away.c_str(), nullptr, MS_MOVE, nullptr) != 0) {
        ::rmdir(away.c_str());
        GTEST_SKIP() << "cannot move a mount here";
    }
    (void)run_all_rules(*core_);
    EXPECT_TRUE(core_->logbook.entries().empty());
    EXPECT_EQ(contents_of(sorted()), (std::map<std::string, std::string>{{"img1.jpg", "photo"}}));
    EXPECT_EQ(records(), 1u);
    EXPECT_FALSE(fs::exists(in));

    // Back.
    ASSERT_EQ(::mount(away.c_str(), card.root().c_str(), nullptr, MS_MOVE, nullptr), 0);
    ::rmdir(away.c_str());
    (void)run_all_rules(*core_);
    EXPECT_TRUE(contents_of(in).empty());
    EXPECT_EQ(contents_of(sorted()), (std::map<std::string, std::string>{{"img1.jpg", "photo"}}));
    ASSERT_EQ(core_->logbook.entries().size(), 1u);
    EXPECT_EQ(core_->logbook.entries()[0].from, in + "/img1.jpg");
    EXPECT_EQ(records(), 0u);
}

// An undo across drives cut short after the original went aside is rolled back to where
// the logbook says the file is: the original comes back under its name, or beside it when
// a file took the name meanwhile, and the copy goes.
TEST_F(CrossDriveTest, AnUndoCutShortIsRolledBackToWhereTheLogbookSaysTheFileIs) {
    if (testing::ran_in_fresh_process()) return;
    for (const bool name_taken : {false, true}) {
        SCOPED_TRACE(name_taken);
        fs::remove_all(sorted());
        fs::remove(core_->logbook.path());
        const std::string filed = log_filed_across("the file");

        ASSERT_TRUE(killed_at(*core_, "mover.aside", [&] { (void)undo_action(*core_, "1-1"); }));
        if (name_taken) write_text_file(filed, "a new file");
        file_across(false);
        (void)run_all_rules(*core_);

        EXPECT_TRUE(contents_of(downloads()).empty());
        using Contents = std::map<std::string, std::string>;
        const Contents expected = name_taken
                                      ? Contents{{"a.bin", "a new file"}, {"a (1).bin", "the file"}}
                                      : Contents{{"a.bin", "the file"}};
        EXPECT_EQ(contents_of(sorted()), expected);
        const std::vector<UndoEntry> logged = core_->logbook.entries();
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_FALSE(logged[0].undone);
        EXPECT_EQ(records(), 0u);
    }
}

// An undo across drives killed once the filed file is gone from the destination is
// finished at the next pass: the entry is undone, so a redo files the file again.
TEST_F(CrossDriveTest, AnUndoCutShortAfterItsFileWentIsFinished) {
    if (testing::ran_in_fresh_process()) return;
    log_filed_across("the file");
    ASSERT_TRUE(killed_at(*core_, "mover.removed", [&] { (void)undo_action(*core_, "1-1"); }));
    ASSERT_FALSE(core_->logbook.entries()[0].undone);

    file_across(false);
    (void)run_all_rules(*core_);
    EXPECT_EQ(contents_of(downloads()), (std::map<std::string, std::string>{{"a.bin", "the file"}}));
    EXPECT_TRUE(contents_of(sorted()).empty());
    EXPECT_TRUE(core_->logbook.entries()[0].undone);
    EXPECT_EQ(records(), 0u);

    const Result<std::string> redone = redo_action(*core_, "1-1");
    ASSERT_TRUE(redone.ok()) << redone.error_text();
    EXPECT_EQ(contents_of(sorted()), (std::map<std::string, std::string>{{"a.bin", "the file"}}));
}

// The drive of the original turns read-only once it is aside: it can neither be removed
// nor put back. The copy, whole, is never removed. A pass's move counts as done and is
// logged; a move without a line of its own fails, saying where both files are. Once the
// drive takes changes again, the next pass removes the original of the logged move, and
// rolls the other back.
TEST_F(CrossDriveTest, AnOriginalThatCannotBePutBackNeverCostsItsCopy) {
    const testing::SmallMount drive("tmpfs", "size=16m");
    if (!drive.mounted()) GTEST_SKIP() << drive.why_not();
    const std::string in = drive.root() + "/in";
    auto read_only = [&](bool on) {
        const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (on ? MS_RDONLY : 0);
        ASSERT_EQ(::mount(nullptr, drive.root().c_str(), nullptr, flags, nullptr), 0);
    };
    core_->engine.checkpoint = [&](std::string_view point) {
        if (point == "mover.aside") read_only(true);
    };
    using Contents = std::map<std::string, std::string>;

    // A pass's move: logged, the copy kept, the original aside until the drive lets it go.
    write_text_file(in + "/a.bin", "first");
    ASSERT_TRUE(platform::set_last_write_time(in + "/a.bin", testing::kNow - std::chrono::hours(1)).ok());
    testing::configure(*core_, [&](Config& c) {
        c.rules = {testing::make_rule("across", {in}, MoveTo{sorted()})};
    });
    const RunReport report = run_all_rules(*core_);
    ASSERT_EQ(report.entries.size(), 1u);
    EXPECT_EQ(report.entries[0].to, sorted() + "/a.bin");
    EXPECT_EQ(contents_of(sorted()), (Contents{{"a.bin", "first"}}));
    EXPECT_EQ(core_->logbook.entries().size(), 1u);
    EXPECT_EQ(records(), 1u);

    read_only(false);
    core_->engine.checkpoint = {};
    testing::configure(*core_, [](Config& c) { c.rules.clear(); });
    (void)run_all_rules(*core_);
    EXPECT_TRUE(contents_of(in).empty());
    EXPECT_EQ(contents_of(sorted()), (Contents{{"a.bin", "first"}}));
    EXPECT_EQ(core_->logbook.entries().size(), 1u);
    EXPECT_EQ(records(), 0u);

    // Moves with no line of their own (as undo and redo make): each fails and keeps both.
    const MoveOptions options{.checkpoint = &core_->engine.checkpoint,
                              .intents_folder = core_->moves_dir};
    for (const char* name : {"b.bin", "c.bin"}) {
        write_text_file(in + "/" + name, "second");
        core_->engine.checkpoint = [&](std::string_view point) {
            if (point == "mover.aside") read_only(true);
        };
        const Result<void, MoveError> moved = move_file(in + "/" + name, sorted() + "/" + name, options);
        ASSERT_FALSE(moved.ok());
        // Said where each file is, as undo and redo reply it.
        EXPECT_TRUE(moved.error().both_kept);
        const std::string said = move_failure_text(moved.error());
        EXPECT_TRUE(said.starts_with("The copy is at " + sorted() + "/" + name + ", but the original"))
            << said;
        EXPECT_NE(said.find("hidden file .tidyloom-aside-"), std::string::npos) << said;
        read_only(false);
    }
    EXPECT_EQ(contents_of(sorted()), (Contents{{"a.bin", "first"}, {"b.bin", "second"}, {"c.bin", "second"}}));
    EXPECT_EQ(records(), 2u);
    // The user, told where the copy is, works on one of them.
    write_text_file(sorted() + "/c.bin", "second, edited");

    core_->engine.checkpoint = {};
    (void)run_all_rules(*core_);
    EXPECT_EQ(contents_of(in), (Contents{{"b.bin", "second"}, {"c.bin", "second"}}));
    EXPECT_EQ(contents_of(sorted()), (Contents{{"a.bin", "first"}, {"c.bin", "second, edited"}}));
    EXPECT_EQ(records(), 0u);
}

// Quitting while a pass copies a file to another drive: the copy stops after its chunk, its
// part file goes, the original stays where it was, and the end of the program has the pass
// lock with nothing left to do.
TEST_F(CrossDriveTest, TheEndOfTheProgramStopsACopyUnderWay) {
    const std::string content(8 << 20, 'q');
    const std::string file = in_downloads("big.bin");
    write_text_file(file, content);
    ASSERT_TRUE(platform::set_last_write_time(file, testing::kNow - std::chrono::hours(1)).ok());
    file_across(true);

    std::promise<void> copying;
    int chunks = 0;
    core_->engine.checkpoint = [&](std::string_view point) {
        if (point != "mover.copying" || ++chunks != 1) return;
        copying.set_value();
        while (!core_->engine.ending.load()) std::this_thread::yield();
    };
    RunReport report;
    std::thread pass([&] { report = run_all_rules(*core_); });
    copying.get_future().wait();
    lock_for_program_end(*core_);
    const std::map<std::string, std::string> left_in_downloads = contents_of(downloads());
    const std::map<std::string, std::string> left_in_sorted = contents_of(sorted());
    const std::size_t records_left = records();
    core_->logbook.unlock();
    core_->config_mutex.unlock();
    core_->engine.pass_mutex.unlock();
    pass.join();

    EXPECT_LT(chunks, 8);
    EXPECT_EQ(left_in_downloads, (std::map<std::string, std::string>{{"big.bin", shown(content)}}));
    EXPECT_TRUE(left_in_sorted.empty());
    EXPECT_EQ(records_left, 0u);
    EXPECT_TRUE(report.entries.empty());
    ASSERT_EQ(report.skipped.size(), 1u);
    EXPECT_EQ(report.skipped[0].reason, SkipReason::copy_failed);
}

// Two programs (two data folders) file a same-named file into one shared folder at once:
// the second starts its copy while the first's is under way, and the first finishes while
// the second's is. Each keeps its own part file, and both files end whole, one under the
// next free name.
TEST_F(CrossDriveTest, TwoProgramsFilingOneNameIntoOneFolderKeepBothFiles) {
    if (testing::ran_in_fresh_process()) return;
    const std::string shared = other_ + "/shared";
    fs::create_directories(shared);
    const std::string mine(3 << 20, 'A');
    const std::string theirs(3 << 20, 'B');
    write_text_file(home_.path("first/scan.pdf"), mine);
    write_text_file(home_.path("second/scan.pdf"), theirs);
    int to_second[2];
    int to_first[2];
    ASSERT_EQ(::pipe(to_second), 0);
    ASSERT_EQ(::pipe(to_first), 0);
    auto signal = [](int fd) { return ::write(fd, "x", 1) == 1; };
    auto wait_for = [](int fd) {
        char c = 0;
        return ::read(fd, &c, 1) == 1;
    };

    const pid_t second = testing::fork_alone();
    ASSERT_GE(second, 0);
    if (second == 0) {
        if (!wait_for(to_second[0])) ::_exit(10);  // the first is copying
        bool told = false;
        const platform::Checkpoint hold = [&](std::string_view point) {
            if (point != "mover.copying" || told) return;
            told = true;
            if (!signal(to_first[1]) || !wait_for(to_second[0])) ::_exit(11);  // the first is done
        };
        const std::string intents = home_.path("second-data/moves");
        const auto moved = move_into_folder(home_.path("second/scan.pdf"), shared, "scan.pdf",
                                            {.checkpoint = &hold, .intents_folder = intents});
        ::_exit(moved.ok() ? 0 : 12);
    }
    bool told = false;
    const platform::Checkpoint hold = [&](std::string_view point) {
        if (point != "mover.copying" || told) return;
        told = true;
        EXPECT_TRUE(signal(to_second[1]) && wait_for(to_first[0]));  // the second is copying
    };
    const auto moved = move_into_folder(home_.path("first/scan.pdf"), shared, "scan.pdf",
                                        {.checkpoint = &hold, .intents_folder = core_->moves_dir});
    EXPECT_TRUE(signal(to_second[1]));
    int status = 0;
    ASSERT_EQ(::waitpid(second, &status, 0), second);
    for (const int fd : {to_second[0], to_second[1], to_first[0], to_first[1]}) ::close(fd);

    ASSERT_TRUE(moved.ok()) << moved.error().detail;
    EXPECT_EQ(*moved, shared + "/scan.pdf");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(contents_of(shared),
              (std::map<std::string, std::string>{{"scan.pdf", shown(mine)},
                                                  {"scan (1).pdf", shown(theirs)}}));
    EXPECT_FALSE(fs::exists(home_.path("first/scan.pdf")));
    EXPECT_FALSE(fs::exists(home_.path("second/scan.pdf")));
}

// A record acts only on what its own move makes: a part file and an aside named with the
// tag of the record's own name, beside the target and the source, holding the files it
// notes. One that names the user's files instead (damaged, restored from a backup,
// dropped by another program), or finds another file under its own name, is left, and so
// is every file: the next pass, an undo and a redo remove and move nothing.
TEST_F(CrossDriveTest, ARecordThatNamesFilesItsMoveDidNotMakeTouchesNone) {
    if (testing::ran_in_fresh_process()) return;
    const std::string notes = core_->known.documents + "/notes.txt";
    const std::string secret = core_->known.documents + "/Private/secret.txt";
    const std::string plain = sorted() + "/plain.txt";
    const std::string shared = core_->known.home + "/Public/secret.txt";
    // A file that is not the original, under the aside name of the record's move (made
    // before the original goes, so that it cannot take the original's inode number).
    const auto other_file_aside = [&](const std::string&) {
        for (const auto& entry : fs::directory_iterator(downloads())) {
            if (!entry.path().filename().string().starts_with(".tidyloom-aside-")) continue;
            write_text_file(in_downloads("other"), "not the original");
            fs::rename(in_downloads("other"), entry.path());
            return;
        }
        ADD_FAILURE() << "no aside";
    };
    struct Case {
        const char* what;
        const char* killed_at;
        std::function<void(const std::string& record)> damage;
    };
    const Case cases[] = {
        {"a part file that is the user's notes", "mover.copying",
         [&](const std::string& record) { set_path(record, "part", notes); }},
        {"a part file that is a plain file beside the target", "mover.copying",
         [&](const std::string& record) { set_path(record, "part", plain); }},
        {"a private file aside, a public folder its source", "mover.aside",
         [&](const std::string& record) {
             set_path(record, "aside", secret);
             set_path(record, "source", shared);
         }},
        {"another file under its own aside name", "mover.aside", other_file_aside},
        {"another file under its own part name, the copy placed", "mover.flushed",
         [&](const std::string& record) {
             const Result<json::Value> parsed = json::parse(read_text_file(record));
             ASSERT_TRUE(parsed.ok());
             write_text_file(parsed->find("part")->as_string(), "not the copy");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(core_->known.home);
        fs::remove_all(sorted());
        fs::remove_all(core_->moves_dir);
        fs::remove(core_->logbook.path());
        ASSERT_NO_FATAL_FAILURE(killed_filing("x.bin", c.killed_at));
        ASSERT_NO_FATAL_FAILURE(c.damage(the_record()));
        fs::create_directories(platform::parent_path(shared));
        write_text_file(notes, "my notes");
        write_text_file(secret, "my secret");
        write_text_file(plain, "a plain file");
        log_filed_across("filed earlier");
        const auto home_before = tree_of(core_->known.home);
        const auto sorted_before = tree_of(sorted());

        (void)run_all_rules(*core_);
        EXPECT_EQ(tree_of(core_->known.home), home_before);
        EXPECT_EQ(tree_of(sorted()), sorted_before);
        EXPECT_EQ(records(), 1u);

        const Result<std::string> undone = undo_action(*core_, "1-1");
        ASSERT_TRUE(undone.ok()) << undone.error_text();
        EXPECT_EQ(read_text_file(notes), "my notes");
        EXPECT_EQ(read_text_file(secret), "my secret");
        EXPECT_EQ(read_text_file(plain), "a plain file");
        EXPECT_FALSE(fs::exists(shared));
        const Result<std::string> redone = redo_action(*core_, "1-1");
        ASSERT_TRUE(redone.ok()) << redone.error_text();
        EXPECT_EQ(tree_of(core_->known.home), home_before);
        EXPECT_EQ(tree_of(sorted()), sorted_before);
        EXPECT_EQ(records(), 1u);
    }
}

// What recovery makes of the record a pass killed at a step of its move leaves, as the
// logbook and the record stand: a line logged (by the pass's append before the kill) or
// held (an append failed) is the caller's word that the move is done; a logbook that is
// there but cannot be read says nothing, and the record waits as it is. A record that
// does not read is left, one whose write was cut short goes, and a name that is not
// UTF-8 (which only a move with no line of its own may have) comes back from its bytes.
TEST_F(CrossDriveTest, RecoveryFollowsTheRecordAndTheLogbook) {
    if (testing::ran_in_fresh_process()) return;
    enum class Line { none, logged, held, unreadable };
    enum class Record { as_left, unreadable, beside_a_cut_short_write };
    enum class Ends { in_downloads, in_sorted, in_both, as_left };
    struct Case {
        const char* what;
        const char* name;
        const char* killed_at;
        bool by_pass;  // else a move with no logbook line of its own
        Line line;
        Record record;
        Ends ends;
        bool record_stays;
        int lines;  // the move's lines in the logbook, once it reads and held lines are written
    };
    const Case cases[] = {
        {"logged: the copy stays", "a.bin", "mover.flushed", true, Line::logged,
         Record::as_left, Ends::in_both, false, 1},
        {"logged before the record went: not logged again", "a.bin", "mover.removed", true,
         Line::logged, Record::as_left, Ends::in_sorted, false, 1},
        {"held: the copy stays", "a.bin", "mover.flushed", true, Line::held, Record::as_left,
         Ends::in_both, false, 1},
        {"held: not logged twice, the record waits", "a.bin", "mover.removed", true,
         Line::held, Record::as_left, Ends::in_sorted, true, 1},
        {"unreadable logbook, copy placed", "a.bin", "mover.flushed", true, Line::unreadable,
         Record::as_left, Ends::as_left, true, 0},
        {"unreadable logbook, original gone", "a.bin", "mover.removed", true,
         Line::unreadable, Record::as_left, Ends::as_left, true, 0},
        {"a record that does not read", "a.bin", "mover.aside", true, Line::none,
         Record::unreadable, Ends::as_left, true, 0},
        {"a record's write cut short", "a.bin", "mover.copying", true, Line::none,
         Record::beside_a_cut_short_write, Ends::in_downloads, false, 0},
        {"a name that is not UTF-8, rolled back", "caf\xe9.bin", "mover.aside", false,
         Line::none, Record::as_left, Ends::in_downloads, false, 0},
        {"a name that is not UTF-8, finished", "caf\xe9.bin", "mover.removed", false,
         Line::none, Record::as_left, Ends::in_sorted, false, 0},
    };
    const std::string logbook = core_->logbook.path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(downloads());
        fs::remove_all(sorted());
        fs::remove_all(core_->moves_dir);
        fs::remove_all(logbook);
        fs::create_directories(downloads());
        ASSERT_NO_FATAL_FAILURE(killed_filing(c.name, c.killed_at, c.by_pass));
        const std::string record = the_record();
        const UndoEntry line = line_of(record);
        ASSERT_EQ(line.id.empty(), !c.by_pass);
        switch (c.line) {
            case Line::none:
                break;
            case Line::logged:
                ASSERT_TRUE(core_->logbook.append({line}).ok());
                break;
            case Line::held:  // an append that failed: the logbook keeps the line
                core_->logbook.set_path(home_.path("a-file/undo-log.jsonl"));
                write_text_file(home_.path("a-file"), "");
                EXPECT_FALSE(core_->logbook.append({line}).ok());
                core_->logbook.set_path(logbook);
                break;
            case Line::unreadable:  // the pass made the logbook, with room kept at its end
                fs::remove(logbook);
                fs::create_directories(logbook);
                break;
        }
        switch (c.record) {
            case Record::as_left:
                break;
            case Record::unreadable:
                write_text_file(record, "{\"source\": ");
                break;
            case Record::beside_a_cut_short_write:
                write_text_file(core_->moves_dir + "/." + fs::path(record).filename().string() +
                                    ".tmp-Xy12Zq",
                                read_text_file(record).substr(0, 40));
                break;
        }
        const auto downloads_before = contents_of(downloads());
        const auto sorted_before = contents_of(sorted());

        recover_interrupted_moves(*core_);
        using Contents = std::map<std::string, std::string>;
        const Contents only_file = {{c.name, "the file"}};
        switch (c.ends) {
            case Ends::in_downloads:
                EXPECT_EQ(contents_of(downloads()), only_file);
                EXPECT_TRUE(contents_of(sorted()).empty());
                break;
            case Ends::in_sorted:
                EXPECT_TRUE(contents_of(downloads()).empty());
                EXPECT_EQ(contents_of(sorted()), only_file);
                break;
            case Ends::in_both:
                EXPECT_EQ(contents_of(downloads()), only_file);
                EXPECT_EQ(contents_of(sorted()), only_file);
                break;
            case Ends::as_left:
                EXPECT_EQ(contents_of(downloads()), downloads_before);
                EXPECT_EQ(contents_of(sorted()), sorted_before);
                break;
        }
        EXPECT_EQ(records(), c.record_stays ? 1u : 0u);

        if (c.line == Line::unreadable) fs::remove(logbook);
        {
            Logbook::Hold held(core_->logbook);
            EXPECT_TRUE(held.write_unwritten().ok());
        }
        const std::vector<UndoEntry> logged = core_->logbook.entries();
        EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                                [&](const UndoEntry& e) { return e.id == line.id; }),
                  c.lines);
    }
}

}  // namespace
}  // namespace tidyloom
