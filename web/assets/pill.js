// The notice page: shows the latest notice; a press opens the Logbook, the cross hides the notice.
import {
  applyTheme, applyTranslations, invokeCommand, isTheme, listenEvent, setPageLanguage,
} from "./shared.js";
import { byId } from "./dom.js";

const ignore = () => {};

function applyLanguage(code) {
  setPageLanguage(code);
  applyTranslations();
  showBody();
}

const BODY_LINES = 3;
let bodyText = "";

// Shows the body, or, when it takes more than three lines, as much of it as fits them, cut
// after a whole word where there is one, followed by "…"; the whole body is then the tooltip.
function showBody() {
  const body = byId("pill-body");
  body.textContent = bodyText;
  body.removeAttribute("title");
  const room = BODY_LINES * Number.parseFloat(getComputedStyle(body).lineHeight) + 1;
  const fitsWith = (text) => {
    body.textContent = `${text.trimEnd()}\u2026`;
    return body.getBoundingClientRect().height <= room;
  };
  if (body.getBoundingClientRect().height <= room) return;
  const chars = [...bodyText];
  let fits = 0;
  let over = chars.length;
  while (over - fits > 1) {
    const middle = Math.floor((fits + over) / 2);
    if (fitsWith(chars.slice(0, middle).join(""))) fits = middle;
    else over = middle;
  }
  let kept = chars.slice(0, fits).join("");
  const space = kept.lastIndexOf(" ");
  if (space > 0 && chars[fits] !== " ") kept = kept.slice(0, space);
  fitsWith(kept);
  body.title = bodyText;
}

// Puts a notice's texts on the card, as plain text.
export function showNotice(notice) {
  byId("pill-title").textContent = String(notice.title ?? "");
  bodyText = String(notice.body ?? "");
  showBody();
}

async function readNotice() {
  const notice = await invokeCommand("pill_message");
  if (notice && typeof notice === "object") showNotice(notice);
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
  // Lines are counted in the page's fonts, which may still be loading.
  document.fonts.ready.then(showBody, ignore);
  invokeCommand("theme_pref").then((theme) => { if (isTheme(theme)) applyTheme(theme); }, ignore);
}

if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
else start();
