// Small DOM helpers of the Logbook, Staging, Folders & types, Help and Settings tabs.
// Every text goes in as text: names and paths from the program are never markup.
import { translateText } from "./shared.js";
import * as shell from "./shell.js";

// el("button", { class: "btn ghost", dataset: { id } , text: "Undo" }, child, …)
export function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(props)) {
    if (value === undefined || value === null || value === false) continue;
    if (name === "text") node.textContent = value;
    else if (name === "class") node.className = value;
    else if (name === "dataset") Object.assign(node.dataset, value);
    else if (name in node && typeof value !== "string") node[name] = value;
    else node.setAttribute(name, value === true ? "" : value);
  }
  node.append(...children.filter((c) => c !== null && c !== undefined && c !== false));
  return node;
}

export function t(key, values) {
  return translateText(key, values);
}

// The text of a command's failure.
export function errorText(error) {
  if (error instanceof Error) return error.message;
  if (error && typeof error === "object" && typeof error.message === "string") return error.message;
  return String(error);
}

function onLinux() {
  const status = shell.state && shell.state.backgroundStatus;
  return Boolean(status) && status.os === "linux";
}

// The Linux sister of a Windows-worded key ("…windows…" -> "…linux…") when the program runs
// on Linux and the sister exists, worded for a desktop without tray icons where it has
// none (shell.trayKey); otherwise the key itself.
export function osKey(key) {
  if (!onLinux()) return key;
  const sister = key.replace("windows", "linux");
  return shell.trayKey(sister !== key && translateText(sister) !== sister ? sister : key);
}

// Runs an action of a button; a failure nobody handled becomes the page's crash line.
export function act(operation) {
  return () => {
    Promise.resolve().then(operation).catch(shell.reportCrash);
  };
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
