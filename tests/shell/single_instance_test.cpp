/*
 * Exercises the lock that keeps one instance per folder and id, and the socket through which a
 * later start asks the running one to show itself. The tests play both sides in one process:
 * answer_one serves the lock's socket on another thread while the test thread connects as the
 * client. The other cases cover malformed requests, a socket file with no listener, and the checks
 * on the folder's permissions.
 */
#include "shell/single_instance.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <future>

#include "support/patience.hpp"
#include "support/temp_home.hpp"

namespace tidyloom::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kId = "com.quenmoor.tidyloom";

// Waits for a connection on the lock's socket and answers it.
std::future<bool> answer_one(InstanceLock& lock) {
    // The client call blocks the test thread, so the answer needs a thread of its own. It holds
    // the lock by reference: the lock must outlive the future.
    return std::async(std::launch::async, [&lock] {
        pollfd p{lock.listen_fd(), POLLIN, 0};
        const auto patience = std::chrono::milliseconds(testing::kPatience);
        // A timeout gives 0 and an error -1; both return false, so a client that never connects
        // fails the test instead of hanging it.
        if (poll(&p, 1, static_cast<int>(patience.count())) != 1) return false;
        return lock.accept_show_request();
    });
}

TEST(SingleInstance, FirstHoldsTheLockAndASecondHandsOverToIt) {
    testing::TempHome home;
    auto first = InstanceLock::claim(home.root(), kId);
    ASSERT_TRUE(first.ok()) << first.error_text();
    ASSERT_TRUE(first.value());
    struct stat st{};
    ASSERT_EQ(stat(first.value()->socket_path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A lock already held is no error: the result is ok, but its value is empty.
    auto second = InstanceLock::claim(home.root(), kId);
    ASSERT_TRUE(second.ok());
    EXPECT_FALSE(second.value()) << "the lock is held";

    auto answered = answer_one(*first.value());
    EXPECT_TRUE(ask_running_instance_to_show(instance_socket_path(home.root(), kId), 40, 25ms));
    EXPECT_TRUE(answered.get());
}

TEST(SingleInstance, AnythingButShowIsNotARequest) {
    testing::TempHome home;
    auto first = InstanceLock::claim(home.root(), kId);
    ASSERT_TRUE(first.ok() && first.value());
    // A request must match whole: a missing newline, no bytes at all or a second line is refused
    // just as another word is.
    for (const std::string sent : {"hide\n", "show", "", "show\nshow\n"}) {
        auto answered = answer_one(*first.value());
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = first.value()->socket_path();
        // The extra byte copies the terminating null; the path must fit in sun_path with it.
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(send(fd, sent.data(), sent.size(), 0), static_cast<ssize_t>(sent.size()));
        // Ends the stream while the socket stays open, so the reader sees that nothing follows
        // "show" or the empty message.
        shutdown(fd, SHUT_WR);
        EXPECT_FALSE(answered.get()) << sent;
        close(fd);
    }
}

TEST(SingleInstance, ALeftOverSocketIsReplacedAndNoOneListeningGivesUpInTime) {
    testing::TempHome home;
    const std::string path = instance_socket_path(home.root(), kId);
    {
        // A killed instance leaves its socket file behind, with nobody listening.
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Closing a bound socket does not remove its file, which is what leaves the stale path for
        // the rest of the test.
        close(fd);
    }
    // 40 tries 25 ms apart: it keeps trying for about a second, then gives up.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(ask_running_instance_to_show(path, 40, 25ms));
    // The 39 gaps between 40 tries make 975 ms; the bound sits a little below that.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 900ms);

    auto first = InstanceLock::claim(home.root(), kId);
    ASSERT_TRUE(first.ok()) << first.error_text();
    ASSERT_TRUE(first.value());
    auto answered = answer_one(*first.value());
    EXPECT_TRUE(ask_running_instance_to_show(path, 40, 25ms));
    EXPECT_TRUE(answered.get());
}

TEST(SingleInstance, RuntimeFolderMustBePrivate) {
    testing::TempHome home;
    const std::string folder = home.path("run");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    EXPECT_TRUE(check_private_folder(folder).ok());
    chmod(folder.c_str(), 0755);
    EXPECT_FALSE(check_private_folder(folder).ok());
    const std::string link = home.path("run-link");
    fs::create_directory_symlink(folder, link);
    // Private again, so the link itself is the only thing left to refuse.
    chmod(folder.c_str(), 0700);
    EXPECT_FALSE(check_private_folder(link).ok());
    EXPECT_FALSE(check_private_folder(home.path("missing")).ok());

    home.set_env("XDG_RUNTIME_DIR", folder);
    auto chosen = runtime_folder();
    ASSERT_TRUE(chosen.ok());
    EXPECT_EQ(chosen.value(), folder);
}

}  // namespace
}  // namespace tidyloom::shell
