// Texts as this desktop words them: the sister of a key worded for Windows on the system this
// build is for, and of a key that names the notification area on a desktop without tray icons.
import { PLATFORM_KEYS, PLATFORM_OS, TABLES } from "./locales.js";
import { translateText } from "./shared.js";
import { state } from "./page-state.js";
import { el } from "./dom.js";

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
  return noTray && Object.hasOwn(TABLES.en, sister) ? sister : key;
}

// A key as this desktop words it: the sister for the reported os, then the one for a desktop
// without tray icons where there is one.
export function desktopKey(key) {
  return trayKey(platformKey(key));
}

// Words a catalogue-keyed element for the reported os and desktop; the first key stays in
// data-platform-key, so that this can run again when the desktop changes.
function wordForDesktop(element) {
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

// A tray host came or went: every text that names the notification area is worded again
// where it stands.
export function noteTrayHost(present) {
  if (!state.backgroundStatus) state.backgroundStatus = {};
  state.backgroundStatus.tray_host = present;
  applyPlatformKeys();
}

// An element showing a Windows-worded key as this desktop words it; it keeps the key, so
// that its text follows when a tray host comes or goes.
export function desktopText(tag, props, key) {
  return wordForDesktop(el(tag, { ...props, "data-i18n": key, text: translateText(key) }));
}
