#include "shell/startup.hpp"

#include <gtest/gtest.h>

#include "support/fresh_process.hpp"
#include "support/no_room_for_threads.hpp"
#include "support/temp_home.hpp"
#include "support/test_core.hpp"

namespace tidyloom::shell {
namespace {

// The program cannot work without its start-up pass, watcher and rescan: when their
// threads cannot start, it ends with the start error's exit code.
TEST(StartupTest, BackgroundThreadsThatCannotStartEndTheProgram) {
    if (testing::ran_in_fresh_process()) return;
    const testing::TempHome home;
    const CorePtr core = testing::make_test_core(home.data());
    const int code = testing::exit_code_without_room_for_threads([&core] {
        start_background_threads(core);
        return 0;
    });
    EXPECT_EQ(code, 101);
}

}  // namespace
}  // namespace tidyloom::shell
