// The notice page: shows the latest notice; a press opens the Logbook, the cross hides the notice.
import {
  applyTheme, applyTranslations, invokeCommand, isTheme, listenEvent, setPageLanguage,
} from "./shared.js";
import { byId, isolate } from "./dom.js";
import { TABLES } from "./locales.js";

const ignore = () => {};

function applyLanguage(code) {
  setPageLanguage(code);
  applyTranslations();
  showBody();
}

const BODY_LINES = 3;
let bodyText = "";

// The notice bodies the program composes, as patterns that find their values again, in every
// language (a notice may come from before a change of language). A body that two forms match
// is read by the one with more words of its own ("put it in Staging" rather than "put it in
// {folder}").
const BODY_KEY = /^pill\.[a-z_]+\.body/;
const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;
let bodyPatterns = null;

function patterns() {
  bodyPatterns ??= Object.values(TABLES).flatMap((table) => Object.entries(table)
    .filter(([key]) => BODY_KEY.test(key))
    .map(([, template]) => {
      const names = [...template.matchAll(PLACEHOLDER)].map((m) => m[1]);
      const source = template.split(PLACEHOLDER)
        .map((piece, index) => (index % 2 ? "([\\s\\S]*?)" : piece.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")))
        .join("");
      return { template, names, pattern: new RegExp(`^${source}$`), own: template.replace(PLACEHOLDER, "").length };
    }))
    .sort((a, b) => b.own - a.own);
  return bodyPatterns;
}

const cutEnd = (chars, keep) => (chars.length > keep ? `${chars.slice(0, keep).join("").trimEnd()}\u2026` : chars.join(""));
const cutStart = (chars, keep) => (chars.length > keep ? `\u2026${chars.slice(-keep).join("").trimStart()}` : chars.join(""));

// A value of a body kept to `keep` characters: a folder keeps its end, a recipe name its start,
// and each name of a quoted list (set apart by the program) its own start, set apart again so
// that its "…" stays with it in a sentence of the other direction.
function shortened(name, value, keep) {
  if (name === "folder") return cutStart([...value], keep);
  if (name === "rules" && /"[^"]*"/.test(value)) {
    return value.replace(/"([^"]*)"/g, (whole, inner) => {
      const bare = [...inner.replace(/[\u2068\u2069]/g, "")];
      return bare.length > keep ? `"${isolate(cutEnd(bare, keep))}"` : whole;
    });
  }
  return cutEnd([...value], keep);
}

// The body with its recipe names and folder shortened as little as makes it fit, its own words
// whole: the last sentence says what to do. Null for a body of no known form, or one whose
// words alone do not fit.
function withShorterValues(text, fits) {
  for (const { template, names, pattern } of patterns()) {
    const found = pattern.exec(text);
    if (!found) continue;
    const values = Object.fromEntries(names.map((name, index) => [name, found[index + 1]]));
    const compose = (keep) => template.replace(PLACEHOLDER, (whole, name) =>
      (Object.hasOwn(values, name) ? shortened(name, values[name], keep) : whole));
    const longest = Math.max(0, ...Object.values(values).map((v) => [...v].length));
    if (!fits(compose(1))) return null;
    let good = 1;
    let bad = longest;
    while (bad - good > 1) {
      const middle = Math.floor((good + bad) / 2);
      if (fits(compose(middle))) good = middle;
      else bad = middle;
    }
    return compose(good);
  }
  return null;
}

// As much of the body as fits, cut after a whole word where there is one, followed by "…".
function cutAfterWord(text, fits) {
  const chars = [...text];
  const withMark = (part) => `${part.trimEnd()}\u2026`;
  let good = 0;
  let bad = chars.length;
  while (bad - good > 1) {
    const middle = Math.floor((good + bad) / 2);
    if (fits(withMark(chars.slice(0, middle).join("")))) good = middle;
    else bad = middle;
  }
  let kept = chars.slice(0, good).join("");
  const space = kept.lastIndexOf(" ");
  if (space > 0 && chars[good] !== " ") kept = kept.slice(0, space);
  return withMark(kept);
}

// Shows the body, or, when it takes more than three lines, the body with its recipe names and
// folder shortened; the whole body is then the tooltip.
function showBody() {
  const body = byId("pill-body");
  const room = BODY_LINES * Number.parseFloat(getComputedStyle(body).lineHeight) + 1;
  const fits = (text) => {
    body.textContent = text;
    return body.getBoundingClientRect().height <= room;
  };
  body.removeAttribute("title");
  if (fits(bodyText)) return;
  body.textContent = withShorterValues(bodyText, fits) ?? cutAfterWord(bodyText, fits);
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
