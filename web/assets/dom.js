// Small DOM helpers of the pages. Every text goes in as text: names and paths from the
// program are never markup.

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

// The text of a command's failure: the bridge rejects with the program's text or an Error.
export function errorText(error) {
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

// A path or file name set apart left to right.
export function isolateLtr(text) {
  return `${LRI}${text}${PDI}`;
}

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
