#include "commands/dispatcher.hpp"

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "commands/call_items.hpp"
#include "commands/command_table.hpp"
#include "commands/failure_boundary.hpp"
#include "i18n/catalogue.hpp"
#include "platform/json_parse.hpp"
#include "platform/worker_pool.hpp"

namespace tidyloom {

namespace {

// Runs one row to its reply. No exception leaves: one that escapes a body (running out of
// memory, a library's own) becomes the error reply, and the program goes on.
//
// Running out of memory is caught only where a command runs: here, for the whole of a
// body (a pass a command runs included, and both steps of a dialog command), and by the sign-in worker (sign_in_commands.cpp),
// which turns any failure of its thread into a reply of its own. Elsewhere (the passes of
// the start-up, the watcher, the rescan and the settle thread, the other background threads,
// the main loop) it is not caught piecemeal: it ends the program through std::terminate,
// as a crash would, and the files and the stored state are as after a kill. The PDF text
// worker, a process of its own with a memory cap, answers "unreadable" instead.
Result<std::string> run_row(const CommandRow& row, const CallItems& items) {
    return run_caught([&] { return row.run(items); },
                      [&](std::string_view what) -> Result<std::string> {
                          return make_error(std::string(row.name) + ": " + std::string(what));
                      });
}

// The workers of the async commands and of the work on a dialog's answer. Most commands
// wait on files, the file manager or a pass rather than compute, and the longest wait on
// each other through the pass lock; no dialog holds one while the user chooses. Eight let
// a pass and a few readers of the logbook run together, and keep readers that do compute
// from crowding a small machine. A page asks a dozen things at once at most: 64 more wait
// their turn; beyond that a call is answered at once with "command.busy", shown as any
// command's failure.
constexpr unsigned kCommandThreads = 8;
constexpr std::size_t kCommandsWaiting = 64;

// Made with the first async call and never ended: work handed over may still be running
// when the program exits. A pool that got no thread says why on standard error, once; the
// calls it refuses get the catalogue's sentence.
platform::WorkerPool& command_workers() {
    static auto* const pool = [] {
        auto* made = new platform::WorkerPool(kCommandThreads, kCommandsWaiting);
        if (!made->start_failure().empty()) {
            const std::string line =
                "tidyloom: no worker thread could be started: " + made->start_failure() + "\n";
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fflush(stderr);
        }
        return made;
    }();
    return *pool;
}

// The reply to a call the workers cannot take: all of them busy and the queue full, or no
// thread to run it on.
Error refused_by_workers(platform::WorkerPool::Refusal why) {
    return refusal(why == platform::WorkerPool::Refusal::full ? "command.busy"
                                                              : "command.not_started");
}

// Asks for the row's dialog; when it closes, runs the work on the chosen path on the
// command workers and replies. Nothing waits while the dialog is open.
void ask_then_run(const CommandRow& row, const CallItems& items, ReplyFn reply) {
    const auto failed = [&row](std::string_view what) -> Result<DialogCommand> {
        return make_error(std::string(row.name) + ": " + std::string(what));
    };
    Result<DialogCommand> asked = run_caught([&] { return row.ask(items); }, failed);
    if (!asked) {
        reply(asked.error());
        return;
    }
    DialogCommand& command = asked.value();
    // The reply and the work stay with the dialog until it closes.
    auto slot = std::make_shared<ReplyFn>(std::move(reply));
    show_file_dialog(
        items.app(), command.dialog,
        // Answered once: the work (an export holds all it writes) moves on, not copied.
        [slot, then = std::move(command.then),
         name = std::string(row.name)](DialogAnswer answer) mutable {
            if (!answer) return (*slot)(answer.error());
            if (!answer.value()) return (*slot)(std::string("null"));
            Status started = run_on_command_workers([slot, then = std::move(then), name,
                                                     chosen = *answer.value()] {
                (*slot)(run_caught([&] { return then(chosen); },
                                   [&](std::string_view what) -> Result<std::string> {
                                       return make_error(name + ": " + std::string(what));
                                   }));
            });
            if (!started) (*slot)(started.error());
        });
}

}  // namespace

Status run_on_command_workers(std::function<void()> job) {
    const auto handed = command_workers().run(std::move(job));
    if (!handed) return refused_by_workers(handed.error());
    return Status::success();
}

Result<CommandCall> command_call(std::string name, std::string_view args_json,
                                 std::string window) {
    json::ParseOptions options;
    options.last_key_wins = true;
    Result<json::Value> args = json::parse(args_json.empty() ? "{}" : args_json, options);
    if (!args) return args.error();
    return CommandCall{std::move(name), std::move(args).value(), std::move(window)};
}

bool invoke_handler(const CorePtr& core, App& app, const CommandCall& call, ReplyFn reply,
                    EventListeners* listeners) {
    const CommandRow* row = find_command(call.name);
    if (row == nullptr) return false;

    if (row->runs == Runs::sync) {
        const CallItems items(core, app, call, listeners);
        reply(run_row(*row, items));
        return true;
    }
    if (row->runs == Runs::dialog) {
        ask_then_run(*row, CallItems(core, app, call, listeners), std::move(reply));
        return true;
    }

    // The worker holds its own reference to the state and its own copy of the call. The
    // reply function travels in a shared slot so that it is still here to answer when the
    // workers cannot take the call.
    auto slot = std::make_shared<ReplyFn>(std::move(reply));
    Status started = run_on_command_workers(
        [row, items = CallItems(core, app, call), slot] { (*slot)(run_row(*row, items)); });
    if (!started) (*slot)(started.error());
    return true;
}

}  // namespace tidyloom
