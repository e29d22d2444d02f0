// The store rating: a packaged build asks at most once a version and three times a year,
// and only after the user let it work for a while without undoing. A plain build never
// asks and has no review page.
#pragma once

#include <string>

#include "platform/app.hpp"
#include "platform/result.hpp"
#include "state/core.hpp"

namespace tidyloom {

// Decides from the rating record, then from the logbook, whether to ask now; when it does,
// records and saves the ask and starts the store's dialog over `window`. True when an ask
// was made. Failures go to standard error as "tidyloom: ..." lines, never to the page.
// It may read the whole logbook, so it runs on a worker thread, never the main thread.
bool rating_moment(App& app, Core& core, const std::string& window);

// Opens the store's review page of a packaged build; "rating.no_store_page" otherwise.
Status open_review_page(App& app);

}  // namespace tidyloom
