// The one-sentence description of a recipe and the display form of recipe paths.
import { TABLES } from "./locales.js";
import { joinList, textDirection, translatePlural, translateText } from "./shared.js";
import { CATEGORIES, isComplete, splitDestination } from "./recipe-form.js";
import { LRI, PDI, isolate } from "./dom.js";

const RLI = "\u2067";

export const PLACES = [
  ["{downloads}", "place.downloads"],
  ["{documents}", "place.documents"],
  ["{pictures}", "place.pictures"],
  ["{desktop}", "place.desktop"],
  ["{home}", "place.home"],
  ["{watch}", "place.watch"],
];

// The destinations of the built-in recipes that move files: the text before the folder the
// recipe makes, that folder's name key and the text after it. A built-in recipe not yet
// switched on holds its destination in one language; switching it on writes it in the
// program's language, which the page shares.
const SHIPPED_DESTINATIONS = {
  "clean-downloads": ["{watch}/", "folder.sorted", "/{category}"],
  "sweep-screenshots": ["{pictures}/", "folder.screenshots", ""],
  "collect-money": ["{documents}/", "folder.money", "/{year}-{month}"],
  "archive-old": ["{documents}/", "folder.archive", "/{year}"],
  "tidy-desktop": ["{documents}/", "folder.desktop_inbox", ""],
  "pdfs-to-documents": ["{documents}/", "folder.pdfs", "/{year}-{month}"],
  "photos-out-of-downloads": ["{pictures}/", "folder.downloads", "/{year}-{month}"],
};
// An earlier form of a destination, rewritten as well.
const EARLIER_DESTINATIONS = { "collect-money": ["{documents}/", "folder.money", ""] };

function shippedIn(shape, code) {
  const [before, key, after] = shape;
  return `${before}${code === null ? translateText(key) : TABLES[code][key]}${after}`;
}

// Where a recipe files: for a built-in recipe never switched on, its destination as switching
// it on will write it, in the page's language; otherwise the destination it holds.
export function destinationAsMade(rule) {
  const action = (rule && rule.action) || {};
  const dest = action.dest;
  if (action.kind !== "move_to" || typeof rule.preset !== "string" || typeof rule.folder_lang === "string") {
    return dest;
  }
  for (const shapes of [SHIPPED_DESTINATIONS, EARLIER_DESTINATIONS]) {
    const shape = Object.hasOwn(shapes, rule.preset) ? shapes[rule.preset] : null;
    if (shape && Object.keys(TABLES).some((code) => shippedIn(shape, code) === dest)) return shippedIn(shape, null);
  }
  return dest;
}

// The last component of a path, whichever separator it uses.
export function lastComponent(path) {
  const parts = String(path ?? "").split(/[\\/]/).filter((p) => p !== "");
  return parts.length ? parts[parts.length - 1] : "";
}

// A recipe path with its place tokens named ("Documents/Money"), nothing left out.
export function placeNamed(path) {
  let text = String(path ?? "");
  for (const [token, key] of PLACES) text = text.split(token).join(translateText(key));
  return text;
}

export function shortenPath(path, separator = "\\") {
  const text = placeNamed(path);
  const names = PLACES.map(([, key]) => translateText(key));
  if (!/[\\/]/.test(text) || names.some((n) => n !== "" && text.startsWith(n))) return text;
  const parts = text.split(/[\\/]/).filter((p) => p !== "");
  if (parts.length <= 2) return text;
  return `\u2026${separator}${parts.slice(-2).join(separator)}`;
}

function patternKind(pattern) {
  if (pattern.length >= 2 && pattern.startsWith("*") && pattern.endsWith("*")) return "containing";
  if (pattern.startsWith("*")) return "ending";
  if (pattern.endsWith("*")) return "starting";
  return "named";
}

function quoted(word) {
  return translateText("describe.quoted", { text: isolate(word.replace(/ /g, "\u00a0")) });
}

export function patternPhrase(patterns) {
  const groups = new Map();
  for (const pattern of patterns) {
    let kind = patternKind(pattern);
    let word = pattern.replace(/^\*+/, "").replace(/\*+$/, "");
    // Stars alone match every name: show the pattern itself rather than an empty word.
    if (word === "") {
      kind = "named";
      word = pattern;
    }
    if (!groups.has(kind)) groups.set(kind, []);
    groups.get(kind).push(word);
  }
  const open = textDirection() === "rtl" ? RLI : LRI;
  const phrases = [...groups].map(([kind, words]) => {
    const shown = words.length > 5 ? words.slice(0, 4) : words;
    const items = shown.map(quoted);
    if (words.length > 5) items.push(translatePlural("describe.pattern.more", words.length - 4));
    const list = `${open}${joinList(items, "or")}${PDI}`;
    return translateText(`describe.pattern.${kind}`, { list });
  });
  if (phrases.length === 1) return phrases[0];
  const [a, b, c, d] = phrases;
  if (phrases.length === 2) return translateText("describe.patterns.two", { a, b });
  if (phrases.length === 3) return translateText("describe.patterns.three", { a, b, c });
  return translateText("describe.patterns.four", { a, b, c, d });
}

const AGE_KEYS = { 1: "describe.age.day", 7: "describe.age.week", 14: "describe.age.two_weeks",
  30: "describe.age.month", 90: "describe.age.three_months" };

function agePhrase(days) {
  const key = AGE_KEYS[days];
  return key ? translateText(key) : translatePlural("describe.age.days", days);
}

function subjectPhrase(c) {
  const categories = Array.isArray(c.categories) ? c.categories : [];
  const extensions = Array.isArray(c.extensions) ? c.extensions : [];
  if (categories.length) {
    const ordered = categories.filter((k) => CATEGORIES.includes(k));
    return joinList(ordered.map((k) => translateText(`describe.kind.${k.toLowerCase()}`)), "and");
  }
  if (extensions.length) {
    // Each extension on its own: in a right-to-left sentence ".pdf" would otherwise read "pdf.".
    const shown = extensions.map((e) => (textDirection() === "rtl" ? isolate(`.${e}`) : `.${e}`));
    return translateText("describe.subject.extensions", { list: joinList(shown, "plain") });
  }
  return translateText("describe.subject.files");
}

function destinationPhrase(dest, watches, now, separator) {
  const parts = splitDestination(dest);
  let base = parts.base;
  if (base.startsWith("{watch}")) {
    const source = watches.length === 1
      ? shortenPath(watches[0], separator) : translateText("describe.dest.each_source");
    base = source + base.slice("{watch}".length);
  }
  // Where the files go, whole: the folders left out would be those the files land in. The
  // templates set it apart.
  base = placeNamed(base);
  const year = String(now.getFullYear()).padStart(4, "0");
  const month = String(now.getMonth() + 1).padStart(2, "0");
  const values = { base, year, month };
  if (parts.group === "year") {
    return translateText(parts.perType ? "describe.dest.per_type_year" : "describe.dest.year", values);
  }
  if (parts.group === "month") {
    return translateText(parts.perType ? "describe.dest.per_type_month" : "describe.dest.month", values);
  }
  return parts.perType ? translateText("describe.dest.per_type", values) : base;
}

// What an incomplete recipe still lacks, said on its open card in place of its description:
// a folder to watch, a destination folder, or both. Empty for a complete recipe.
export function missingSentence(rule) {
  if (isComplete(rule)) return "";
  const watches = Array.isArray(rule.watches) ? rule.watches : [];
  const noFolder = !watches.some((w) => String(w).trim() !== "");
  const action = rule.action || {};
  const noDest = action.kind === "move_to" && String(action.dest ?? "").trim() === "";
  return translateText(noFolder && noDest ? "describe.missing.both" : noFolder ? "describe.missing.folders"
    : "describe.missing.dest");
}

export function describeRecipe(rule, now = new Date(), separator = "\\") {
  if (!isComplete(rule)) return translateText("describe.unset");
  const c = rule.conditions || {};
  const watches = rule.watches.filter((w) => String(w).trim() !== "");
  const names = Array.isArray(c.name_patterns) ? c.name_patterns : [];
  const days = c.older_than_days;
  const values = {
    subject: subjectPhrase(c),
    patterns: names.length ? patternPhrase(names) : "",
    age: days ? agePhrase(days) : "",
    // Each folder set apart, so that a path keeps its own order inside the sentence.
    folders: joinList(watches.map((w) => isolate(shortenPath(w, separator))), "and"),
  };
  const variant = names.length && days ? "patterns_age" : names.length ? "patterns" : days ? "age" : "plain";
  const action = rule.action || {};
  let sentence;
  if (action.kind === "rename") {
    sentence = translateText(`describe.rename.${variant}`, { ...values, pattern: action.pattern ?? "" });
  } else if (action.kind === "stage_delete") {
    sentence = translateText(`describe.stage.${variant}`, values);
  } else {
    sentence = translateText(`describe.move.${variant}`,
      { ...values, dest: destinationPhrase(destinationAsMade(rule), watches, now, separator) });
  }
  const excludes = Array.isArray(c.exclude_patterns) ? c.exclude_patterns : [];
  if (excludes.length) {
    sentence += ` ${translateText("describe.exclusion", { patterns: patternPhrase(excludes) })}`;
  }
  return sentence;
}
