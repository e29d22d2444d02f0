// A command that asks the user through a file dialog first. No thread waits while the
// dialog is open: the dispatcher takes the command's items and asks for the dialog on the
// calling thread, and when the dialog closes it runs the work on the chosen path on a
// command worker. A cancelled dialog replies null and a failed one its own error text,
// and the work is not run.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "commands/command_binding.hpp"
#include "platform/app.hpp"
#include "platform/result.hpp"

namespace tidyloom {

// The file dialog to show.
struct FileDialog {
    enum class Kind { save, open, folder };
    Kind kind = Kind::open;
    std::string title;
    std::string default_name;          // save
    FileFilter filter;                 // save and open
    std::optional<std::string> start;  // folder
};

// Shows the dialog through the desktop; `done` gets its answer when it closes.
void show_file_dialog(App& app, const FileDialog& dialog, DialogDone done);

// The dialog, and the work on the chosen path to the command's encoded reply.
struct DialogCommand {
    FileDialog dialog;
    std::function<Result<std::string>(const std::string& chosen)> then;
};

// What a dialog row of the command table runs first: its items taken, the dialog asked for.
using DialogRun = std::function<Result<DialogCommand>(const CallItems&)>;

// As bind_command, for a body that returns a DialogCommand (or an error before any dialog).
template <class Body, class... Items>
DialogRun bind_dialog(Body body, Items... items) {
    return [body, items...](const CallItems& call) -> Result<DialogCommand> {
        return command_items::call_with<Result<DialogCommand>>(
            call,
            [&](auto&&... taken) -> Result<DialogCommand> {
                return body(std::forward<decltype(taken)>(taken)...);
            },
            items...);
    };
}

}  // namespace tidyloom
