// A start refused for a reason the user can act on (another session works with the data
// folder). Started from the applications menu there is no terminal to read: where a display
// can be opened, the sentence is shown in a window too.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace tidyloom::shell {

// Writes the sentence to standard error; with a display, shows it in a message window
// and waits until the user closes it; then ends the process with exit code 101. The
// sentence is in `language`, the program's, and so is the whole window.
[[noreturn]] void refuse_start(const std::string& sentence, const std::string& language);

// The message window of a refused start: the sentence and a Close button in `language`,
// laid out from right to left for Arabic (the default direction of the process is set for
// it). After GTK is up.
GtkWidget* make_refusal_window(const std::string& sentence, const std::string& language);

// Names the program to the desktop (its name, class and window icon); after GTK is up.
void name_program();

}  // namespace tidyloom::shell
