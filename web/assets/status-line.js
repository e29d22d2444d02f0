// The status line at the foot of the main page, and the crash line that takes its place when
// the page fails.
import { translateText } from "./shared.js";
import { byId, errorText, isolate } from "./dom.js";

const STATUS_MS = 8000;

let crashed = false;

function putStatus(text, kind) {
  const status = byId("status");
  status.textContent = text;
  status.className = `status ${kind}`;
}

// Shows a message for a while.
export function setStatus(text, kind = "ok") {
  const status = byId("status");
  const shown = String(text);
  putStatus(shown, kind);
  if (shown !== "") {
    setTimeout(() => {
      if (status.textContent === shown) status.textContent = "";
    }, STATUS_MS);
  }
}

// Empties the line, unless it holds the crash line.
export function clearStatus() {
  if (!crashed) byId("status").textContent = "";
}

export function reportCrash(error) {
  if (crashed) return;
  crashed = true;
  const what = errorText(error);
  globalThis.__tidyloomError = what;
  console.error("Tidyloom page error:", what);
  // The crash line has no timer: it stays until the next status message replaces it.
  putStatus(translateText("status.crash", { what: isolate(what) }), "warn");
}
