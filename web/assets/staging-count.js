// The page's one count of staged files: what the Staging tab can list (`get_staging`), shown
// beside the Staging tab's name and in the Logbook's week line. Every reading of the list,
// the Staging tab's own included, sets it; the reading asked for last wins.
import { invokeCommand } from "./shared.js";
import { byId } from "./dom.js";

let readingsAsked = 0;
let latestShown = 0;
let latestIds = null;
const listeners = new Set();

// The list the Staging tab shows, read now; the count follows it. Rejects as the command does.
export async function readStaging() {
  const reading = ++readingsAsked;
  try {
    const entries = await invokeCommand("get_staging");
    const list = Array.isArray(entries) ? entries : [];
    note(reading, list);
    return list;
  } catch (error) {
    // A logbook that cannot be read shows no count; the Staging tab says why.
    note(reading, null);
    throw error;
  }
}

export async function refreshStagingCount() {
  await readStaging().catch(() => {});
}

// The ids of the staged files of the latest reading; null before the first one, or when it
// failed.
export function stagedIds() {
  return latestIds;
}

// Calls `listener(ids)` after each reading that is shown; gives the way to stop.
export function onStagingRead(listener) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function note(reading, list) {
  if (reading < latestShown) return; // a later reading is shown already
  latestShown = reading;
  latestIds = list === null ? null : new Set(list.map((entry) => String(entry.id)));
  const count = byId("staging-count");
  const n = list === null ? 0 : list.length;
  count.textContent = n > 0 ? String(n) : "";
  count.hidden = n === 0;
  for (const listener of listeners) listener(latestIds);
}
