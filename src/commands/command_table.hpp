// The program's page commands: one row each, with how it runs and what it takes.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "commands/command_binding.hpp"
#include "commands/dialog_step.hpp"

namespace tidyloom {

enum class Runs {
    sync,    // to its reply on the calling thread, before invoke_handler returns
    async,   // on the command workers (a bounded pool shared by every call); replies when
             // it ends
    dialog,  // its dialog asked for on the calling thread; replies once the dialog has
             // closed and the work on its answer has run on the command workers
};

struct CommandRow {
    CommandRow(std::string_view row_name, Runs how, CommandRun body)
        : name(row_name), runs(how), run(std::move(body)) {}
    CommandRow(std::string_view row_name, DialogRun first)
        : name(row_name), runs(Runs::dialog), ask(std::move(first)) {}

    std::string_view name;
    Runs runs;
    CommandRun run;  // a sync or async row's whole call
    DialogRun ask;   // a dialog row's first step
};

// Every row, in no particular order; names are unique.
const std::vector<CommandRow>& command_table();

// The row whose name equals `name` byte for byte, or null.
const CommandRow* find_command(std::string_view name);

}  // namespace tidyloom
