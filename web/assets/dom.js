// Small DOM helpers of the pages. Every text goes in as text: names and paths from the
// program are never markup.
import { translateText } from "./shared.js";

export const FSI = "\u2068";
export const LRI = "\u2066";
export const PDI = "\u2069";

export function byId(id) {
  return document.getElementById(id);
}

// el("button", { class: "btn ghost", dataset: { id }, text: "Undo" }, child, …)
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

// A button that does not submit anything.
export function button(className, text, props = {}) {
  return el("button", { class: className, type: "button", text, ...props });
}

// Shows `button` busy, worded by `busyKey`, while `operation` runs; then as it was.
export async function busyButton(button, busyKey, operation) {
  const wasDisabled = button.disabled;
  const hadFocus = document.activeElement === button;
  const key = button.getAttribute("data-i18n");
  const label = button.textContent;
  button.disabled = true;
  button.classList.add("working");
  if (key !== null) button.removeAttribute("data-i18n");
  button.textContent = translateText(busyKey);
  try {
    return await operation();
  } finally {
    button.disabled = wasDisabled;
    button.classList.remove("working");
    if (key !== null) {
      button.setAttribute("data-i18n", key);
      button.textContent = translateText(key);
    } else {
      button.textContent = label;
    }
    // Disabling it sent the keyboard focus to the page; it comes back to the button.
    if (hadFocus && button.isConnected && !button.disabled && document.activeElement === document.body) {
      button.focus({ preventScroll: true });
    }
  }
}

// A part of a page under its heading. `title` is the heading's catalogue key, for one of a
// tab's parts; a part drawn inside something else gives its own look:
// { titleKey, className, heading, headingClass }.
const TAB_PART = { className: "tab-section", heading: "h3", headingClass: "section-title" };

export function section(title, ...children) {
  const { titleKey, className, heading, headingClass } =
    typeof title === "string" ? { ...TAB_PART, titleKey: title } : { ...TAB_PART, ...title };
  return el("section", { class: className },
            el(heading, { class: headingClass, text: translateText(titleKey) }), ...children);
}

export function hint(key, values) {
  return el("p", { class: "hint", text: translateText(key, values) });
}

// A catalogue template filled with values: text pieces stay text, and so does a value given
// as a string; a value given as a node goes in as that node.
export function fillNodes(template, values) {
  const fragment = document.createDocumentFragment();
  const pattern = /\{([\p{L}\p{N}_]+)\}/gu;
  let last = 0;
  for (const match of template.matchAll(pattern)) {
    const value = values[match[1]];
    if (value === undefined) continue;
    fragment.append(template.slice(last, match.index), value);
    last = match.index + match[0].length;
  }
  fragment.append(template.slice(last));
  return fragment;
}

// The text of a command's failure: the bridge rejects with the program's text, an Error,
// or a failure of its own that names its sentence in the catalogue (`textKey`).
export function errorText(error) {
  if (error && typeof error === "object" && typeof error.textKey === "string") {
    return translateText(error.textKey);
  }
  if (error instanceof Error) return error.message;
  if (error && typeof error === "object" && typeof error.message === "string") return error.message;
  return String(error);
}

// Lets a promise run on; a failure nobody handled goes to the page's error handler, which
// shows the crash line.
export function fire(promise) {
  Promise.resolve(promise).catch((error) => globalThis.reportError(error));
}

// An event handler that runs `operation` and reports a failure nobody handled.
export function act(operation) {
  return () => fire(Promise.resolve().then(operation));
}

// A text set apart in its own direction inside a sentence (first strong character decides).
export function isolate(text) {
  return `${FSI}${text}${PDI}`;
}

// A folder path or file name set apart inside a sentence. Its first strong character decides
// its direction, so a path of Arabic folder names reads right to left, its folders in order,
// and a path of Latin ones left to right, on a page of either direction.
export function isolatePath(text) {
  return isolate(text);
}

// The name isolatePath had while paths were set left to right whatever their names.
export const isolateLtr = isolatePath;

// Scrolls `element` into view, as little as it takes. The page's scroll padding keeps it below
// what sticks to the top of the window; an element taller than the room there shows its start.
export function reveal(element, block = "nearest") {
  element.scrollIntoView({ block, inline: "nearest" });
  if (block !== "nearest") return;
  const nearestY = window.scrollY;
  const nearestTop = element.getBoundingClientRect().top;
  element.scrollIntoView({ block: "start", inline: "nearest" });
  if (nearestTop >= element.getBoundingClientRect().top - 1) window.scrollTo(window.scrollX, nearestY);
}
