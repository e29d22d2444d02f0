// The program's page commands: one row each, with how it runs and what it takes.
#pragma once

#include <string_view>
#include <vector>

#include "commands/command_binding.hpp"

namespace tidyloom {

enum class Runs {
    sync,   // to its reply on the calling thread, before invoke_handler returns
    async,  // on a worker thread of its own; replies when it ends
};

struct CommandRow {
    std::string_view name;
    Runs runs;
    CommandRun run;
};

// Every row, in no particular order; names are unique.
const std::vector<CommandRow>& command_table();

// The row whose name equals `name` byte for byte, or null.
const CommandRow* find_command(std::string_view name);

}  // namespace tidyloom
