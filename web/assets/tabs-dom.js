// Text helpers of the Logbook, Staging, Folders & types, Help and Settings tabs.
import { translateText } from "./shared.js";
import * as shell from "./shell.js";
import { el } from "./dom.js";

export function t(key, values) {
  return translateText(key, values);
}

// The sister of a Windows-worded key on the system this build is for, worded for a desktop
// without tray icons where it has none (shell.trayKey); otherwise the key itself.
export function osKey(key) {
  return shell.desktopKey(key);
}

// An element showing a Windows-worded key as this desktop words it; it keeps the key, so
// that its text follows when a tray host comes or goes (shell.noteTrayHost).
export function desktopText(tag, props, key) {
  return shell.wordForDesktop(el(tag, { ...props, "data-i18n": key, text: t(key) }));
}

// A catalogue template whose placeholders are filled with nodes (texts become text nodes).
export function fillNodes(template, values) {
  const nodes = {};
  for (const [name, value] of Object.entries(values)) {
    nodes[name] = typeof value === "string" ? document.createTextNode(value) : value;
  }
  return shell.fillNodes(template, nodes);
}

export function section(titleKey, ...children) {
  return el("section", { class: "tab-section" }, el("h3", { class: "section-title", text: t(titleKey) }), ...children);
}

export function hint(key, values) {
  return el("p", { class: "hint", text: t(key, values) });
}
