// Start at sign-in and the snapshot of desktop settings the main page reads. A plain
// build keeps the user's XDG autostart file; a packaged build asks its startup task on a
// short-lived worker thread. Nothing about it is stored by the program.
#pragma once

#include "platform/app.hpp"
#include "platform/result.hpp"
#include "state/core.hpp"
#include "records/replies.hpp"

namespace tidyloom {

// Switches start at sign-in on or off; the reply is whether it is on now. Refusals: the
// system's sister of "login.refused.windows" with {error} (plain build), of
// "login.locked_off.windows" (packaged, blocked), "login.no_startup_task",
// "login.worker_panicked", or the platform's own text.
Result<bool> set_start_at_login(App& app, bool on);

// The desktop settings, start at sign-in as found now (false when it cannot be found),
// the version, whether the build is packaged and the system's name. Holds the
// configuration lock only to copy the settings, after start at sign-in has been read.
BackgroundStatus background_status(App& app, Core& core);

}  // namespace tidyloom
