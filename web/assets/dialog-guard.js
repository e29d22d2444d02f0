// The page's file and folder dialogs, one of a kind at a time. A click that asks for a
// dialog of a kind already open asks the program once more, which brings the open dialog
// to the front and answers at once; that answer is dropped, and the first click's dialog
// goes on to its own answer.
import { invokeCommand } from "./shared.js";

const open = new Set();

// The command's reply; undefined, at once, when a dialog of `kind` ("folder", "import",
// "export-recipes", "export-logbook") is open already.
export async function askThroughDialog(kind, command, args) {
  if (open.has(kind)) {
    invokeCommand(command, args).catch(() => {});
    return undefined;
  }
  open.add(kind);
  try {
    return await invokeCommand(command, args);
  } finally {
    open.delete(kind);
  }
}
