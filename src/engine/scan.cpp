#include "engine/scan.hpp"

#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

#include "engine/categories.hpp"
#include "engine/entry_identity.hpp"
#include "engine/junk.hpp"
#include "engine/matching.hpp"
#include "engine/move_gate.hpp"
#include "engine/mover.hpp"
#include "engine/pass_memory.hpp"
#include "engine/places.hpp"
#include "engine/rename_pattern.hpp"
#include "engine/skips.hpp"
#include "engine/unicode.hpp"
#include "platform/checkpoint.hpp"
#include "platform/fs.hpp"

namespace tidyloom {

namespace {

using platform::TimePoint;

std::int64_t whole_seconds_since_1970(TimePoint t) {
    const std::int64_t seconds = platform::unix_seconds(t);
    return seconds < 0 ? 0 : seconds;
}

// last_write + seconds, held at the end of the clock's range instead of overflowing.
TimePoint saturating_add(TimePoint last_write, std::uint64_t seconds) {
    using Rep = TimePoint::rep;
    using Period = TimePoint::period;
    static_assert(Period::num == 1);
    constexpr auto kMax = std::numeric_limits<Rep>::max();
    constexpr auto kTicksPerSecond = static_cast<std::uint64_t>(Period::den);
    const Rep base = last_write.time_since_epoch().count();
    if (seconds > static_cast<std::uint64_t>(kMax) / kTicksPerSecond) return TimePoint::max();
    const auto ticks = static_cast<Rep>(seconds * kTicksPerSecond);
    if (base > kMax - ticks) return TimePoint::max();
    return TimePoint(TimePoint::duration(base + ticks));
}

// True while the file is younger than `settle_seconds`. A last write ahead of now by up
// to `settle_seconds` is still being written (a share or card whose clock runs ahead): it
// waits until its last write plus `settle_seconds`. One further ahead has a wrong clock,
// not a writer, and counts as settled, so no file is held for ever.
bool still_settling(TimePoint last_write, TimePoint now, std::uint64_t settle_seconds) {
    if (settle_seconds == 0) return false;
    constexpr auto kTicksPerSecond = static_cast<std::uint64_t>(TimePoint::period::den);
    const auto write_ticks = static_cast<std::uint64_t>(last_write.time_since_epoch().count());
    const auto now_ticks = static_cast<std::uint64_t>(now.time_since_epoch().count());
    if (last_write > now) {
        const std::uint64_t ahead = write_ticks - now_ticks;
        const std::uint64_t whole_seconds = ahead / kTicksPerSecond;
        return whole_seconds < settle_seconds ||
               (whole_seconds == settle_seconds && ahead % kTicksPerSecond == 0);
    }
    const std::uint64_t age = (now_ticks - write_ticks) / kTicksPerSecond;
    return age < settle_seconds;
}

std::string label_or_path(const platform::KnownFolders& known, const std::string& folder) {
    if (auto label = place_label(known, folder)) return std::move(*label);
    return to_valid_utf8(folder);
}

bool is_full_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

// What one scan shares between its files.
class Scan {
public:
    Scan(const Rule& rule, const ScanContext& context)
        : rule_(rule),
          context_(context),
          known_(context.core.known),
          today_(today_local(clock_of(context.core))),
          ts_(whole_seconds_since_1970(context.now)),
          folder_lang_(rule.folder_lang.value_or("en")),
          collect_(rule.preset && *rule.preset == "collect-money") {
        if (!context.dry_run) gate_.emplace(context.core, rule, context.recipes_revision);
        copy_starting_ = [this] {
            if (gate_) gate_->open();  // the move has begun
            if (context_.before_wait) context_.before_wait();
        };
    }
    Scan(const Scan&) = delete;
    Scan& operator=(const Scan&) = delete;

    RunReport run() {
        if (!rule_is_complete(rule_)) return {};
        for (const std::string& entry : rule_.watches) {
            if (stopped_) break;
            if (is_blank(entry)) continue;
            scan_folder(expand_place_tokens(known_, entry));
        }
        return std::move(report_);
    }

private:
    // A move destination for one category, worked out once per watched folder.
    struct Destination {
        std::string folder;
        bool is_own_folder = false;
        std::optional<platform::FileInfo> info;  // when it is an existing folder
        bool usable = false;  // a full path in valid UTF-8
        // The folder of the drive it belongs on, while that drive is not there.
        std::optional<std::string> missing_drive;
    };

    void scan_folder(const std::string& folder) {
        const Result<platform::FileInfo> folder_info = platform::file_info(folder, true);
        // A relative folder would be found from wherever the program was started.
        if (!is_full_path(folder) || !folder_info ||
            folder_info->kind != platform::EntryKind::folder) {
            add_missing(label_or_path(known_, folder));
            return;
        }
        // No path below it could be logged faithfully, so no file here could be put back.
        if (!is_valid_utf8(folder)) return;
        Result<std::vector<platform::DirEntry>> listing = platform::list_folder(folder);
        if (!listing) {
            SkipRecord record = new_skip_record(label_or_path(known_, folder), rule_.name,
                                                SkipReason::folder_unreadable);
            record.detail = listing.error_text();
            report_.skipped.push_back(std::move(record));
            return;
        }
        // Every name of the listing was looked at before this reading.
        listed_at_ = clock_of(context_.core).now();
        folder_ = &folder;
        folder_info_ = *folder_info;
        destinations_.fill(std::nullopt);
        // Room for every file here: the entries, and the notes of filed files, are never
        // moved while they grow.
        if (context_.keep_entries) report_.entries.reserve(report_.entries.size() + listing->size());
        if (context_.on_listing) context_.on_listing(folder, listing->size());
        if (context_.memory != nullptr && !context_.dry_run) {
            context_.memory->filed.reserve(context_.memory->filed.size() + listing->size());
        }
        for (const platform::DirEntry& entry : *listing) {
            if (stopped_) break;
            scan_entry(entry);
        }
        folder_ = nullptr;
    }

    void add_missing(std::string text) {
        for (const std::string& known : report_.missing) {
            if (known == text) return;
        }
        report_.missing.push_back(std::move(text));
    }

    // Whether a target folder can be used; one that cannot leaves the file alone, with a
    // record when it is not a full path.
    bool usable_target_folder(const std::string& folder, const std::string& name) {
        if (!is_full_path(folder)) {
            const std::string text = to_valid_utf8(folder);
            add_missing(text);
            SkipRecord record = new_skip_record(name, rule_.name, SkipReason::destination_unwritable);
            record.detail = "not a full path: " + text;
            report_.skipped.push_back(std::move(record));
            return false;
        }
        return is_valid_utf8(folder);
    }

    void scan_entry(const platform::DirEntry& listed) {
        if (listed.info.kind != platform::EntryKind::regular) return;
        const std::string& name = listed.name;
        if (!is_valid_utf8(name)) return;
        std::string path = platform::join_path(*folder_, name);

        if (junk_reason(rule_, name)) return;
        if (!context_.pinned.empty() && context_.pinned.contains(to_lower_full(path))) return;

        // The file's age counts to a clock read after its look. A look the scan has waited
        // since (a PDF read, a copy) may miss a write that came meanwhile: look again.
        const platform::Clock& clock = clock_of(context_.core);
        TimePoint now = clock.now();
        platform::DirEntry relooked;
        if (now < listed_at_ || now - listed_at_ > kFreshLook) {
            Result<platform::FileInfo> again = platform::file_info(path, false);
            if (!again || again->kind != platform::EntryKind::regular) return;
            relooked.name = name;
            relooked.info = *again;
            now = clock.now();
        }
        const platform::DirEntry& entry = relooked.name.empty() ? listed : relooked;
        const platform::FileInfo& info = entry.info;
        const Verdict verdict = rule_matches_file(rule_, path, info.last_write, now);
        if (verdict == Verdict::no_match) return;
        if (is_online_only(info)) {
            report_.skipped.push_back(new_skip_record(name, rule_.name, SkipReason::cloud_only));
            return;
        }
        if (still_settling(info.last_write, now, context_.settle_seconds)) {
            const TimePoint ready = saturating_add(info.last_write, context_.settle_seconds);
            if (!report_.settle_deadline || ready < *report_.settle_deadline) {
                report_.settle_deadline = ready;
            }
            return;
        }

        std::string why;
        if (verdict == Verdict::pdf_text_decides) {
            const PdfCheck check = pdf_check(path, info);
            if (check.outcome == PdfCheck::Outcome::no_match) return;
            if (check.outcome == PdfCheck::Outcome::failed) {
                // A real pass leaves an unreadable PDF alone quietly; the preview says why.
                if (context_.dry_run) {
                    report_.skipped.push_back(new_skip_record(name, rule_.name, check.reason));
                }
                return;
            }
            why = check.word;
        }

        std::visit([&](const auto& action) { act(action, entry, path, why); }, rule_.action);
    }

    PdfCheck pdf_check(const std::string& path, const platform::FileInfo& info) const {
        const std::vector<std::string>& words = rule_.conditions.pdf_words;
        auto read = [&] {
            if (context_.before_wait) context_.before_wait();
            return context_.pdf_text ? pdf_words_check(path, words, collect_, context_.pdf_text)
                                     : pdf_words_check(path, words, collect_);
        };
        if (context_.memory == nullptr) return read();
        return remembered_pdf_verdict(*context_.memory, pdf_key_of(info, collect_, words), read);
    }

    bool would_file_back(const platform::DirEntry& entry, const platform::FileInfo* to_folder) const {
        return context_.memory != nullptr && to_folder != nullptr &&
               tidyloom::would_file_back(*context_.memory, file_key_of(entry.info), *to_folder,
                                         context_.now);
    }

    MoveOptions move_options(const platform::DirEntry& entry, bool folder_seen,
                             const std::function<UndoEntry(const std::string&)>& entry_for) {
        return MoveOptions{.seen = &entry.info,
                           .folder_seen = folder_seen,
                           .checkpoint = &context_.core.engine.checkpoint,
                           .copy_starting = &copy_starting_,
                           .writes_seen = &context_.core.engine.writes_seen,
                           .open_writers = context_.open_writers.get(),
                           .lease_call = context_.core.engine.lease_call,
                           .intents_folder = context_.core.moves_dir,
                           .ending = &context_.core.engine.ending,
                           .entry_for = &entry_for,
                           .record_kept = &kept_record_};
    }

    // The line this scan logs for a move under way, given the target: a move across drives
    // keeps it in its intent record. Its id is the one the entry gets once the move is done.
    std::function<UndoEntry(const std::string&)> entry_for(const char* kind, const std::string& from,
                                                           const std::string& why) {
        return [this, kind, &from, &why](const std::string& to) {
            if (planned_id_.empty()) planned_id_ = new_entry_id(ts_);
            UndoEntry entry = filed_entry(planned_id_, ts_, rule_.name, rule_.id, kind, from, to, why);
            // The drives as they are now: a recovery may find one of them unplugged.
            entry.from_drive = drives_.of(*folder_);
            entry.to_drive = drives_.of(platform::parent_path(to));
            return entry;
        };
    }

    // Starts a move whose line may take `line_bytes`: runs `move` with the recipe's gate
    // closed behind it, which opens again once the move has begun (or failed). Nothing: the
    // recipe has changed since the scan got it, or the context says no file may move;
    // `move` did not run, and the scan ends.
    template <class Move>
    std::optional<std::invoke_result_t<Move>> start_move(std::size_t line_bytes, Move&& move) {
        planned_id_.clear();
        // The program is ending, or the logbook cannot keep the line: no further move begins.
        if (context_.core.engine.ending.load(std::memory_order_relaxed) ||
            (context_.may_move && !context_.may_move(line_bytes))) {
            stopped_ = true;
            return std::nullopt;
        }
        if (!gate_) return move();
        const MoveGate::Hold hold(*gate_);
        if (!hold.recipe_unchanged()) {
            stopped_ = true;
            return std::nullopt;
        }
        return move();
    }

    void act(const MoveTo& action, const platform::DirEntry& entry, const std::string& path,
             std::string& why) {
        const std::string& name = entry.name;
        Destination& destination = destination_for(action, name);
        if (destination.is_own_folder) return;
        if (!destination.usable && !usable_target_folder(destination.folder, name)) return;
        if (destination.missing_drive) {
            // Made in the empty mount point, the folder would hide the file once the drive
            // is back: the file waits for its drive.
            SkipRecord record =
                new_skip_record(name, rule_.name, SkipReason::destination_drive_absent);
            record.detail = *destination.missing_drive;
            report_.skipped.push_back(std::move(record));
            return;
        }
        if (would_file_back(entry, destination.info ? &*destination.info : nullptr)) return;
        if (context_.dry_run) {
            record_result(planned_target(destination.folder, name, destination.info.has_value()),
                          name, path, outcome::would_move, why);
            return;
        }
        // The folder was looked at once this pass; a move finds out when it has gone.
        const auto logged_as = entry_for(outcome::moved, path, why);
        const std::size_t line_bytes = logged_line_room(rule_, path, destination.folder, name, why);
        std::optional<Result<std::string, MoveError>> moved = start_move(line_bytes, [&] {
            return move_into_folder(path, destination.folder, name,
                                    move_options(entry, destination.info.has_value(), logged_as));
        });
        if (!moved) return;
        // Into a folder on the file's own file system: renamed, the same file.
        const bool renamed = destination.info && destination.info->device == entry.info.device;
        record_result(std::move(*moved), name, path, outcome::moved, why,
                      renamed ? &entry.info : nullptr);
        if (!destination.info) {  // made by this move: learn where it lives, once
            const Result<platform::FileInfo> made = platform::file_info(destination.folder, true);
            if (made && made->kind == platform::EntryKind::folder) destination.info = *made;
        }
    }

    void act(const Rename& action, const platform::DirEntry& entry, const std::string& path,
             std::string& why) {
        const std::string& name = entry.name;
        if (has_rename_shape(action.pattern, name)) return;
        if (renamed_before(entry)) return;
        if (would_file_back(entry, &folder_info_)) return;
        const std::string new_name = renamed_file_name(action.pattern, path, today_);
        if (new_name == name) return;
        // An empty or otherwise unusable name is refused here with a record.
        Result<std::string, MoveError> target = planned_target(*folder_, new_name);
        if (!target) {
            report_.skipped.push_back(skip_record_from_error(name, rule_.name, target.error()));
            return;
        }
        if (context_.dry_run) {
            add_entry(outcome::would_rename, path, std::move(target).value(), why);
            return;
        }
        const auto logged_as = entry_for(outcome::renamed, path, why);
        const std::optional<Result<void, MoveError>> moved =
            start_move(logged_line_room(rule_, path, *folder_, new_name, why), [&] {
                return move_file(path, *target, move_options(entry, true, logged_as));
            });
        if (!moved) return;
        if (!*moved) {
            report_.skipped.push_back(skip_record_from_error(name, rule_.name, moved->error()));
            return;
        }
        add_entry(outcome::renamed, path, std::move(target).value(), why, &entry.info);
    }

    // Whether this recipe renamed the file already (in this process, or by a logbook entry
    // whose file is still there): its result is never renamed again, whatever the pattern
    // makes of the new name.
    bool renamed_before(const platform::DirEntry& entry) const {
        if (context_.memory == nullptr) return false;
        load_renamed_once(*context_.memory, context_.core.logbook);
        return renamed_by(*context_.memory, renamed_key_of(entry.info, entry.name), rule_);
    }

    void act(const StageDelete&, const platform::DirEntry& entry, const std::string& path,
             std::string& why) {
        const std::string& name = entry.name;
        if (day_folder_.empty()) {
            day_folder_ = platform::join_path(context_.staging_dir, format_date(today_));
        }
        if (!day_folder_usable_) {
            if (!usable_target_folder(day_folder_, name)) return;
            day_folder_usable_ = true;
        }
        if (context_.dry_run) {
            record_result(planned_target(day_folder_, name), name, path, outcome::would_stage, why);
            return;
        }
        const auto logged_as = entry_for(outcome::staged, path, why);
        const std::size_t line_bytes = logged_line_room(rule_, path, day_folder_, name, why);
        std::optional<Result<std::string, MoveError>> staged = start_move(line_bytes, [&] {
            return move_into_folder(path, day_folder_, name,
                                    move_options(entry, day_folder_seen_, logged_as));
        });
        if (!staged) return;
        day_folder_seen_ = day_folder_seen_ || staged->ok();
        record_result(std::move(*staged), name, path, outcome::staged, why);
    }

    Destination& destination_for(const MoveTo& action, const std::string& name) {
        const Category category = category_of_extension(lower_extension(name));
        std::optional<Destination>& slot = destinations_[static_cast<std::size_t>(category)];
        if (!slot) {
            Destination destination;
            destination.folder = move_destination_folder(action.dest, *folder_, known_, category,
                                                         folder_lang_, today_);
            const Result<platform::FileInfo> info = platform::file_info(destination.folder, true);
            if (info && info->kind == platform::EntryKind::folder) destination.info = *info;
            destination.is_own_folder =
                platform::same_path(destination.folder, *folder_) ||
                (destination.info && destination.info->device == folder_info_.device &&
                 destination.info->inode == folder_info_.inode);
            destination.usable = is_full_path(destination.folder) && is_valid_utf8(destination.folder);
            if (context_.memory != nullptr && destination.usable) {
                load_drives_once(*context_.memory, context_.core.logbook);
                destination.missing_drive =
                    missing_drive_of(destination.folder, context_.memory->drives);
            }
            slot = std::move(destination);
        }
        return *slot;
    }

    void record_result(Result<std::string, MoveError>&& result, const std::string& name,
                       const std::string& path, const char* kind, std::string& why,
                       const platform::FileInfo* renamed = nullptr) {
        if (!result) {
            report_.skipped.push_back(skip_record_from_error(name, rule_.name, result.error()));
            return;
        }
        add_entry(kind, path, std::move(result).value(), why, renamed);
    }

    // The file has moved to `to`: the entry notes the file as it landed there and the
    // drives of its folders; the pass memory where it came from (the cycle guard) and, for
    // a rename, that its recipe renamed it. A move between drives makes a new inode. A file
    // renamed within its file system (`renamed`, as listed) is known by its inode and birth
    // time, which the rename kept; without a birth time it is looked at where it landed.
    void note_landing(UndoEntry& entry, std::string_view kind, const std::string& to,
                      const platform::FileInfo* renamed) {
        const Result<platform::FileInfo> landed = renamed != nullptr && renamed->born
                                                      ? Result<platform::FileInfo>(*renamed)
                                                      : platform::file_info(to, false);
        if (!landed) return;
        note_file_left(entry, *landed, drives_.of(*folder_), drives_.of(platform::parent_path(to)));
        if (context_.memory == nullptr) return;
        note_drive(*context_.memory, entry.from_drive);
        note_drive(*context_.memory, entry.to_drive);
        note_filed(*context_.memory, file_key_of(*landed), folder_info_, context_.now);
        if (kind == outcome::renamed) {
            note_renamed(*context_.memory, renamed_key_of(*landed, platform::file_name(to)),
                         renamer_of(rule_));
        }
    }

    void add_entry(const char* kind, const std::string& from, std::string to, std::string& why,
                   const platform::FileInfo* renamed = nullptr) {
        // The id its move planned with, if it planned one.
        std::string id = planned_id_.empty() ? new_entry_id(ts_) : std::move(planned_id_);
        planned_id_.clear();
        UndoEntry unkept;
        UndoEntry& entry = context_.keep_entries ? report_.entries.emplace_back() : unkept;
        entry = filed_entry(std::move(id), ts_, rule_.name, rule_.id, kind, from, to, std::move(why));
        if (!context_.dry_run) note_landing(entry, kind, to, renamed);
        if (context_.on_entry) context_.on_entry(entry, kept_record_);
        kept_record_.clear();
        if (!context_.dry_run) platform::reach(&context_.core.engine.checkpoint, "scan.filed");
    }

    const Rule& rule_;
    const ScanContext& context_;
    const platform::KnownFolders& known_;
    const platform::LocalDate today_;
    const std::int64_t ts_;
    const std::string folder_lang_;
    const bool collect_;

    const std::string* folder_ = nullptr;  // the watched folder being listed
    platform::FileInfo folder_info_;
    std::array<std::optional<Destination>, kAllCategories.size()> destinations_;
    std::string day_folder_;
    bool day_folder_usable_ = false;
    bool day_folder_seen_ = false;  // a file went into it this pass
    DriveFolders drives_;  // of the folders files came from and went to
    TimePoint listed_at_;  // the clock read after the current folder was listed
    std::optional<MoveGate> gate_;  // real runs
    bool stopped_ = false;          // the recipe changed, the program ends, or may_move said no
    std::string planned_id_;        // the entry id of the move under way, once it planned one
    std::string kept_record_;       // the intent record its move across drives left, if any
    std::function<void()> copy_starting_;
    RunReport report_;
};

}  // namespace

std::unordered_set<std::string> lower_cased_pins(const std::vector<std::string>& pinned) {
    std::unordered_set<std::string> pins;
    pins.reserve(pinned.size());
    for (const std::string& path : pinned) pins.insert(to_lower_full(path));
    return pins;
}

ScanContext make_scan_context(Core& core, bool dry_run) {
    const TimePoint now = clock_of(core).now();
    PassMemory& memory = pass_memory_of(core);
    forget_old_filings(memory, now);
    return ScanContext{
        .core = core,
        .staging_dir = core.staging_dir,
        .pinned = lower_cased_pins(core.config.pinned),
        .now = now,
        .settle_seconds = core.config.settings.settle_seconds,
        .dry_run = dry_run,
        .pdf_text = {},
        .memory = &memory,
        .on_entry = {},
        .keep_entries = true,
        .on_listing = {},
        .before_wait = {},
        .recipes_revision = core.engine.recipes_revision.load(std::memory_order_acquire),
        .open_writers = std::make_shared<platform::OpenWriters>(),
        .may_move = {},
    };
}

RunReport run_rule_scan(const Rule& rule, const ScanContext& context) {
    return Scan(rule, context).run();
}

UndoEntry filed_entry(std::string id, std::int64_t ts, std::string_view rule,
                      std::string_view rule_id, std::string_view kind, std::string_view from,
                      std::string to, std::string why) {
    UndoEntry entry;
    entry.id = std::move(id);
    entry.ts = ts;
    entry.rule = rule;
    entry.rule_id = rule_id;
    entry.kind = kind;
    entry.from = to_valid_utf8(from);
    entry.to = is_valid_utf8(to) ? std::move(to) : to_valid_utf8(to);
    entry.why = std::move(why);
    return entry;
}

namespace {

// The most a text takes in a line: its quotes and each byte as the writer escapes it; a
// byte of ill-formed UTF-8 becomes U+FFFD.
std::size_t json_text_room(std::string_view text) {
    const bool valid = is_valid_utf8(text);
    std::size_t room = 2;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) {
            room += 6;  // written as six bytes
        } else if (c == '"' || c == '\\') {
            room += 2;
        } else {
            room += byte >= 0x80 && !valid ? 3 : 1;
        }
    }
    return room;
}

}  // namespace

std::size_t logged_line_room(const Rule& rule, std::string_view from, std::string_view to_folder,
                             std::string_view to_name, std::string_view why) {
    // Keys, punctuation, flags, the time stamp, the id and run ("<ts>-<n>"), the kind, the
    // file's identity and the line feed.
    constexpr std::size_t kFixed = 400;
    // What a free name adds to the name: " (n)".
    constexpr std::size_t kFreeName = 24;
    // The drive of each place is its folder or one above it, never a longer text.
    const std::size_t from_room = json_text_room(from);
    const std::size_t folder_room = json_text_room(to_folder);
    return kFixed + json_text_room(rule.name) + json_text_room(rule.id) + 2 * from_room +
           2 * folder_room + json_text_room(to_name) + kFreeName + json_text_room(why);
}

std::string new_entry_id(std::int64_t ts) {
    static std::atomic<std::uint64_t> counter = [] {
        const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
        if (since_epoch.count() < 0) return std::uint64_t{0};
        const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch);
        const auto sub_second = static_cast<std::uint64_t>(nanos.count() % 1'000'000'000);
        return sub_second - sub_second % 100;
    }();
    const std::uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
    // Written at its size: ids are kept by the thousand.
    char text[48];
    char* end = std::to_chars(text, text + 20, ts).ptr;
    *end++ = '-';
    end = std::to_chars(end, text + sizeof text, n).ptr;
    return std::string(text, end);
}

namespace {

void merge_missing_and_deadline(RunReport& pass, const RunReport& one) {
    for (const std::string& folder : one.missing) {
        bool listed = false;
        for (const std::string& known : pass.missing) {
            if (known == folder) {
                listed = true;
                break;
            }
        }
        if (!listed) pass.missing.push_back(folder);
    }
    if (one.settle_deadline &&
        (!pass.settle_deadline || *one.settle_deadline < *pass.settle_deadline)) {
        pass.settle_deadline = one.settle_deadline;
    }
}

}  // namespace

void merge_run_report(RunReport& pass, const RunReport& one) {
    pass.entries.insert(pass.entries.end(), one.entries.begin(), one.entries.end());
    pass.skipped.insert(pass.skipped.end(), one.skipped.begin(), one.skipped.end());
    merge_missing_and_deadline(pass, one);
}

void merge_run_report(RunReport& pass, RunReport&& one) {
    if (pass.entries.empty()) {
        pass.entries = std::move(one.entries);
    } else {
        pass.entries.insert(pass.entries.end(), std::make_move_iterator(one.entries.begin()),
                            std::make_move_iterator(one.entries.end()));
    }
    pass.skipped.insert(pass.skipped.end(), std::make_move_iterator(one.skipped.begin()),
                        std::make_move_iterator(one.skipped.end()));
    merge_missing_and_deadline(pass, one);
}

}  // namespace tidyloom
