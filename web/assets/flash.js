// The flash line under the tab row: a confirmation that goes by itself, an error that stays,
// or a message with an action.
import { byId } from "./dom.js";
import { reportCrash } from "./status-line.js";

const FLASH_MS = 7000;

let flashTimer = null;

export function hideFlash() {
  clearTimeout(flashTimer);
  flashTimer = null;
  const flash = byId("flash");
  flash.hidden = true;
  flash.classList.remove("bad", "info");
  byId("flash-text").textContent = "";
  const act = byId("flash-act");
  act.hidden = true;
  act.textContent = "";
  act.onclick = null;
}

export function showFlash(text, kind = "ok", action = null) {
  const flash = byId("flash");
  byId("flash-text").textContent = text;
  const act = byId("flash-act");
  if (action) {
    act.textContent = action.label;
    act.hidden = false;
    act.onclick = () => {
      hideFlash();
      Promise.resolve().then(() => action.run()).catch(reportCrash);
    };
  } else {
    act.hidden = true;
    act.textContent = "";
    act.onclick = null;
  }
  flash.classList.toggle("bad", kind === "bad");
  flash.classList.toggle("info", kind === "info");
  flash.dataset.kind = kind;
  flash.hidden = false;
  clearTimeout(flashTimer);
  flashTimer = null;
  if (kind !== "bad" && !action) flashTimer = setTimeout(hideFlash, FLASH_MS);
}

// A confirmation goes when another tab is shown; an error stays.
export function hideConfirmation() {
  if (!byId("flash").hidden && !byId("flash").classList.contains("bad")) hideFlash();
}
