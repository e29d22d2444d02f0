// The notice page: shows the latest notice; a press opens the Logbook, the cross hides the notice.
import {
  applyTheme, applyTranslations, invokeCommand, isTheme, listenEvent, pageLanguage, setPageLanguage,
  textDirection,
} from "./shared.js";
import { byId } from "./dom.js";

const ignore = () => {};

function applyLanguage(code) {
  setPageLanguage(code);
  document.documentElement.lang = pageLanguage();
  document.documentElement.dir = textDirection();
  applyTranslations();
}

async function readNotice() {
  const notice = await invokeCommand("pill_message");
  if (!notice || typeof notice !== "object") return;
  byId("pill-title").textContent = String(notice.title ?? "");
  byId("pill-body").textContent = String(notice.body ?? "");
}

function start() {
  applyTranslations();
  invokeCommand("language_state").then((state) => applyLanguage(state.resolved), ignore);
  byId("pill").addEventListener("click", (event) => {
    if (byId("pill-x").contains(event.target)) {
      event.stopPropagation();
      invokeCommand("hide_pill").catch(ignore);
      return;
    }
    invokeCommand("open_from_pill").catch(ignore);
  });
  // The program shows the window once this has drawn the new notice.
  listenEvent("pill", () => readNotice().catch(ignore)).catch(ignore);
  listenEvent("language", (event) => {
    applyLanguage(event.payload);
    readNotice().catch(ignore);
  }).catch(ignore);
  listenEvent("theme", (event) => {
    if (isTheme(event.payload)) applyTheme(event.payload);
  }).catch(ignore);
  readNotice().catch(ignore);
  invokeCommand("theme_pref").then((theme) => { if (isTheme(theme)) applyTheme(theme); }, ignore);
}

if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
else start();
