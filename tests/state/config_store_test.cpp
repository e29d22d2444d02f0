// Loading, salvaging, migrating and saving config.json.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <string>

#include "i18n/catalogue.hpp"
#include "platform/clock.hpp"
#include "platform/json_parse.hpp"
#include "records/config_json.hpp"
#include "state/config_store.hpp"
#include "platform/fs.hpp"
#include "records/presets.hpp"
#include "records/rule_json.hpp"
#include "support/temp_home.hpp"

namespace tidyloom {
namespace {

namespace fs = std::filesystem;
using testing::read_text_file;
using testing::TempHome;
using testing::write_text_file;

// Both the clock given to load_state and the expected default configurations use this second, so
// whole configurations and their JSON can be compared exactly.
constexpr std::int64_t kNow = 1'700'000'000;

class ConfigStore : public ::testing::Test {
protected:
    // Runs a complete start on the folder `data`. Calling it again on the same folder acts as the
    // next start, which is how the tests see what an earlier one left on disk.
    CorePtr load(const std::string& data) {
        return load_state(platform::KnownFolders{}, data,
                          std::make_shared<platform::FixedClock>(platform::from_unix_seconds(kNow)));
    }
    std::string config_path() const { return home_.data() + "/config.json"; }
    std::string copy_path() const { return home_.data() + "/config.json.unreadable"; }

    TempHome home_;
};

// `extra` goes in just before the closing brace, so it must be empty or begin with a comma. The id
// is pasted in unescaped and also forms the name: "mine" gives "own mine".
std::string own_rule(const std::string& id, bool enabled, const std::string& extra = "") {
    return R"({"id":")" + id + R"(","name":"own )" + id + R"(","enabled":)" + (enabled ? "true" : "false") +
           R"(,"action":{"kind":"move_to","dest":"/x"})" + extra + "}";
}

// `version_member` must be empty or end with a comma, while `extra` must be empty or begin with
// one. The first run time 42 differs from kNow, so a test can tell a kept value from a fresh one.
std::string config_text(const std::string& version_member, const std::string& rules,
                        const std::string& extra = "") {
    return "{" + version_member +
           R"("first_run_ts":42,"settings":{"settle_seconds":2,"rescan_minutes":3,"staging_age_out_days":4,"language":"fr"},"rules":[)" +
           rules + "]" + extra + "}";
}

TEST_F(ConfigStore, FirstStartCreatesFolderAndFreshConfig) {
    const std::string data = home_.path("new/data");
    CorePtr core = load(data);
    const std::string text = read_text_file(data + "/config.json");
    EXPECT_EQ(text, config_to_json_pretty(default_config(kNow)));
    EXPECT_NE(text.back(), '\n');
    // Members with nothing to hold are left out of the JSON rather than written as empty or null.
    EXPECT_EQ(text.find("folder_grants"), std::string::npos);
    EXPECT_EQ(text.find("\"rating\""), std::string::npos);

    const Config& c = core->config;
    EXPECT_EQ(c.version, 3u);
    EXPECT_EQ(c.first_run_ts, kNow);
    EXPECT_EQ(c.settings, Settings{});
    ASSERT_EQ(c.rules.size(), 10u);
    for (const Rule& r : c.rules) EXPECT_FALSE(r.enabled) << r.id;
    EXPECT_TRUE(c.pinned.empty());

    EXPECT_EQ(core->config_path, data + "/config.json");
    EXPECT_EQ(core->logbook.path(), data + "/undo-log.jsonl");
    EXPECT_EQ(core->staging_dir, data + "/staging");
    EXPECT_EQ(core->granted_folders, std::vector<std::string>{data});
    EXPECT_FALSE(core->sandboxed);
    EXPECT_FALSE(fs::exists(data + "/config.json.unreadable"));
    // Nothing but the file itself is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(data), fs::directory_iterator()), 1);
}

TEST_F(ConfigStore, GoodFileIsKeptAndLanguageHandedOn) {
    const std::string text = config_text(R"("version":3,)", own_rule("mine", true), R"(,"pinned":["/p"],"extra":1)");
    write_text_file(config_path(), text);
    CorePtr core = load(home_.data());
    EXPECT_EQ(core->config.first_run_ts, 42);
    ASSERT_EQ(core->config.rules.size(), 1u);
    EXPECT_EQ(core->config.rules[0].id, "mine");
    // Loading passes the stored language on to a choice that lives outside the Core, which is why
    // the test has to set it back to "system" at its end.
    EXPECT_EQ(language_choice(), "fr");
    // Written back, as its bytes differ: the unknown key is gone.
    EXPECT_EQ(read_text_file(config_path()), config_to_json_pretty(core->config));
    EXPECT_FALSE(fs::exists(copy_path()));
    set_language_choice("system");
}

TEST_F(ConfigStore, SalvagesOnlyWhatSurvives) {
    // Wrong types are spread over the rules, pins and grants: a numeric id, "true" as a string, a
    // number among the pinned paths and one as a grant's value. Each bad item should cost only
    // itself, not its neighbours.
    const std::string broken = config_text(
        R"("version":3,)",
        own_rule("mine", true) + "," + own_rule("clean-downloads", true) + "," +
            own_rule("archive-old", false) + "," + own_rule("tidy-desktop", true, R"(,"mode":"Manual")") +
            R"(,{"id":7,"enabled":true},{"id":"collect-money","enabled":"true"})",
        R"(,"pinned":["/a",3,"/b"],"folder_grants":{"/g":"x","/h":1})");
    write_text_file(config_path(), broken);
    CorePtr core = load(home_.data());

    EXPECT_EQ(read_text_file(copy_path()), broken);
    // The salvage starts from the defaults. Of the rules only the on/off state of built-in ones
    // comes across: "mine" is dropped, tidy-desktop stays on despite its odd mode, and
    // collect-money stays off because its "true" is a string. The settings are not carried over
    // either, so they keep their default values here.
    Config expected = default_config(kNow);
    expected.first_run_ts = 42;
    expected.pinned = {"/a", "/b"};
    expected.folder_grants = {{"/g", "x"}};
    for (Rule& r : expected.rules) r.enabled = r.id == "clean-downloads" || r.id == "tidy-desktop";
    EXPECT_EQ(core->config, expected);
    EXPECT_EQ(read_text_file(config_path()), config_to_json_pretty(expected));
}

TEST_F(ConfigStore, UnusableFilesAreCopiedAsideWithNothingSalvaged) {
    const std::string good = config_text("", own_rule("clean-downloads", true), R"(,"pinned":["/a"])");
    // Raw strings do not process escapes, so the byte FF sits in an ordinary literal between two
    // raw ones. The first two cases hold a rule switched on and a pinned path, which would show up
    // in the result if anything were salvaged.
    const std::string cases[] = {
        "\xEF\xBB\xBF" + good,         // byte-order mark
        config_text("", own_rule("clean-downloads", true), R"(,"pinned":["/a)" "\xFF" R"("])"),  // ill-formed UTF-8
        std::string(),                 // zero bytes
        "{\"first_run_ts\":42,",       // cut short
        R"(["first_run_ts",42])",     // JSON, but no object
    };
    for (const std::string& bytes : cases) {
        write_text_file(config_path(), bytes);
        CorePtr core = load(home_.data());
        // The cases share one folder, so each start also has to replace the copy that the case
        // before it left behind.
        EXPECT_EQ(read_text_file(copy_path()), bytes);
        EXPECT_EQ(core->config, default_config(kNow));
        EXPECT_EQ(read_text_file(config_path()), config_to_json_pretty(default_config(kNow)));
    }
}

TEST_F(ConfigStore, SalvagedFirstRunTime) {
    struct Case {
        const char* value;
        std::int64_t expected;
    };
    // A fraction and a quoted number fall back to the current time, while a negative integer is
    // kept. 9223372036854775808 is 2^63, one more than a signed 64-bit integer holds, so it falls
    // back too. The malformed "rules" beside it does not stop the time from being read.
    const Case cases[] = {{"1.5", kNow}, {"\"42\"", kNow}, {"-5", -5}, {"9223372036854775808", kNow}};
    for (const Case& c : cases) {
        const Config salvaged = salvage_config(std::string(R"({"first_run_ts":)") + c.value + R"(,"rules":5})", kNow);
        EXPECT_EQ(salvaged.first_run_ts, c.expected) << c.value;
    }
}

TEST_F(ConfigStore, FileThatCannotBeCopiedAsideIsLeftAlone) {
    const std::string broken = "{not json";
    write_text_file(config_path(), broken);
    // A folder with something in it cannot be replaced by a file, so the copy fails even when the
    // tests run as root, where permissions would not stop it.
    fs::create_directories(copy_path() + "/in-the-way");
    CorePtr core = load(home_.data());
    // The defaults are used in memory only. Writing them out would destroy the sole copy of the
    // user's file.
    EXPECT_EQ(read_text_file(config_path()), broken);
    EXPECT_EQ(core->config, default_config(kNow));

    // A folder named config.json cannot be read or copied: it stays, and the program runs.
    TempHome other;
    fs::create_directories(other.data() + "/config.json");
    CorePtr fresh = load(other.data());
    EXPECT_TRUE(fs::is_directory(other.data() + "/config.json"));
    EXPECT_EQ(fresh->config, default_config(kNow));
}

// A full disk kept the load from copying a broken config.json aside: the first save must
// not write the fresh configuration over it. It copies the file aside first and fails,
// leaving the file as it is, while that cannot be done; with room again the save goes on.
TEST_F(ConfigStore, ASaveNeverReplacesAFileThatWasNotCopiedAside) {
    const std::string data = home_.path("small-disk");
    fs::create_directories(data);
    // Mounting needs privileges that a plain user or a container often lacks, so the test is
    // skipped there rather than failed.
    if (::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=512k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    }
    // Unmounts on every way out, a failed ASSERT included. It is declared before the Core, so it
    // runs after the Core is gone, and before the fixture's temporary home is destroyed.
    // MNT_DETACH lets the unmount succeed even if something in it is still open.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{data};

    // 128 KiB of spaces make the copy too big for the 48 KiB left free below, and the unclosed
    // array makes the file unreadable.
    const std::string broken = "{\"rules\": [" + std::string(128 * 1024, ' ') + "oops";
    write_text_file(data + "/config.json", broken);
    // Room for a fresh configuration, not for a copy of the broken file.
    struct statvfs disk {};
    ASSERT_EQ(::statvfs(data.c_str(), &disk), 0);
    // Free blocks times the fragment size give the bytes still available. The filler takes all but
    // 48 KiB of them: with 380 KiB free it would be 332 KiB long.
    const std::uint64_t room = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
    write_text_file(data + "/filler", std::string(room - 48 * 1024, 'x'));

    CorePtr core = load(data);
    EXPECT_EQ(read_text_file(data + "/config.json"), broken);
    // The edit changes nothing, yet it still goes through the save, and that is the step under
    // test.
    const Status refused = edit_config(*core, [](Config&) {});
    ASSERT_FALSE(refused.ok());
    // The catalogue's sentence, with the system's words in it.
    const std::string sentence = translate_with("config.kept_unreadable", {{"error", "|"}});
    EXPECT_TRUE(refused.error_text().starts_with(sentence.substr(0, sentence.find('|'))))
        << refused.error_text();
    EXPECT_NE(refused.error_text().find(platform::os_error_text(ENOSPC)), std::string::npos)
        << refused.error_text();
    EXPECT_EQ(read_text_file(data + "/config.json"), broken);

    // The same Core goes on without a reload, so it must still know that the file was not copied
    // aside and try again before it writes.
    fs::remove(data + "/filler");
    ASSERT_TRUE(edit_config(*core, [](Config&) {}).ok());
    EXPECT_EQ(read_text_file(data + "/config.json.unreadable"), broken);
    EXPECT_EQ(read_text_file(data + "/config.json"), config_to_json_pretty(core->config));
}

TEST_F(ConfigStore, OversizedFileCountsAsUnreadable) {
    std::string huge = config_text("", "");
    // Trailing spaces are valid JSON, so the size alone makes this file unreadable: it exceeds the
    // limit by the length of the text before them. The copy still has to be complete, and the
    // stored 42 is not salvaged.
    huge.append(kConfigMaxBytes, ' ');
    write_text_file(config_path(), huge);
    CorePtr core = load(home_.data());
    EXPECT_EQ(fs::file_size(copy_path()), huge.size());
    EXPECT_EQ(core->config, default_config(kNow));
}

TEST_F(ConfigStore, AnEditIsSavedWholeOrPutBack) {
    CorePtr core = load(home_.data());
    ASSERT_TRUE(edit_config(*core, [](Config& c) { c.pinned.push_back("/pinned"); }).ok());
    EXPECT_EQ(read_text_file(config_path()), config_to_json_pretty(core->config));
    const Config before = core->config;
    const std::string on_disk = read_text_file(config_path());

    // A refused change is neither kept nor saved, even when it had begun.
    const Status refused = edit_config(*core, [](Config& c) -> Status {
        c.pinned.clear();
        return make_error("no");
    });
    EXPECT_EQ(refused.error_text(), "no");
    EXPECT_EQ(core->config, before);
    EXPECT_EQ(read_text_file(config_path()), on_disk);

    // A folder where config.json belongs: the save fails with the system's words and the
    // configuration in memory stays as config.json holds it.
    fs::remove(config_path());
    // A file cannot be written or renamed over a folder, even an empty one, so the save is bound
    // to fail with an error from the system.
    fs::create_directory(config_path());
    const Status saved = edit_config(*core, [](Config& c) { c.pinned.push_back("/more"); });
    ASSERT_FALSE(saved.ok());
    EXPECT_NE(saved.error().os_code, 0);
    EXPECT_NE(saved.error_text().find("os error"), std::string::npos) << saved.error_text();
    EXPECT_EQ(core->config, before);
}

// The file's identity and last write: a rewrite through a new file changes both.
struct FileStamp {
    // Two stamps differ as soon as one of the fields does. This matters because a file system may
    // give a freed inode number to the next new file, which the time of the last write then gives
    // away.
    ino_t inode = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stamp_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // Widened to 64 bits before multiplying: a present-day time is about 1.7e18 ns, below the
    // limit of about 9.2e18.
    return {st.st_ino, std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// Puts the last write an hour back, so that a rewrite cannot fall within the clock's step.
void age_file(const std::string& path) {
    // The first entry is the access time, the second the last write. A failed ASSERT below leaves
    // only this helper; the calling test runs on.
    const timespec old[2] = {{kNow - 3600, 0}, {kNow - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0) << std::strerror(errno);
}

TEST_F(ConfigStore, AStartLeavesAFileThatHoldsTheSameBytesAlone) {
    (void)load(home_.data());
    age_file(config_path());
    // The stamp has to be taken after the ageing, which itself changes the last write.
    const FileStamp first = stamp_of(config_path());
    CorePtr core = load(home_.data());
    EXPECT_EQ(stamp_of(config_path()), first);

    // The same configuration in other bytes is written back in the usual form.
    const std::string usual = config_to_json_pretty(core->config);
    // The added line feed parses to the same configuration, so only a comparison of bytes, not of
    // parsed values, can notice the difference.
    write_text_file(config_path(), usual + "\n");
    age_file(config_path());
    const FileStamp other = stamp_of(config_path());
    core = load(home_.data());
    EXPECT_NE(stamp_of(config_path()), other);
    EXPECT_EQ(read_text_file(config_path()), usual);

    // A changed configuration is still saved.
    age_file(config_path());
    const FileStamp before_save = stamp_of(config_path());
    ASSERT_TRUE(edit_config(*core, [](Config& c) { c.pinned.push_back("/pinned"); }).ok());
    EXPECT_NE(stamp_of(config_path()), before_save);
    EXPECT_EQ(read_text_file(config_path()), config_to_json_pretty(core->config));
}

// Returns a copy, so it can be used on a temporary configuration. An unknown id fails the test
// without stopping it and yields a default rule.
Rule rule_by_id(const Config& c, const std::string& id) {
    for (const Rule& r : c.rules) {
        if (r.id == id) return r;
    }
    ADD_FAILURE() << "no recipe " << id;
    return Rule{};
}

TEST_F(ConfigStore, OldLayoutsAreRebuilt) {
    // A file without a version is treated just like version 1.
    for (const char* version : {"", R"("version":1,)"}) {
        const std::string rules =
            own_rule("archive-old", true, R"(,"conditions":{"older_than_days":30},"preset":"archive-old")") + "," +
            own_rule("tidy-desktop", true, R"(,"conditions":{"older_than_days":null},"preset":"tidy-desktop")") +
            "," + own_rule("file-by-type", false, R"(,"preset":"file-by-type")") + "," + own_rule("a", true) +
            "," + own_rule("sweep-screenshots", true) + "," + own_rule("b", false) + "," +
            own_rule("a", false) + "," + own_rule("sort-my-folder", false, R"(,"preset":"sort-my-folder")");
        auto old = config_from_json(config_text(version, rules, R"(,"pinned":["/p"],"rating":{"last_undo":9})"));
        ASSERT_TRUE(old.ok()) << old.error_text();
        const Config c = migrate_config(*old);

        EXPECT_EQ(c.version, 3u);
        EXPECT_EQ(c.first_run_ts, 42);
        EXPECT_EQ(c.settings, old->settings);
        EXPECT_EQ(c.pinned, old->pinned);
        EXPECT_EQ(c.rating, old->rating);
        // Ten built-in recipes plus "a" and "b". The old file-by-type leaves no recipe of its own,
        // and stored recipes with a built-in id merge into that one instead of being added.
        ASSERT_EQ(c.rules.size(), 12u);
        const std::vector<Rule> presets = builtin_presets();
        for (std::size_t i = 0; i < presets.size(); ++i) EXPECT_EQ(c.rules[i].id, presets[i].id);
        // Own recipes follow in their old order, a repeated id dropped.
        EXPECT_EQ(c.rules[10].id, "a");
        // The first "a" is on and the second off, so this also shows that the first one wins.
        EXPECT_TRUE(c.rules[10].enabled);
        EXPECT_EQ(c.rules[11].id, "b");

        EXPECT_TRUE(rule_by_id(c, "archive-old").enabled);
        // A stored age of 30 days is kept, while the null stored for tidy-desktop becomes 1.
        EXPECT_EQ(rule_by_id(c, "archive-old").conditions.older_than_days, 30u);
        EXPECT_EQ(rule_by_id(c, "tidy-desktop").conditions.older_than_days, 1u);
        EXPECT_TRUE(rule_by_id(c, "sweep-screenshots").enabled);
        // Only the switch is taken from the stored sweep-screenshots; its move to "/x" gives way
        // to the built-in action. That action is looked up by position, so a new order of the
        // presets affects this line.
        EXPECT_EQ(rule_by_id(c, "sweep-screenshots").action, builtin_presets()[2].action);
        EXPECT_FALSE(rule_by_id(c, "clean-downloads").enabled);
        EXPECT_EQ(rule_by_id(c, "sort-my-folder").name, "Create My Own");
    }
}

TEST_F(ConfigStore, FileByTypeSwitchesCleanDownloadsOn) {
    struct Case {
        bool clean_on;
        std::optional<std::uint64_t> days;
    };
    // If clean-downloads was off, file-by-type turns it on without an age limit, and the stored 7
    // days are dropped. If it was on already, its 7 days stay.
    for (const Case& c : {Case{false, std::nullopt}, Case{true, 7}}) {
        const std::string rules =
            own_rule("file-by-type", true, R"(,"preset":"file-by-type")") + "," +
            own_rule("clean-downloads", c.clean_on, R"(,"conditions":{"older_than_days":7},"preset":"clean-downloads")");
        const Config migrated = migrate_config(*config_from_json(config_text(R"("version":1,)", rules)));
        const Rule clean = rule_by_id(migrated, "clean-downloads");
        EXPECT_TRUE(clean.enabled);
        EXPECT_EQ(clean.conditions.older_than_days, c.days);
        EXPECT_EQ(migrated.rules.size(), 10u);
    }
}

TEST_F(ConfigStore, VersionTwoRenameAndNewerVersions) {
    // The two names differ only in capitals, and only the exact "Sort my folder" is renamed. Both
    // rules share an id and both remain: version 2 gets neither the removal of duplicates nor the
    // built-in recipes that older layouts get.
    const std::string rules = R"({"id":"sort-my-folder","name":"Sort my folder","enabled":true,"action":["move_to",""]},)"
                              R"({"id":"sort-my-folder","name":"Sort My Folder","enabled":false,"action":["move_to",""]},)" +
                              own_rule("mine", false);
    const Config two = migrate_config(*config_from_json(config_text(R"("version":2,)", rules)));
    EXPECT_EQ(two.version, 3u);
    ASSERT_EQ(two.rules.size(), 3u);
    EXPECT_EQ(two.rules[0].name, "Create My Own");
    EXPECT_TRUE(two.rules[0].enabled);
    EXPECT_EQ(two.rules[1].name, "Sort My Folder");

    const std::string newer = config_text(R"("version":9,)", rules, R"(,"unknown":true)");
    write_text_file(config_path(), newer);
    CorePtr core = load(home_.data());
    // A version above the current one is neither migrated nor lowered to 3, so the old name stays.
    // The file is still rewritten in the usual form, which drops the unknown key but keeps the 9.
    EXPECT_EQ(core->config.version, 9u);
    EXPECT_EQ(core->config.rules[0].name, "Sort my folder");
    const std::string written = read_text_file(config_path());
    EXPECT_EQ(written.find("unknown"), std::string::npos);
    EXPECT_EQ(config_from_json(written)->version, 9u);
}

}  // namespace
}  // namespace tidyloom
