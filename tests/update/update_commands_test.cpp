#include <gtest/gtest.h>
#include <zip.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "command_fixture.hpp"
#include "commands/reply_json.hpp"
#include "commands/update_commands.hpp"
#include "release_fixture.hpp"

namespace tidyloom::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kManifestPath = "/updates/linux-x86_64/latest.json";

// A Debian package as far as its magic goes.
std::string deb_bytes(const std::string& payload) { return std::string("!<arch>\ndebian-binary   ") + payload; }

std::string make_zip(const std::string& path,
                     const std::vector<std::pair<std::string, std::string>>& entries) {
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(z, nullptr);
    for (const auto& [name, bytes] : entries) {
        zip_source_t* source = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        EXPECT_GE(zip_file_add(z, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0) << name;
    }
    EXPECT_EQ(zip_close(z), 0);
    return read_text_file(path);
}

// One server and two key pairs for the whole suite: each takes a second to make.
struct Release {
    std::string folder;
    std::unique_ptr<ReleaseServer> server;
    std::unique_ptr<MinisignKey> key;
    std::unique_ptr<MinisignKey> other_key;
};
Release* release = nullptr;

class UpdateCommandsTest : public CommandTest {
protected:
    static void SetUpTestSuite() {
        release = new Release;
        release->folder = (fs::temp_directory_path() / "tidyloom-release-XXXXXX").string();
        ASSERT_NE(mkdtemp(release->folder.data()), nullptr);
        release->server = std::make_unique<ReleaseServer>(release->folder);
        release->key = std::make_unique<MinisignKey>(release->folder, "release");
        release->other_key = std::make_unique<MinisignKey>(release->folder, "other");
    }
    static void TearDownTestSuite() {
        release->server.reset();
        fs::remove_all(release->folder);
        delete release;
        release = nullptr;
    }

    UpdateCommandsTest() {
        server().clear_routes();
        fs::create_directories(temp_parent());
        settings_ = update::program_settings();
        settings_.endpoint = server().url("/updates/{{target}}-{{arch}}/latest.json");
        settings_.public_key = release->key->public_key_base64();
        settings_.ca_file = server().ca_file();
        settings_.temp_parent = temp_parent();
        settings_.download_limits.max_bytes = 1 << 20;
        settings_.download_limits.stall = 1s;
        settings_.download_limits.total = 3s;
    }

    static ReleaseServer& server() { return *release->server; }
    std::string temp_parent() const { return home_.root() + "/tmp"; }

    // Publishes `bytes` as the download of `version` at `path`, signed as asked.
    void publish(const std::string& version, const std::string& bytes,
                 const std::string& trusted_comment = "", bool legacy = false,
                 const MinisignKey* key = nullptr, const std::string& path = "/tidyloom.deb") {
        const std::string file = release->folder + "/package";
        write_text_file(file, bytes);
        const std::string comment =
            trusted_comment.empty() ? "timestamp:1765000000\tfile:tidyloom.deb\tversion:" + version
                                    : trusted_comment;
        const std::string signature = (key ? key : release->key.get())->sign(file, comment, legacy);
        server().route(path, R"({"file":"package"})");
        server().route(kManifestPath, R"({"body":)" +
                                          json_text(R"({"version":")" + version +
                                                    R"(","notes":"Faster filing","pub_date":"2026-12-01T10:00:00Z","platforms":{"linux-x86_64-deb":{"url":")" +
                                                    server().url(path) + R"(","signature":")" +
                                                    signature + R"("}}})") +
                                          "}");
    }

    static std::string json_text(const std::string& s) {
        std::string out = "\"";
        for (const char c : s) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out + "\"";
    }

    void manifest(const std::string& body, int status = 200) {
        server().route(kManifestPath,
                       R"({"status":)" + std::to_string(status) + R"(,"body":)" + json_text(body) + "}");
    }

    std::string install_error() {
        Status s = update_install(app_, *core_, settings_);
        return s ? "" : s.error_text();
    }

    // Nothing of ours stays in the temporary folder after a failure, and nothing started.
    void expect_nothing_left() {
        EXPECT_TRUE(fs::is_empty(temp_parent())) << "temporary files left behind";
        EXPECT_EQ(app_.launched().size(), launched_before_);
        EXPECT_EQ(app_.exits().size(), launched_before_);
        EXPECT_FALSE(core_->update.install_busy);
    }

    // After a started installer: the next case starts afresh.
    void forget_install() {
        fs::remove_all(temp_parent());
        fs::create_directories(temp_parent());
        launched_before_ = app_.launched().size();
        core_->update.install_busy = false;
    }

    std::size_t launched_before_ = 0;

    update::Settings settings_;
};

TEST_F(UpdateCommandsTest, CheckAnswers) {
    manifest("", 204);
    Result<std::optional<UpdateInfo>> none = update_check(settings_);
    ASSERT_TRUE(none.ok()) << none.error_text();
    EXPECT_FALSE(none->has_value());
    EXPECT_EQ(install_error(), "no update");

    manifest("{}", 500);
    EXPECT_EQ(update_check(settings_).error_text(), "Could not fetch a valid release JSON from the remote");
    EXPECT_EQ(install_error(), "Could not fetch a valid release JSON from the remote");

    const std::string entry = R"("platforms":{"linux-x86_64-deb":{"url":"https://127.0.0.1:1/x","signature":"s"}})";
    const struct {
        const char* version;
        bool newer;
    } versions[] = {
        {"1.0.13", true},       {"1.0.12", false},  {"1.0.11", false},  {"0.9.99", false},
        {"1.0.12-rc.1", false}, {"1.0.12+1", true}, {"1.1.0-beta", true},
    };
    for (const auto& c : versions) {
        manifest(R"({"version":")" + std::string(c.version) + R"(","notes":"Faster filing",)" + entry + "}");
        Result<std::optional<UpdateInfo>> info = update_check(settings_);
        ASSERT_TRUE(info.ok()) << c.version << ": " << info.error_text();
        ASSERT_EQ(info->has_value(), c.newer) << c.version;
        if (c.newer) {
            EXPECT_EQ(reply_json(**info),
                      R"({"version":")" + std::string(c.version) + R"(","notes":"Faster filing"})");
        } else {
            EXPECT_EQ(install_error(), "no update") << c.version;
        }
    }

    manifest(R"({"version":"1.0.13",)" + entry + "}");
    Result<std::optional<UpdateInfo>> no_notes = update_check(settings_);
    ASSERT_TRUE(no_notes.ok());
    EXPECT_EQ(reply_json(**no_notes), R"({"version":"1.0.13","notes":null})");

    manifest(R"({"version":"1.0.13","pub_date":"yesterday",)" + entry + "}");
    EXPECT_EQ(update_check(settings_).error_text().rfind("invalid value for `pub_date`: ", 0), 0u);

    manifest(R"({"version":"1.0.13","platforms":{"linux-aarch64":{"url":"u","signature":"s"}}})");
    EXPECT_EQ(update_check(settings_).error_text(),
              R"(None of the fallback platforms `["linux-x86_64-deb", "linux-x86_64"]` were found )"
              R"(in the response `platforms` object)");
    expect_nothing_left();
}

TEST_F(UpdateCommandsTest, AnHttpEndpointIsRefused) {
    publish("1.0.13", deb_bytes("x"));
    settings_.endpoint = "http://127.0.0.1:1/updates/{{target}}-{{arch}}/latest.json";
    const std::string refusal = "The configured updater endpoint must use a secure protocol like `https`.";
    EXPECT_EQ(update_check(settings_).error_text(), refusal);
    EXPECT_EQ(install_error(), refusal);
    expect_nothing_left();
}

TEST_F(UpdateCommandsTest, AnUntrustedServerIsRefused) {
    publish("1.0.13", deb_bytes("x"));
    settings_.ca_file.clear();  // the system's CAs do not know the test CA
    EXPECT_EQ(update_check(settings_).error_text().rfind("error sending request for url (https://127.0.0.1:", 0), 0u);
}

TEST_F(UpdateCommandsTest, SignaturesDecideWhetherTheInstallerStarts) {
    const std::string package = deb_bytes(std::string(300'000, 'p'));
    const struct {
        const char* name;
        std::string comment;
        bool legacy;
        bool other_key;
        bool flip;
        const char* error;  // none: installs
    } cases[] = {
        {"pre-hashed", "", false, false, false, nullptr},
        {"legacy", "", true, false, false, nullptr},
        {"no version in the comment", "timestamp:1765000000\tfile:tidyloom.deb", false, false, false, nullptr},
        {"flipped byte", "", false, false, true, "The signature verification failed"},
        {"flipped byte, legacy", "", true, false, true, "The signature verification failed"},
        {"another key", "", false, true, false,
         "The signature was created with a different key than the one provided"},
        {"another version", "timestamp:1765000000\tversion:1.0.14", false, false, false,
         "The update was signed for version 1.0.14 but the update endpoint announced version "
         "1.0.13. The endpoint response may have been tampered with to force installing a "
         "different release."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publish("1.0.13", package, c.comment, c.legacy,
                c.other_key ? release->other_key.get() : nullptr);
        if (c.flip) {
            std::string altered = package;
            altered[1000] ^= 1;
            write_text_file(release->folder + "/package", altered);
        }
        if (c.error != nullptr) {
            EXPECT_EQ(install_error(), c.error);
            expect_nothing_left();
            continue;
        }
        EXPECT_EQ(install_error(), "");
        ASSERT_EQ(app_.launched().size(), launched_before_ + 1);
        const std::string installer = app_.launched().back();
        EXPECT_EQ(fs::path(installer).filename(), "tidyloom_1.0.13_amd64.deb");
        EXPECT_EQ(fs::path(installer).parent_path().parent_path(), temp_parent());
        EXPECT_EQ(fs::status(fs::path(installer).parent_path()).permissions(), fs::perms::owner_all);
        EXPECT_EQ(read_text_file(installer), package);
        EXPECT_EQ(app_.exits(), std::vector<int>(launched_before_ + 1, 0));
        // Installed: nothing else may start an installer.
        EXPECT_EQ(install_error(), "an update is already being installed");
        forget_install();
    }
}

TEST_F(UpdateCommandsTest, BadDownloadsAreRefused) {
    const std::string big = deb_bytes(std::string(2 << 20, 'b'));
    const struct {
        const char* name;
        std::string route;  // of the download
        std::string bytes;  // published and signed
        std::string error;  // the start of the error
    } cases[] = {
        {"404", R"({"status":404,"body":"gone"})", deb_bytes("x"),
         "`Download request failed with status: 404 Not Found`"},
        {"redirect to http", R"({"status":302,"location":"http://127.0.0.1:1/tidyloom.deb"})",
         deb_bytes("x"), "error sending request for url (https://127.0.0.1:"},
        {"oversized", R"({"file":"package"})", big, "error sending request for url ("},
        {"oversized without a length", R"({"file":"package","no_length":true})", big,
         "error sending request for url ("},
        {"stalled", R"({"file":"package","stall":true})", deb_bytes(std::string(1000, 's')),
         "error sending request for url ("},
        {"not a package", R"({"file":"package"})", "#!/bin/sh\nrm -rf ~\n", "invalid updater binary format"},
        {"one byte", R"({"file":"package"})", "!", "invalid updater binary format"},
        {"empty", R"({"file":"package"})", "", "invalid updater binary format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publish("1.0.13", c.bytes);
        server().route("/tidyloom.deb", c.route);
        const auto started = std::chrono::steady_clock::now();
        const std::string error = install_error();
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        expect_nothing_left();
    }
    // A redirect that stays on https is followed.
    publish("1.0.13", deb_bytes("moved"), "", false, nullptr, "/moved.deb");
    server().route("/tidyloom.deb", R"({"status":302,"location":")" + server().url("/moved.deb") + R"("})");
    publish("1.0.13", deb_bytes("moved"), "", false, nullptr, "/moved.deb");
    EXPECT_EQ(install_error(), "");
    EXPECT_EQ(app_.launched().size(), 1u);
}

TEST_F(UpdateCommandsTest, ZipArchivesHoldingAPackage) {
    const std::string package = deb_bytes("zipped");
    const std::string zips = release->folder;
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> entries;
        const char* error;  // none: installs the package
    } cases[] = {
        {"package in a folder", {{"README", "r"}, {"dist/tidyloom_1.0.13_amd64.deb", package}}, nullptr},
        {"parent folder", {{"../tidyloom.deb", package}}, "the archive holds an entry outside its folder: ../tidyloom.deb"},
        {"hidden parent", {{"dist/../../x/tidyloom.deb", package}}, "the archive holds an entry outside its folder: "},
        {"absolute", {{"/tmp/tidyloom.deb", package}}, "the archive holds an entry outside its folder: /tmp/tidyloom.deb"},
        {"no package", {{"tidyloom.exe", "MZ"}}, "binary for the current target not found in the archive"},
        {"not a package inside", {{"tidyloom.deb", "#!/bin/sh\n"}}, "invalid updater binary format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = make_zip(zips + "/release.zip", c.entries);
        publish("1.0.13", bytes);
        const std::string error = install_error();
        if (c.error != nullptr) {
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
            expect_nothing_left();
            EXPECT_FALSE(fs::exists(home_.root() + "/tidyloom.deb"));
            EXPECT_FALSE(fs::exists("/tmp/tidyloom.deb"));
            continue;
        }
        EXPECT_EQ(error, "");
        ASSERT_EQ(app_.launched().size(), launched_before_ + 1);
        EXPECT_EQ(read_text_file(app_.launched().back()), package);
        // Only the package is left in the private folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(app_.launched().back()).parent_path()),
                                fs::directory_iterator()),
                  1);
        forget_install();
    }
}

TEST_F(UpdateCommandsTest, TwoInstallsAtOnce) {
    publish("1.0.13", deb_bytes("once"));
    server().route("/tidyloom.deb", R"({"file":"package","delay":1.0})");
    settings_.download_limits.stall = 10s;
    auto first = std::async(std::launch::async, [&] { return install_error(); });
    while (!core_->update.install_busy) std::this_thread::sleep_for(5ms);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(install_error(), "an update is already being installed");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
    EXPECT_EQ(first.get(), "");
    EXPECT_EQ(app_.launched().size(), 1u);
    EXPECT_EQ(app_.exits(), std::vector<int>{0});
}

TEST_F(UpdateCommandsTest, AFailedLaunchKeepsTheProgramRunning) {
    publish("1.0.13", deb_bytes("no handler"));
    app_.launch_answer = make_error("no application is associated with the installer");
    EXPECT_EQ(install_error(), "no application is associated with the installer");
    EXPECT_EQ(app_.launched().size(), 1u);
    EXPECT_TRUE(app_.exits().empty());
    EXPECT_FALSE(core_->update.install_busy);
    EXPECT_TRUE(fs::is_empty(temp_parent()));
    // It may simply be tried again.
    app_.launch_answer = Status::success();
    EXPECT_EQ(install_error(), "");
    EXPECT_EQ(app_.exits(), std::vector<int>{0});
}

TEST_F(UpdateCommandsTest, ABuildWithoutAKeyInstallsNothing) {
    publish("1.0.13", deb_bytes("x"));
    settings_.public_key.clear();
    EXPECT_EQ(install_error(), "this build carries no updater public key, so no update can be verified");
    expect_nothing_left();
}

}  // namespace
}  // namespace tidyloom::testing
