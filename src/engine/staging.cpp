#include "engine/staging.hpp"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "engine/places.hpp"
#include "engine/undo.hpp"
#include "i18n/catalogue.hpp"
#include "platform/fs.hpp"
#include "platform/path.hpp"
#include "platform/real_path.hpp"
#include "state/config_store.hpp"
#include "state/logbook.hpp"

namespace tidyloom {

namespace {

bool purgeable(const UndoEntry& entry, const std::set<std::string_view>& ids) {
    return ids.contains(entry.id) && entry.kind == outcome::staged && !entry.undone &&
           !entry.purged;
}

// The staging folder and what lies in it: one rule for the Staging tab's list and for
// purge. The folder is known by its identity on disk (device and inode), not by the text of
// a path: a staged file is in staging when the folder its path leads to (links, "..", "."
// and repeated "/" resolved on disk) is the staging folder or lies below it, however either
// path is spelled, also through a bind mount, where two paths without links name one
// folder. The file is then named by its path below the staging folder, from where purge
// removes it without following any link.
class StagingFolder {
public:
    explicit StagingFolder(const std::string& staging_dir) {
        Result<std::string> real = platform::real_path(staging_dir);
        if (!real) return;
        const Result<platform::FileInfo> info = platform::file_info(*real, true);
        if (!info || info->kind != platform::EntryKind::folder) return;
        real_ = std::move(*real);
        identity_ = {info->device, info->inode};
    }

    // The staging folder without links; empty when it does not exist.
    const std::string& real() const { return real_; }

    // Where `to` lies below the staging folder ("2025-03-07/a.txt"); nothing when it does
    // not lie there, or when its folder does not exist.
    std::optional<std::string> below(const std::string& to) {
        if (real_.empty()) return std::nullopt;
        const std::string name = platform::file_name(to);
        if (name.empty() || name == "." || name == "..") return std::nullopt;
        const auto [folder, fresh] = inner_folders_.try_emplace(platform::parent_path(to));
        if (fresh) {
            if (Result<std::string> real = platform::real_path(folder->first)) {
                folder->second = below_staging(*real);
            }
        }
        if (!folder->second) return std::nullopt;
        return platform::join_path(*folder->second, name);
    }

private:
    using Identity = std::pair<std::uint64_t, std::uint64_t>;

    // Climbs from a folder's path without links to the root, asking each folder on the way
    // whether it is the staging folder: gives the path below it ("" for the folder itself).
    std::optional<std::string> below_staging(std::string folder) const {
        std::string rest;
        for (;;) {
            const Result<platform::FileInfo> info = platform::file_info(folder, false);
            if (info && info->kind == platform::EntryKind::folder &&
                Identity{info->device, info->inode} == identity_) {
                return rest;
            }
            const std::string parent = platform::parent_path(folder);
            if (parent.empty() || parent == folder) return std::nullopt;
            rest = rest.empty() ? platform::file_name(folder)
                                : platform::join_path(platform::file_name(folder), rest);
            folder = parent;
        }
    }

    std::string real_;
    Identity identity_{};
    // Each folder of a `to` looked at: where it lies below the staging folder, if it does.
    std::unordered_map<std::string, std::optional<std::string>> inner_folders_;
};

}  // namespace

bool keep_staged_entries(const UndoEntry& entry) {
    return entry.kind == outcome::staged && !entry.undone && !entry.purged &&
           platform::path_exists(entry.to);
}

Result<std::vector<UndoEntry>> get_staging(const Core& core) {
    StagingFolder staging(core.staging_dir);
    // One read, oldest first, keeping only the entries in staging and the later entries
    // that may have taken one of their places (a place of the same name): the others are
    // passed over, held by none but their position.
    std::deque<UndoEntry> kept;
    std::vector<const UndoEntry*> positions;
    std::vector<std::size_t> in_staging;
    std::set<std::string, std::less<>> staged_names;
    const Status read = core.logbook.visit_oldest([&](UndoEntry&& entry) {
        const std::string_view name = PlaceOwners::place_name(entry.to);
        const bool staged = keep_staged_entries(entry) && staging.below(entry.to);
        if (staged || (!entry.undone && !entry.purged && staged_names.contains(name))) {
            if (staged) {
                staged_names.emplace(name);
                in_staging.push_back(positions.size());
            }
            kept.push_back(std::move(entry));
            positions.push_back(&kept.back());
        } else {
            positions.push_back(nullptr);
        }
        return true;
    });
    if (!read && read.error().os_code != ENOENT) return read.error();
    // An older entry whose place a later file took is no longer in staging.
    const PlaceOwners owners(positions);
    std::vector<UndoEntry> listed;
    for (const std::size_t i : in_staging) {
        if (owners.owns(i, *positions[i])) listed.push_back(*positions[i]);
    }
    return listed;
}

Result<std::uint64_t> purge_staging(Core& core, const std::vector<std::string>& ids) {
    if (ids.empty()) return std::uint64_t{0};
    const std::set<std::string_view> wanted(ids.begin(), ids.end());

    // A pass that is filing may have put a file at a place whose stale entry is asked for,
    // and its own entry is not in the file yet: wait for it, as undo does.
    const platform::MutexLock pass_lock(core.engine.pass_mutex);
    Logbook::Hold logbook(core.logbook);
    (void)logbook.write_unwritten();
    Result<std::vector<LogbookLine>> read = logbook.read_lines();
    // No logbook holds no entry to purge; one that cannot be read leaves every file where
    // it is, and the caller is told.
    if (!read && read.error().os_code == ENOENT) return std::uint64_t{0};
    if (!read) return read.error();
    std::vector<LogbookLine>& lines = *read;
    // Entries that could not be written yet are newer than the file's, and own their places.
    std::vector<const UndoEntry*> known = entries_of(lines);
    for (const UndoEntry& unwritten : logbook.unwritten()) known.push_back(&unwritten);
    const PlaceOwners owners(std::move(known));
    StagingFolder staging(core.staging_dir);

    std::uint64_t deleted = 0;
    bool changed = false;
    std::optional<Error> failure;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].entry) continue;
        UndoEntry& entry = *lines[i].entry;
        if (!purgeable(entry, wanted)) continue;
        const std::optional<std::string> inside = staging.below(entry.to);
        if (!inside) {
            // Gone with its folder from a place in the staging folder: nothing to delete.
            if (platform::path_exists(entry.to) ||
                !platform::lies_inside(core.staging_dir, entry.to)) {
                continue;
            }
        } else if (owners.owns(i, entry)) {
            // Only the newest entry for a place owns the file there; an older one is marked
            // purged and its place left to the file that is there now.
            const Status removed = platform::remove_file_beneath(staging.real(), *inside);
            if (removed) {
                ++deleted;
            } else if (removed.error().os_code != ENOENT) {
                failure = removed.error();
                break;
            }
        }
        entry.purged = true;
        lines[i].changed = true;
        changed = true;
    }

    if (changed) {
        Status written = logbook.rewrite_lines(lines);
        if (!written && !failure) return written.error();
    }
    if (failure) return *failure;
    return deleted;
}

Result<std::string> reveal_entry(const Core& core, std::string_view path) {
    // Newest first, where the entries a user looks for usually are, up to the first naming it.
    bool named = false;
    const Status read = core.logbook.visit_newest([&](UndoEntry&& e) {
        named = e.from == path || e.to == path;
        return !named;
    });
    if (!read && read.error().os_code != ENOENT) return read.error();
    if (!named) return refusal("refuse.no_such_action");
    std::string target(path);
    if (!platform::path_exists(target)) return refusal("logbook.reveal_gone");
    return target;
}

PinnedFile pinned_item_view(const platform::KnownFolders& known, const std::string& pin) {
    return PinnedFile{pin, place_label(known, pin).value_or(pin), platform::path_exists(pin)};
}

std::vector<PinnedFile> pinned_files(const platform::KnownFolders& known,
                                     const std::vector<std::string>& pinned) {
    std::vector<PinnedFile> views;
    views.reserve(pinned.size());
    for (const std::string& pin : pinned) views.push_back(pinned_item_view(known, pin));
    return views;
}

std::vector<PinnedFile> get_pinned(Core& core) {
    std::vector<std::string> pinned;
    {
        platform::MutexLock lock(core.config_mutex);
        pinned = core.config.pinned;
    }
    // Labels and existence are worked out after the lock is released: they touch the disk.
    return pinned_files(core.known, pinned);
}

Status unpin(Core& core, std::string_view path) {
    return edit_config(core, [&](Config& c) { remove_path_ignoring_case(c.pinned, path); });
}

std::vector<const UndoEntry*> live_entries(const std::vector<UndoEntry>& entries) {
    std::vector<const UndoEntry*> live;
    for (const UndoEntry& entry : entries) {
        if (!entry.undone && !entry.purged) live.push_back(&entry);
    }
    return live;
}

std::vector<std::string> localized_rule_names(const std::vector<const UndoEntry*>& entries) {
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (const UndoEntry* entry : entries) names.push_back(localized_recipe_name(entry->rule));
    return names;
}

std::vector<std::string> localized_names(
    const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::vector<std::string> names;
    names.reserve(pairs.size());
    for (const auto& pair : pairs) names.push_back(localized_recipe_name(pair.second));
    return names;
}

}  // namespace tidyloom
