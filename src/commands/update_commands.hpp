// The update check and install the Settings tab asks for. Both run on worker threads and
// take no configuration lock; nothing about updates is stored between calls.
#pragma once

#include <optional>

#include "platform/app.hpp"
#include "platform/result.hpp"
#include "state/core.hpp"
#include "records/replies.hpp"
#include "update/updater.hpp"

namespace tidyloom {

// The newer release's version and notes, or none.
Result<std::optional<UpdateInfo>> update_check(const update::Settings& settings);

// Checks again, downloads and verifies the release, and hands its installer to the
// desktop; once the installer has started the program ends with exit code 0. Any failure
// before that leaves everything as it was. While one install runs, a second is refused at
// once, and after an installer has started every later one is.
Status update_install(App& app, Core& core, const update::Settings& settings);

}  // namespace tidyloom
