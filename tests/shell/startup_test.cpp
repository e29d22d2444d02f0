#include "shell/startup.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "support/no_room_for_threads.hpp"

namespace tidyloom::shell {
namespace {

// The program cannot work without its start-up pass, watcher and rescan: when their
// threads cannot start, it ends with the start error's exit code.
TEST(StartupTest, BackgroundThreadsThatCannotStartEndTheProgram) {
    const CorePtr core = std::make_shared<Core>();
    const int code = testing::exit_code_without_room_for_threads([&core] {
        start_background_threads(core);
        return 0;
    });
    EXPECT_EQ(code, 101);
}

}  // namespace
}  // namespace tidyloom::shell
