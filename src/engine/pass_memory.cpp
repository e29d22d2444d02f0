/*
 * Turns file details, recipes and logbook entries into keys for the sets and maps of a PassMemory,
 * and answers from them whether a move or a rename would repeat or reverse an earlier one. The two
 * load functions fill the renamed files and the drives from the logbook and set their flag once a
 * read succeeds. renamed_by sees only what has been noted, so load_renamed_once has to come before
 * it for earlier renames to count. Nothing here takes a lock on the memory: its callers share one
 * PassMemory under the pass lock.
 */
#include "engine/pass_memory.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/clock.hpp"
#include "records/undo_entry_json.hpp"

namespace tidyloom {

namespace {

// The shifts of the running seed make the order of the values count and keep two equal values from
// cancelling out, as a plain XOR would let them.
void mix(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

PassMemory::FileKey file_key_of(const platform::FileInfo& info) {
    using platform::unix_nanoseconds;
    // The size stays 0 here because a birth time outlives writes: with the real size in the key, a
    // file that grew would no longer be found.
    if (info.born) return {info.device, info.inode, true, unix_nanoseconds(*info.born), 0};
    return {info.device, info.inode, false, unix_nanoseconds(info.last_change), info.size};
}

PassMemory::RenamedKey renamed_key_of(const platform::FileInfo& info, std::string_view name) {
    if (info.born) return {info.device, info.inode, platform::unix_nanoseconds(*info.born), {}};
    return {info.device, info.inode, std::nullopt, std::string(name)};
}

PassMemory::Renamer renamer_of(const Rule& recipe) {
    // The flag is part of the comparison, so an id and a name with the same text never pass for
    // the same recipe.
    if (recipe.id.empty()) return {false, recipe.name};
    return {true, recipe.id};
}

PassMemory::Renamer renamer_of(const UndoEntry& entry) {
    if (entry.rule_id.empty()) return {false, entry.rule};
    return {true, entry.rule_id};
}

void note_renamed(PassMemory& memory, const PassMemory::RenamedKey& file,
                  const PassMemory::Renamer& recipe) {
    std::vector<PassMemory::Renamer>& recipes = memory.renamed[file];
    if (std::find(recipes.begin(), recipes.end(), recipe) == recipes.end()) {
        recipes.push_back(recipe);
    }
}

void forget_renamed(PassMemory& memory, const PassMemory::RenamedKey& file,
                    const PassMemory::Renamer& recipe) {
    const auto found = memory.renamed.find(file);
    if (found == memory.renamed.end()) return;
    std::erase(found->second, recipe);
    // A file without recipes leaves the map, so the early return on an empty map in renamed_by
    // keeps working.
    if (found->second.empty()) memory.renamed.erase(found);
}

bool renamed_by(const PassMemory& memory, const PassMemory::RenamedKey& file, const Rule& recipe) {
    if (memory.renamed.empty()) return false;
    const auto found = memory.renamed.find(file);
    if (found == memory.renamed.end()) return false;
    // A note by id still matches after the recipe gets a new name; a note by name matches only
    // while the recipe bears that name.
    return std::any_of(found->second.begin(), found->second.end(),
                       [&](const PassMemory::Renamer& by) {
                           return by.by_id ? !recipe.id.empty() && by.text == recipe.id
                                           : by.text == recipe.name;
                       });
}

void load_renamed_once(PassMemory& memory, const Logbook& logbook) {
    if (memory.renamed_loaded) return;
    const Status read = logbook.visit_oldest([&](UndoEntry&& entry) {
        if (entry.kind != outcome::renamed || entry.undone || entry.purged) return true;
        const Result<platform::FileInfo> info = platform::file_info(entry.to, false);
        // An entry that recorded no file identity passes the next check, so for it a regular file
        // at the place is enough.
        if (!info || info->kind != platform::EntryKind::regular) return true;
        // Another file now at the place is not the recipe's result.
        if (entry.file && !is_same_file(*entry.file, *info)) return true;
        note_renamed(memory, renamed_key_of(*info, platform::file_name(entry.to)),
                     renamer_of(entry));
        return true;
    });
    // A logbook that cannot be read now is read again by the next pass.
    memory.renamed_loaded = read.ok() || read.error().os_code == ENOENT;
}

void note_drive(PassMemory& memory, const std::string& drive) {
    if (drive.empty() || drive == "/" || memory.drives.contains(drive)) return;
    memory.drives.insert(drive);
}

void load_drives_once(PassMemory& memory, const Logbook& logbook) {
    if (memory.drives_loaded) return;
    // Each key is found in the line's text: inside a text of the line every quote is
    // escaped, so `"to_drive":"` is only ever the key. A value with an escape in it is read
    // from the entry whole.
    const Status read = logbook.visit_oldest_lines([&memory](std::string_view line) {
        for (const std::string_view key : {std::string_view(R"("from_drive":")"),
                                           std::string_view(R"("to_drive":")")}) {
            const std::size_t at = line.find(key);
            if (at == std::string_view::npos) continue;
            const std::size_t start = at + key.size();
            const std::size_t end = line.find('"', start);
            // For `"to_drive":"/mnt/a"` the value runs from after the opening quote to the next
            // one, giving /mnt/a. For `/mnt/a\"b` it stops at the escaped quote and gives
            // `/mnt/a\`, whose backslash sends the line to the full parse.
            if (end == std::string_view::npos) continue;
            const std::string_view drive = line.substr(start, end - start);
            if (drive.find('\\') == std::string_view::npos) {
                if (drive != "/") note_drive(memory, std::string(drive));
                continue;
            }
            if (line.ends_with('\r')) line.remove_suffix(1);
            if (const std::optional<UndoEntry> entry = parse_undo_line(line)) {
                note_drive(memory, entry->from_drive);
                note_drive(memory, entry->to_drive);
            }
            // The parsed entry gave both drives, so the second key need not be searched.
            break;
        }
        return true;
    });
    // No logbook at all counts as loaded, since there is nothing to learn from it; any other error
    // leaves the flag unset.
    memory.drives_loaded = read.ok() || read.error().os_code == ENOENT;
}

PassMemory::PdfKey pdf_key_of(const platform::FileInfo& info, bool collect,
                              const std::vector<std::string>& words) {
    // Size and last write are added because a key built on the birth time stays the same when the
    // PDF is rewritten, and the old verdict would then be reused. The words compare in order, so
    // the same words in another order make another key.
    return {file_key_of(info), info.size, platform::unix_nanoseconds(info.last_write), collect, words};
}

std::size_t PassMemory::FileKeyHash::operator()(const FileKey& key) const {
    // Multiplying the inode first keeps swapped pairs apart: with a plain XOR, device 1 with inode
    // 2 and device 2 with inode 1 would both give 3. has_birth is left to the equality check,
    // which costs at most a collision.
    std::size_t seed = std::hash<std::uint64_t>{}(key.inode * 0x9e3779b97f4a7c15ULL ^ key.device);
    mix(seed, std::hash<std::int64_t>{}(key.birth_or_change_ns));
    mix(seed, std::hash<std::uint64_t>{}(key.size));
    return seed;
}

std::size_t PassMemory::RenamedKeyHash::operator()(const RenamedKey& key) const {
    std::size_t seed = std::hash<std::uint64_t>{}(key.inode * 0x9e3779b97f4a7c15ULL ^ key.device);
    // A missing birth time hashes like 0; equality still tells the two apart.
    mix(seed, std::hash<std::int64_t>{}(key.born_ns.value_or(0)));
    mix(seed, std::hash<std::string>{}(key.name));
    return seed;
}

std::size_t PassMemory::PdfKeyHash::operator()(const PdfKey& key) const {
    std::size_t seed = FileKeyHash{}(key.file);
    mix(seed, std::hash<std::uint64_t>{}(key.size));
    mix(seed, std::hash<std::int64_t>{}(key.last_write_ns));
    mix(seed, key.collect ? 1 : 0);
    for (const std::string& word : key.words) mix(seed, std::hash<std::string>{}(word));
    return seed;
}

PassMemory& pass_memory_of(Core& core) {
    if (!core.engine.pass_memory) core.engine.pass_memory = std::make_shared<PassMemory>();
    return *core.engine.pass_memory;
}

void forget_old_filings(PassMemory& memory, platform::TimePoint now) {
    // This only frees memory: would_file_back checks the age itself, with the same limit, so its
    // answers do not depend on when this runs.
    std::erase_if(memory.filed, [now](const auto& item) {
        return item.second.when + kFiledBackGuard < now;
    });
}

void note_filed(PassMemory& memory, PassMemory::FileKey file, const platform::FileInfo& from_folder,
                platform::TimePoint now) {
    // A later filing of the same file replaces the earlier one, so folder and time are those of
    // the latest.
    memory.filed.insert_or_assign(file, PassMemory::Filed{from_folder.device, from_folder.inode, now});
}

bool would_file_back(const PassMemory& memory, const PassMemory::FileKey& file,
                     const platform::FileInfo& to_folder, platform::TimePoint now) {
    if (memory.filed.empty()) return false;
    const auto found = memory.filed.find(file);
    if (found == memory.filed.end()) return false;
    const PassMemory::Filed& filed = found->second;
    // The limit is inclusive: a file filed out of a folder at 12:00 is kept from it up to and
    // including 12:20. Folders compare by device and inode, so one renamed meanwhile still counts
    // as the same.
    return filed.when + kFiledBackGuard >= now && filed.from_device == to_folder.device &&
           filed.from_inode == to_folder.inode;
}

}  // namespace tidyloom
