// The shared state: built once by load_state, then shared by every command and thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <functional>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "platform/app.hpp"
#include "platform/checkpoint.hpp"
#include "platform/clock.hpp"
#include "platform/folders.hpp"
#include "records/config.hpp"
#include "records/replies.hpp"
#include "records/undo_entry.hpp"

namespace tidyloom {

struct PassMemory;  // engine/pass_memory.hpp

struct Core {
    platform::KnownFolders known;
    std::string config_path;
    std::string undo_log_path;
    std::string staging_dir;
    std::vector<std::string> granted_folders;
    bool sandboxed = false;

    // The configuration lock guards `config`; it is not re-entrant.
    std::mutex config_mutex;
    Config config;
    // config.json could not be used at the load and could not be copied aside either: a
    // save first copies it aside and fails when it still cannot. Guarded by config_mutex.
    bool config_file_unpreserved = false;

    // Every writer of undo-log.jsonl holds this from its read to the end of its write.
    std::mutex logbook_mutex;
    // Entries of an append that failed; the next append writes them first. Guarded by
    // logbook_mutex.
    std::vector<UndoEntry> unwritten_log_entries;

    // What passes remember between them; made by the engine at first use and guarded by
    // config_mutex.
    std::shared_ptr<PassMemory> pass_memory;

    // Tests stop the engine at named points through this; empty in the program.
    platform::Checkpoint checkpoint;

    // Where time comes from; tests put a fixed clock here.
    std::shared_ptr<const platform::Clock> clock;
    // How background threads sleep; tests put a recording sleeper here.
    std::function<void(std::chrono::nanoseconds)> sleep_for =
        [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); };

    // Tells the user what a pass of all recipes did. Set once by the desktop shell at
    // setup, before any pass runs; passes call it after their logbook append, without any
    // lock held. Empty: nothing is announced.
    std::function<void(Core&, const std::vector<UndoEntry>&, const std::vector<SkipRecord>&)>
        announce_pass;

    // Set once at setup by the desktop shell; never changed afterwards.
    std::atomic<App*> app_handle{nullptr};

    std::mutex notice_mutex;
    std::optional<Notice> notice;
    std::atomic<std::uint64_t> notice_generation{0};

    // (folder text, recipe name) pairs already announced as unreachable.
    std::mutex announced_mutex;
    std::set<std::pair<std::string, std::string>> announced_ungranted;

    std::atomic<bool> settle_busy{false};

    // True from the start of an update install; stays true once its installer has started.
    std::atomic<bool> install_busy{false};
};

using CorePtr = std::shared_ptr<Core>;

// The clock of the shared state: the one a test put there, else the real one.
inline const platform::Clock& clock_of(const Core& core) {
    return core.clock ? *core.clock : platform::system_clock();
}

}  // namespace tidyloom
