/*
 * Loads a state and applies the caller's first change through the same configure that tests call
 * later, so both kinds of change go through edit_config.
 */
#include "support/test_core.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "platform/folders.hpp"
#include "state/config_store.hpp"

namespace tidyloom::testing {

CorePtr make_test_core(const std::string& data_folder, std::shared_ptr<const platform::Clock> clock,
                       const std::function<void(Config&)>& configure_first) {
    CorePtr core = load_state(platform::known_folders(), data_folder, std::move(clock));
    if (configure_first) configure(*core, configure_first);
    return core;
}

void configure(Core& core, const std::function<void(Config&)>& change) {
    const Status saved = edit_config(core, change);
    // An EXPECT records the failure but lets the test run on, so make_test_core still returns its
    // core.
    EXPECT_TRUE(saved.ok()) << saved.error_text();
}

}  // namespace tidyloom::testing
