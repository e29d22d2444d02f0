/*
 * Chooses the desktop call by the dialog's kind and hands over just the fields that kind uses. The
 * callback is moved into the single call made, so it belongs to that dialog.
 */
#include "commands/dialog_step.hpp"

#include <utility>

namespace tidyloom {

void show_file_dialog(App& app, const FileDialog& dialog, DialogDone done) {
    switch (dialog.kind) {
        case FileDialog::Kind::save:
            app.save_file_dialog(dialog.title, dialog.default_name, dialog.filter, std::move(done));
            return;
        case FileDialog::Kind::open:
            app.open_file_dialog(dialog.title, dialog.filter, std::move(done));
            return;
        case FileDialog::Kind::folder:
            app.folder_dialog(dialog.title, dialog.start, std::move(done));
            return;
    }
}

}  // namespace tidyloom
