// A start refused for a reason the user can act on (another session works with the data
// folder). Started from the applications menu there is no terminal to read: where a display
// can be opened, the sentence is shown in a window too.
#pragma once

#include <string>

namespace tidyloom::shell {

// Writes the sentence to standard error; with a display, shows it in a message window
// and waits until the user closes it; then ends the process with exit code 101.
[[noreturn]] void refuse_start(const std::string& sentence);

// Names the program to the desktop (its name, class and window icon); after GTK is up.
void name_program();

}  // namespace tidyloom::shell
