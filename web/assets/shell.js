// The main page's frame operations offered to the tabs: flash and status lines, run reports,
// the staging count, the tab switch and the crash line.
import { PLATFORM_KEYS, PLATFORM_OS, TABLES } from "./locales.js";
import {
  invokeCommand, joinList, recipeDisplayName, translatePlural, translateText,
} from "./shared.js";
import { byId, el, errorText, fillNodes, isolate } from "./dom.js";

export const TAB_NAMES = Object.freeze(["recipes", "activity", "staging", "facts", "help", "settings"]);
const FLASH_MS = 7000;
const STATUS_MS = 8000;
const SHOWN_NAMES = 3;

// Replies the page keeps for its tabs, as last received.
export const state = {
  config: null,
  languageState: null,
  backgroundStatus: null,
  browserFolder: null,
  reviewLink: null,
};

// ---- small text helpers ----

// The sister of a key worded for Windows, when the program reports the system this build is
// for; the pairs come with the locale module, made by the program's own rule.
export function platformKey(key) {
  const os = state.backgroundStatus && state.backgroundStatus.os;
  if (os !== PLATFORM_OS || !Object.hasOwn(PLATFORM_KEYS, key)) return key;
  return trayKey(PLATFORM_KEYS[key]);
}

// The sister of a key worded for a desktop that shows no tray icons, while the program
// reports none and the sister exists; otherwise the key itself.
export function trayKey(key) {
  const noTray = state.backgroundStatus && state.backgroundStatus.tray_host === false;
  const sister = `${key}_no_tray`;
  return noTray && Object.prototype.hasOwnProperty.call(TABLES.en, sister) ? sister : key;
}

// A key as this desktop words it: the sister for the reported os, then the one for a desktop
// without tray icons where there is one.
export function desktopKey(key) {
  return trayKey(platformKey(key));
}

// Words a catalogue-keyed element for the reported os and desktop; the first key stays in
// data-platform-key, so that this can run again when the desktop changes.
export function wordForDesktop(element) {
  const base = element.dataset.platformKey ?? element.getAttribute("data-i18n");
  const key = desktopKey(base);
  if (key === base && element.dataset.platformKey === undefined) return element;
  element.dataset.platformKey = base;
  element.setAttribute("data-i18n", key);
  element.textContent = translateText(key);
  return element;
}

// Words every catalogue-keyed element under `root` for the reported os and desktop.
export function applyPlatformKeys(root = document) {
  for (const element of root.querySelectorAll("[data-i18n]")) wordForDesktop(element);
}

// An element showing a Windows-worded key as this desktop words it; it keeps the key, so
// that its text follows when a tray host comes or goes.
export function desktopText(tag, props, key) {
  return wordForDesktop(el(tag, { ...props, "data-i18n": key, text: translateText(key) }));
}

// A tray host came or went: every text that names the notification area is worded again
// where it stands.
export function noteTrayHost(present) {
  if (!state.backgroundStatus) state.backgroundStatus = {};
  state.backgroundStatus.tray_host = present;
  applyPlatformKeys();
}

// ---- flash line ----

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

// ---- status line ----

function putStatus(text, kind) {
  const status = byId("status");
  status.textContent = text;
  status.className = `status ${kind}`;
}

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

// ---- crash line ----

let crashed = false;

export function reportCrash(error) {
  if (crashed) return;
  crashed = true;
  const what = errorText(error);
  globalThis.__tidyloomError = what;
  console.error("Tidyloom page error:", what);
  // The crash line has no timer: it stays until the next status message replaces it.
  putStatus(translateText("status.crash", { what: isolate(what) }), "warn");
}

export function hasCrashed() {
  return crashed;
}

// ---- run reports and skipped files ----

function fillSkips(skipped) {
  const section = byId("skips");
  const list = byId("skips-list");
  list.replaceChildren();
  if (skipped.length === 0) {
    section.hidden = true;
    byId("skips-title").textContent = "";
    return;
  }
  const groups = new Map();
  for (const record of skipped) {
    const reason = String(record.reason);
    if (!groups.has(reason)) groups.set(reason, []);
    groups.get(reason).push(record);
  }
  for (const records of groups.values()) {
    const first = records[0];
    const names = joinList(records.slice(0, SHOWN_NAMES).map((r) => isolate(String(r.what))), "plain");
    const beyond = records.length - SHOWN_NAMES;
    const whatText = beyond > 0 ? translatePlural("skips.names_more", beyond, { names }) : names;
    const rule = translateText("skips.rule", { rule: isolate(recipeDisplayName(String(first.rule))) });
    const item = el("li", { class: "skip" });
    item.append(fillNodes(translateText("skips.item"), {
      what: el("b", { class: "what", text: whatText }),
      sentence: document.createTextNode(String(first.sentence)),
      rule: el("span", { class: "rule", text: rule }),
    }));
    list.append(item);
  }
  byId("skips-title").textContent = translatePlural("skips.title", skipped.length);
  section.hidden = false;
}

export function clearSkips() {
  fillSkips([]);
}

export function runSummary(report) {
  const entries = Array.isArray(report && report.entries) ? report.entries : [];
  const missing = Array.isArray(report && report.missing) ? report.missing : [];
  const skipped = Array.isArray(report && report.skipped) ? report.skipped : [];
  const parts = [];
  if (entries.length > 0) parts.push(translatePlural("status.handled", entries.length));
  else if (missing.length > 0 || skipped.length > 0) parts.push(translateText("status.nothing_done"));
  else parts.push(translateText("status.tidy"));
  if (missing.length > 0) {
    parts.push(translateText("status.missing",
                             { folders: joinList(missing.map((m) => isolate(String(m))), "or") }));
  }
  if (skipped.length > 0) parts.push(translatePlural("status.left_alone", skipped.length));
  return parts.join(" ");
}

export function showRunReport(report, wrap) {
  const missing = Array.isArray(report && report.missing) ? report.missing : [];
  const skipped = Array.isArray(report && report.skipped) ? report.skipped : [];
  const kind = missing.length > 0 || skipped.length > 0 ? "warn" : "ok";
  fillSkips(skipped);
  setStatus(wrap(runSummary(report)), kind);
}

// ---- staging count ----

export async function refreshStagingCount() {
  const entries = await invokeCommand("get_staging");
  const count = byId("staging-count");
  const n = Array.isArray(entries) ? entries.length : 0;
  count.textContent = n > 0 ? String(n) : "";
  count.hidden = n === 0;
}

// ---- facts ----

let factsPromise = null;

export function getFacts() {
  if (!factsPromise) {
    factsPromise = invokeCommand("get_facts");
    factsPromise.catch(() => { factsPromise = null; });
  }
  return factsPromise;
}

// ---- tabs ----

const tabModules = new Map();

export function registerTabs(modules) {
  for (const [name, module] of Object.entries(modules)) tabModules.set(name, module);
}

export function activeTab() {
  const active = document.querySelector(".tab.active");
  return active ? active.dataset.tab : "recipes";
}

export function renderTab(name) {
  const module = tabModules.get(name);
  const panel = byId(`tab-${name}`);
  if (!module || !panel) return Promise.resolve();
  return Promise.resolve().then(() => module.render(panel));
}

export function showTab(name) {
  if (!TAB_NAMES.includes(name)) return Promise.resolve();
  window.scrollTo(0, 0);
  if (!crashed) byId("status").textContent = "";
  if (!byId("flash").hidden && !byId("flash").classList.contains("bad")) hideFlash();
  for (const tab of TAB_NAMES) {
    byId(`tab-${tab}`).hidden = tab !== name;
    const button = document.querySelector(`.tab[data-tab="${tab}"]`);
    button.classList.toggle("active", tab === name);
    button.setAttribute("aria-selected", String(tab === name));
    button.tabIndex = tab === name ? 0 : -1;
  }
  const rendered = renderTab(name);
  rendered.catch(reportCrash);
  return rendered;
}
