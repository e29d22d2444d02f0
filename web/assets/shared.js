// Shared by both pages: the program bridge, the page's text catalogue, language, zoom and theme.
import { TABLES, ZOOM_LEVELS as PROGRAM_ZOOM_LEVELS } from "./locales.js";

// Engines without module preloading fetch the announced modules themselves.
(() => {
  const doc = globalThis.document;
  if (!doc || !doc.createElement) return;
  const probe = doc.createElement("link");
  if (probe.relList && probe.relList.supports && probe.relList.supports("modulepreload")) return;
  for (const link of doc.querySelectorAll('link[rel="modulepreload"]')) {
    if (link.href) fetch(link.href).catch(() => {});
  }
})();

const LANGUAGES = Object.freeze(["en", "ar", "es", "fr"]);
const LANGUAGE_NAMES = Object.freeze({ en: "English", ar: "العربية", es: "Español", fr: "Français" });
export const LIST_LOCALES = Object.freeze({ en: "en-GB", ar: "ar", es: "es", fr: "fr" });
// Separators of a plain enumeration; no locale carries a list pattern without a conjunction.
const LIST_SEPARATORS = Object.freeze({ en: ", ", ar: "، ", es: ", ", fr: ", " });
// The program's own list, written into locales.js at build time.
export const ZOOM_LEVELS = Object.freeze([...PROGRAM_ZOOM_LEVELS]);
const THEMES = Object.freeze(["system", "light", "dark"]);

const hasOwn = (object, key) => object != null && Object.prototype.hasOwnProperty.call(object, key);

let language = "en";

// ---- program bridge ----

// A page without the program's bridge fails as the bridge's own failures do: with the key of
// its sentence, which the page words (errorText).
function bridge() {
  const found = globalThis.__TIDYLOOM__;
  if (!found) throw { textKey: "command.no_bridge", message: "The page is not connected to Tidyloom." };
  return found;
}

export function invokeCommand(name, args, options) {
  try {
    return Promise.resolve(bridge().invoke(name, args === undefined || args === null ? {} : args, options));
  } catch (error) {
    return Promise.reject(error);
  }
}

function listenTarget(options) {
  if (!options || options.target === undefined) return { kind: "Any" };
  if (typeof options.target === "string") return { kind: "AnyLabel", label: options.target };
  return options.target;
}

export async function listenEvent(event, handler, options) {
  const api = bridge();
  const callback = api.transformCallback(handler, false);
  let eventId;
  try {
    eventId = await api.invoke("plugin:event|listen",
                               { event, target: listenTarget(options), handler: callback });
  } catch (error) {
    api.unregisterCallback(callback);
    throw error;
  }
  return function stopListening() {
    api.unregisterListener(event, eventId);
    return api.invoke("plugin:event|unlisten", { event, eventId });
  };
}

// ---- language ----

export function pageLanguage() {
  return language;
}

export function setPageLanguage(code) {
  language = LANGUAGES.includes(code) ? code : "en";
  return language;
}

export function textDirection() {
  return language === "ar" ? "rtl" : "ltr";
}

export function isLanguageChoice(value) {
  return value === "system" || LANGUAGES.includes(value);
}

export function languageName(code) {
  return hasOwn(LANGUAGE_NAMES, code) ? LANGUAGE_NAMES[code] : LANGUAGE_NAMES.en;
}

export function languageMenu() {
  return [{ value: "system", name: "" },
          ...LANGUAGES.map((code) => ({ value: code, name: LANGUAGE_NAMES[code] }))];
}

// ---- catalogue ----

function lookupText(key) {
  const own = TABLES[language];
  if (hasOwn(own, key)) return own[key];
  if (hasOwn(TABLES.en, key)) return TABLES.en[key];
  return key;
}

const PLACEHOLDER = /\{([\p{L}\p{N}_]+)\}/gu;

function fillText(text, values) {
  if (values === undefined || values === null) return text;
  return String(text).replace(PLACEHOLDER, (whole, name) =>
    hasOwn(values, name) ? String(values[name]) : whole);
}

export function translateText(key, values) {
  return fillText(lookupText(key), values);
}

export function translatePlural(key, count, values) {
  const category = new Intl.PluralRules(language).select(count);
  const exact = `${key}.${category}`;
  const chosen = hasOwn(TABLES[language], exact) ? exact : `${key}.other`;
  return fillText(lookupText(chosen), { n: String(count), ...(values || {}) });
}

const RECIPE_NAME_KEY = /^recipe\.[a-z_]+\.name$/;
const RECIPE_INDEX = (() => {
  const index = new Map();
  for (const [key, text] of Object.entries(TABLES.en)) {
    if (RECIPE_NAME_KEY.test(key)) index.set(text, key);
  }
  return index;
})();
const NUMBERED_KEY = "recipe.sort_my_folder.name";

export function recipeDisplayName(name) {
  if (typeof name !== "string") return name;
  if (RECIPE_INDEX.has(name)) return translateText(RECIPE_INDEX.get(name));
  const base = TABLES.en[NUMBERED_KEY];
  if (typeof base === "string" && name.startsWith(base + " ")) {
    const digits = name.slice(base.length + 1);
    if (/^[0-9]+$/.test(digits)) return `${translateText(NUMBERED_KEY)} ${digits}`;
  }
  return name;
}

export function joinList(items, style = "and") {
  const list = Array.from(items || [], (item) => String(item));
  if (list.length === 0) return "";
  if (list.length === 1) return list[0];
  if (style === "and" || style === "or") {
    const type = style === "and" ? "conjunction" : "disjunction";
    return new Intl.ListFormat(LIST_LOCALES[language], { style: "long", type }).format(list);
  }
  return list.join(LIST_SEPARATORS[language]);
}

const KEYED_ATTRIBUTES = ["title", "aria-label", "placeholder"];

// Words the page in its language: the document's language and direction, then every element
// with a catalogue key, its text and its keyed attributes.
export function applyTranslations() {
  const root = globalThis.document;
  root.documentElement.lang = language;
  root.documentElement.dir = textDirection();
  for (const element of root.querySelectorAll("[data-i18n]")) {
    element.textContent = translateText(element.getAttribute("data-i18n"));
  }
  for (const attribute of KEYED_ATTRIBUTES) {
    for (const element of root.querySelectorAll(`[data-i18n-${attribute}]`)) {
      element.setAttribute(attribute, translateText(element.getAttribute(`data-i18n-${attribute}`)));
    }
  }
}

// ---- size and theme ----

export function isZoomLevel(value) {
  return typeof value === "number" && ZOOM_LEVELS.includes(value);
}

export function applyZoom(percent) {
  const level = isZoomLevel(percent) ? percent : 100;
  const root = globalThis.document.documentElement;
  if (level === 100) root.style.removeProperty("zoom");
  else root.style.setProperty("zoom", `${level}%`);
}

export function isTheme(value) {
  return typeof value === "string" && THEMES.includes(value);
}

export function applyTheme(theme) {
  const root = globalThis.document.documentElement;
  if (theme === "system") root.removeAttribute("data-theme");
  else root.setAttribute("data-theme", theme);
}

export function effectiveTheme(theme) {
  if (theme !== "system") return theme;
  try {
    return globalThis.matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "light";
  } catch {
    return "light";
  }
}
