// What passes remember between them for the program's life: where the program itself put
// files lately (so that recipes feeding each other cannot send a file round a cycle), which
// files each rename recipe renamed (so that none renames its own result again), the
// verdicts on PDFs already read (so that a pass reads each PDF once), and the folders at
// which drives were seen mounted (so that no file goes into the empty mount point of one
// that is out). Kept in Core and used under the pass lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/pdf_words.hpp"
#include "platform/clock.hpp"
#include "platform/fs.hpp"
#include "records/rule.hpp"
#include "state/core.hpp"

namespace tidyloom {

// A file the program filed is not filed back into the folder it came from for this long
// after the program filed it. A refusal does not prolong it: a cycle of recipes moves a
// file at most once in this time.
inline constexpr std::chrono::minutes kFiledBackGuard{20};

// At most this many PDF verdicts are kept; beyond it they are all forgotten.
inline constexpr std::size_t kMaxPdfVerdicts = 20'000;

struct PassMemory {
    // One file, as something a new file cannot share: ext4 gives a new file the inode
    // number of one just deleted. Its birth time where the file system keeps one; else its
    // last change and size, which a rename changes too (the change time), so such a key is
    // taken from the file where it now is.
    struct FileKey {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool has_birth = false;
        std::int64_t birth_or_change_ns = 0;
        std::uint64_t size = 0;  // 0 where the birth time is known
        bool operator==(const FileKey&) const = default;
    };
    struct FileKeyHash {
        std::size_t operator()(const FileKey& key) const;
    };
    // A file the program filed, by its key where it now is: the folder it came from
    // (device and inode) and when.
    struct Filed {
        std::uint64_t from_device = 0;
        std::uint64_t from_inode = 0;
        platform::TimePoint when;
    };
    std::unordered_map<FileKey, Filed, FileKeyHash> filed;

    // A file a rename recipe renamed, as something a new file that takes its inode number
    // does not share: its birth time where the file system keeps one, else the name its
    // recipe gave it (a new file comes with a name of its own). Nothing a write changes.
    struct RenamedKey {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::optional<std::int64_t> born_ns;
        std::string name;  // empty where the birth time is known
        bool operator==(const RenamedKey&) const = default;
    };
    struct RenamedKeyHash {
        std::size_t operator()(const RenamedKey& key) const;
    };
    // A recipe that renamed a file: by its id, which stays when the recipe is renamed, or by
    // its name, where a logbook line of an older version tells no id.
    struct Renamer {
        bool by_id = true;
        std::string text;
        bool operator==(const Renamer&) const = default;
    };
    // The files rename recipes renamed, each by renamed_key_of, with the recipes that
    // renamed it. Filled from the logbook once (renamed_loaded), then kept up by passes,
    // undo and redo.
    std::unordered_map<RenamedKey, std::vector<Renamer>, RenamedKeyHash> renamed;
    bool renamed_loaded = false;

    // A PDF as a listing sees it, with what was asked of it.
    struct PdfKey {
        FileKey file;
        std::uint64_t size = 0;
        std::int64_t last_write_ns = 0;
        bool collect = false;
        std::vector<std::string> words;
        bool operator==(const PdfKey&) const = default;
    };
    struct PdfKeyHash {
        std::size_t operator()(const PdfKey& key) const;
    };
    // Only verdicts the document itself decided; see remembered_pdf_verdict.
    std::unordered_map<PdfKey, PdfCheck, PdfKeyHash> pdf_verdicts;

    // The folders at which the logbook's lines saw the drives of their places mounted
    // (UndoEntry::from_drive, to_drive), "/" left out: learnt from the logbook once
    // (drives_loaded), then from each line a pass makes.
    std::unordered_set<std::string> drives;
    bool drives_loaded = false;
};

// The key of the file `info` describes.
PassMemory::FileKey file_key_of(const platform::FileInfo& info);
// The key of a PDF verdict: the file as it is now, and what the recipe asks of its text.
PassMemory::PdfKey pdf_key_of(const platform::FileInfo& info, bool collect,
                              const std::vector<std::string>& words);

// The memory of `core`, made at first use. The caller holds core.engine.pass_mutex.
PassMemory& pass_memory_of(Core& core) REQUIRES(core.engine.pass_mutex);

// Forgets files filed longer ago than kFiledBackGuard before `now`.
void forget_old_filings(PassMemory& memory, platform::TimePoint now);

// Notes that the program filed the file `file` (its key where it now is) out of the folder
// `from_folder`.
void note_filed(PassMemory& memory, PassMemory::FileKey file, const platform::FileInfo& from_folder,
                platform::TimePoint now);

// Whether the program filed `file` out of the folder `to_folder` (device and inode) within
// kFiledBackGuard before `now`: sending it there would close a cycle.
bool would_file_back(const PassMemory& memory, const PassMemory::FileKey& file,
                     const platform::FileInfo& to_folder, platform::TimePoint now);

// The key of a file a recipe renamed, `info` describing it and `name` the name its recipe
// gave it: its device, inode and birth time where the file system keeps one (the key then
// holds wherever in its file system the file is and whatever it is called), else its
// device, inode and that name.
PassMemory::RenamedKey renamed_key_of(const platform::FileInfo& info, std::string_view name);

// The recipe as the memory knows it: by its id (by its name when it has none).
PassMemory::Renamer renamer_of(const Rule& recipe);
// The recipe of a logbook entry: by its id, or by its name in a line that tells no id.
PassMemory::Renamer renamer_of(const UndoEntry& entry);

// Notes that `recipe` renamed `file`.
void note_renamed(PassMemory& memory, const PassMemory::RenamedKey& file,
                  const PassMemory::Renamer& recipe);
// Forgets it: an undo gave the file its old name back.
void forget_renamed(PassMemory& memory, const PassMemory::RenamedKey& file,
                    const PassMemory::Renamer& recipe);
// Whether `recipe` renamed `file` (noted by its id, or by its name): it never renames that
// file again.
bool renamed_by(const PassMemory& memory, const PassMemory::RenamedKey& file, const Rule& recipe);

// Once per memory: notes the files that the logbook's renamed entries (neither undone nor
// purged) put where they still are, each for its recipe; one look at each one's `to`. A
// file there that is not the one the entry left (UndoEntry::file) is not noted. A logbook
// that cannot be read is tried again by the next call.
void load_renamed_once(PassMemory& memory, const Logbook& logbook);

// Notes a folder at which a line saw a drive mounted; "/" and "" note nothing.
void note_drive(PassMemory& memory, const std::string& drive);
// Once per memory: notes the drives of every line of the logbook, found by their keys in
// each line's text (the logbook is read once at most in a program's life, and can hold
// hundreds of thousands of lines). A logbook that cannot be read is tried again by the
// next call.
void load_drives_once(PassMemory& memory, const Logbook& logbook);

// The verdict on a PDF: the remembered one, else `check()`'s, remembered unless it is
// temporary (a deadline, a worker or the file failed, not the document): the next pass
// then reads the PDF again.
template <class Check>
PdfCheck remembered_pdf_verdict(PassMemory& memory, PassMemory::PdfKey key, Check&& check) {
    if (const auto found = memory.pdf_verdicts.find(key); found != memory.pdf_verdicts.end()) {
        return found->second;
    }
    PdfCheck verdict = check();
    if (verdict.temporary) return verdict;
    if (memory.pdf_verdicts.size() >= kMaxPdfVerdicts) memory.pdf_verdicts.clear();
    memory.pdf_verdicts.emplace(std::move(key), verdict);
    return verdict;
}

}  // namespace tidyloom
