// The count of staged files beside the Staging tab's name.
import { invokeCommand } from "./shared.js";
import { byId } from "./dom.js";

export async function refreshStagingCount() {
  const entries = await invokeCommand("get_staging");
  const count = byId("staging-count");
  const n = Array.isArray(entries) ? entries.length : 0;
  count.textContent = n > 0 ? String(n) : "";
  count.hidden = n === 0;
}
