// A shared state for a test, built the way the program builds it: loaded from a data folder
// of the test's own, its configuration changed only through edit_config.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/clock.hpp"
#include "records/config.hpp"
#include "state/core.hpp"

namespace tidyloom::testing {

// load_state over `data_folder` (config.json is written there) with the known folders a
// TempHome points into the test's folder and `clock` (empty: the real one), then
// `configure` made to the loaded configuration and saved. The load sets the catalogue's
// language choice from the configuration: set a test's language after it.
CorePtr make_test_core(const std::string& data_folder,
                       std::shared_ptr<const platform::Clock> clock = nullptr,
                       const std::function<void(Config&)>& configure = {});

// Changes the configuration of a test's state and saves it through edit_config; the test
// fails when the save does.
void configure(Core& core, const std::function<void(Config&)>& change);

}  // namespace tidyloom::testing
