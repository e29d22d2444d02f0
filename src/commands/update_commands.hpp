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

// The newer release's version and notes, or none. A build without a release key installs
// no updates, so it asks no server and says only that. A failure is told in the user's
// language: a sentence for its kind, then the system's words on a second line.
Result<UpdateCheck> update_check(const update::Settings& settings);

// Checks again, downloads and verifies the release, installs it through the system's
// package service and waits for it; once installed, the program restarts as its autostart
// entry starts it. A failure at any step, the service's refusal or cancellation included,
// leaves the program running as before and is told as update_check tells its failures.
// While one install runs, a second is refused at once, and after an update has been
// installed every later one is.
Status update_install(App& app, Core& core, const update::Settings& settings);

}  // namespace tidyloom
