#include "engine/pass.hpp"

#include <utility>

#include "engine/cross_drive_move.hpp"
#include "records/json_write.hpp"
#include "records/replies_json.hpp"
#include "records/undo_entry_json.hpp"

namespace tidyloom {

Pass::~Pass() = default;

void Pass::recover_moves_cut_short(Core& core) { recover_interrupted_moves(core); }

void Pass::start() {
    if (context_.dry_run) return;
    log_.emplace(context_.core);
    context_.on_entry = [this](UndoEntry& entry, std::string_view record) {
        if (run_.empty()) run_ = entry.id;
        entry.run = run_;
        log_->add(entry, record);
    };
    context_.before_wait = [this] { log_->write_now(); };
    context_.may_move = [this](std::size_t line_bytes) { return log_->make_room(line_bytes); };
}

void Pass::write_entries_to(std::string& text) {
    context_.keep_entries = false;
    // An entry names the file twice, with a folder at least as long as the listed one
    // around it: the text is never moved while it grows. Room that stays unused costs no
    // memory.
    context_.on_listing = [&text](const std::string& folder, std::size_t names) {
        constexpr std::size_t kPerEntry = 320;
        text.reserve(text.size() + names * (kPerEntry + 3 * folder.size()));
    };
    if (log_) {
        log_->also_write_entries_to(text);
        return;
    }
    context_.on_entry = [&text](const UndoEntry& entry, std::string_view) {
        start_run_report_entry(text);
        json::Writer w(json::Style::compact, std::move(text));
        undo_entry_to_json(entry, w);
        text = w.take();
    };
}

RunReport Pass::scan(const Rule& rule) {
    if (refused()) return {};
    run_.clear();
    return run_rule_scan(rule, context_);
}

Status Pass::finish() {
    if (!log_) return {};
    return log_->finish();
}

}  // namespace tidyloom
