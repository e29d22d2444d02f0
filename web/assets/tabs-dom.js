// Text helpers of the Logbook, Staging, Folders & types, Help and Settings tabs.
import { translateText } from "./shared.js";
import * as shell from "./shell.js";
import { el } from "./dom.js";

export function t(key, values) {
  return translateText(key, values);
}

function onLinux() {
  const status = shell.state && shell.state.backgroundStatus;
  return Boolean(status) && status.os === "linux";
}

// The Linux sister of a Windows-worded key ("…windows…" -> "…linux…") when the program runs
// on Linux and the sister exists; otherwise the key itself.
export function osKey(key) {
  if (!onLinux()) return key;
  const sister = key.replace("windows", "linux");
  return sister !== key && translateText(sister) !== sister ? sister : key;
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
