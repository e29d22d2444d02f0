#include "commands/rating_commands.hpp"

#include <cstdio>
#include <mutex>

#include "state/logbook.hpp"
#include "i18n/catalogue.hpp"
#include "platform/product.hpp"
#include "state/config_store.hpp"
#include "records/rating.hpp"

namespace tidyloom {

namespace {

void write_stderr_line(const std::string& line) {
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

bool rating_moment(App& app, Core& core, const std::string& window) {
    const std::int64_t now = platform::unix_seconds(clock_of(core).now());
    const std::string_view version = product::version();
    const platform::Packaging& packaging = app.packaging();
    // The cheap conditions first: a plain build, or a record that rules an ask out, never
    // reads the logbook.
    if (!packaging.is_packaged()) return false;
    {
        const platform::MutexLock lock(core.config_mutex);
        if (!rating_record_allows_ask(core.config.rating, now, version)) return false;
    }
    // The logbook is read without a lock, as every reader does; the record is asked again
    // before the ask is noted, so that of two calls close together only one asks.
    if (!rating_activity_enough(core.logbook.entries(), now)) return false;
    bool allowed = false;
    const Status saved = edit_config(core, [&](Config& c) -> Status {
        allowed = rating_record_allows_ask(c.rating, now, version);
        if (!allowed) return make_error("no ask due");  // nothing to save
        record_rating_ask(c.rating, now, version);
        return Status::success();
    });
    if (!allowed) return false;
    if (!saved) {
        write_stderr_line("tidyloom: could not record the rating ask: " + saved.error_text());
        return false;
    }
    Status requested = packaging.request_store_rating(window, [](const Error& error) {
        write_stderr_line("tidyloom: the rating dialog did not finish: " + error.text);
    });
    if (!requested) {
        write_stderr_line("tidyloom: the rating request failed: " + requested.error_text());
    }
    return true;
}

Status open_review_page(App& app) {
    const platform::Packaging& packaging = app.packaging();
    std::optional<std::string> link;
    if (packaging.is_packaged()) link = packaging.review_link();
    if (!link) return refusal("rating.no_store_page");
    return app.open_url(*link);
}

}  // namespace tidyloom
