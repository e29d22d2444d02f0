// The Logbook's entries read from the program in pieces, newest first: a logbook of many
// thousand actions comes as replies the page reads in a few milliseconds each, never as
// one reply whose reading holds the page for the length of several frames.
import { invokeCommand } from "./shared.js";

// Entries in the first reply, which the tab is drawn from at once: more than it shows.
export const FIRST_PIECE = 500;
// Entries in each later reply: about a quarter of a megabyte.
export const PIECE = 1000;

// The newest piece.
export function readFirstPiece() {
  return invokeCommand("get_undo_log", { count: FIRST_PIECE });
}

// Reads the pieces older than `entries` (the first piece and those read since), adds each
// one's entries to it and calls `grew()`; stops when a piece is the last one or when
// `current()` turns false. Resolves with whether every piece was read; rejects with a
// piece's failure.
export async function readOlderPieces(entries, { grew, current }) {
  const ids = new Set(entries.map((entry) => String(entry.id)));
  let more = entries.length === FIRST_PIECE;
  while (more) {
    const after = String(entries[entries.length - 1].id);
    const piece = await invokeCommand("get_undo_log", { count: PIECE, after });
    if (!current()) return false;
    const list = Array.isArray(piece) ? piece : [];
    // Ids are unique; one seen twice would start the same piece again.
    const fresh = list.filter((entry) => !ids.has(String(entry.id)));
    for (const entry of fresh) {
      ids.add(String(entry.id));
      entries.push(entry);
    }
    if (fresh.length > 0) grew();
    more = list.length === PIECE && fresh.length === list.length;
  }
  return true;
}
