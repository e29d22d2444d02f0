// The count of staged files beside the Staging tab's name.
import { invokeCommand } from "./shared.js";
import { byId } from "./dom.js";

let stagingReadings = 0;

export async function refreshStagingCount() {
  const reading = ++stagingReadings;
  // A logbook that cannot be read shows no count; the Staging tab says why.
  const entries = await invokeCommand("get_staging").catch(() => []);
  if (reading !== stagingReadings) return; // a later reading draws the count
  const count = byId("staging-count");
  const n = Array.isArray(entries) ? entries.length : 0;
  count.textContent = n > 0 ? String(n) : "";
  count.hidden = n === 0;
}
