// The recipe editor's unsaved form state and the ways between it and a stored recipe.
// Pure data: nothing here touches the page.

export const CATEGORIES = ["Images", "Documents", "Archives", "Installers", "Audio", "Video", "Other"];
export const MATCH_MODES = ["contains", "starts", "ends", "exact"];
export const GROUPS = ["none", "year", "month"];

// A recipe can be switched on or run only with a watched folder and, when it moves files,
// a destination.
export function isComplete(rule) {
  const watches = Array.isArray(rule.watches) ? rule.watches : [];
  if (!watches.some((w) => String(w).trim() !== "")) return false;
  const action = rule.action || {};
  if (action.kind === "move_to" && String(action.dest ?? "").trim() === "") return false;
  return true;
}

function stripStars(pattern) {
  return pattern.replace(/^\*+/, "").replace(/\*+$/, "");
}

function shapeOf(pattern) {
  const starts = pattern.startsWith("*");
  const ends = pattern.endsWith("*");
  if (starts && ends) return "contains";
  if (ends) return "starts";
  if (starts) return "ends";
  return "exact";
}

// The simple form of a pattern list, or null when it can only be shown as written. A
// pattern made of stars alone matches every name; it stays in the written form, since
// the simple form has no word for it and would drop it on saving.
export function choiceFromPatterns(patterns) {
  const list = Array.isArray(patterns) ? patterns : [];
  if (list.length === 0) return { mode: "contains", words: [] };
  const shapes = new Set(list.map(shapeOf));
  if (shapes.size > 1) return null;
  const words = list.map(stripStars);
  if (words.some((w) => w === "" || w.includes("*") || w.includes("?"))) return null;
  return { mode: [...shapes][0], words };
}

export function patternsFromChoice(choice) {
  const words = choice.words.map((w) => String(w).trim()).filter((w) => w !== "");
  switch (choice.mode) {
    case "starts": return words.map((w) => `${w}*`);
    case "ends": return words.map((w) => `*${w}`);
    case "exact": return words;
    default: return words.map((w) => `*${w}*`);
  }
}

// Lists are typed with commas; the Arabic comma counts as one too.
export const LIST_COMMA = /[,\u060C]/;

export function splitList(text) {
  return String(text ?? "").split(LIST_COMMA).map((p) => p.trim()).filter((p) => p !== "");
}

// Cuts a destination template into its base, the folder per kind and the date folder, when
// joining those parts names the same folders in the same order. Any other template stays whole
// in the base, so the editor shows the folders files really go to.
export function splitDestination(dest) {
  const text = String(dest ?? "");
  const parts = cutDestination(text);
  if (sameFolders(joinDestination(parts, "/"), text)) return parts;
  return { base: text.replace(/[\\/]+$/, ""), perType: false, group: "none" };
}

function cutDestination(text) {
  let rest = text;
  let group = "none";
  if (/[\\/]?\{year\}-\{month\}/.test(rest)) {
    group = "month";
    rest = rest.replace(/[\\/]?\{year\}-\{month\}/g, "");
  } else if (/[\\/]?\{year\}/.test(rest)) {
    group = "year";
    rest = rest.replace(/[\\/]?\{year\}/g, "");
  }
  let perType = false;
  if (/[\\/]?\{category\}/.test(rest)) {
    perType = true;
    rest = rest.replace(/[\\/]?\{category\}/g, "");
  }
  return { base: rest.replace(/[\\/]+$/, ""), perType, group };
}

// Whether two destinations name the same folders, whichever separators they use.
function sameFolders(a, b) {
  const folders = (text) => String(text).split(/[\\/]+/).filter((f) => f !== "").join("/");
  const rooted = (text) => /^[\\/]/.test(String(text));
  return rooted(a) === rooted(b) && folders(a) === folders(b);
}

// The kind and date folders a base makes by itself, as the editor's options would say them:
// {perType, group}, group null when it names no date.
function foldersOfBase(base) {
  const text = String(base ?? "");
  const group = text.includes("{month}") ? "month" : text.includes("{year}") ? "year" : null;
  return { perType: text.includes("{category}"), group };
}

// What the editor's kind and date options show for destination parts. A folder the base
// already makes (a destination shown whole) shows as chosen and fixed, and is never added a
// second time.
export function destinationChoices(parts) {
  const held = foldersOfBase(parts.base);
  return {
    perType: held.perType || Boolean(parts.perType),
    perTypeFixed: held.perType,
    group: held.group ?? parts.group,
    groupFixed: held.group !== null,
  };
}

// A folder the base already makes is not added again.
export function joinDestination(parts, separator) {
  let dest = String(parts.base ?? "").replace(/[\\/]+$/, "");
  const held = foldersOfBase(dest);
  if (parts.perType && !held.perType) dest += `${separator}{category}`;
  if (held.group === null) {
    if (parts.group === "year") dest += `${separator}{year}`;
    else if (parts.group === "month") dest += `${separator}{year}-{month}`;
  }
  return dest;
}

// The place token a destination base begins with ("{documents}"), or "".
export function leadingToken(base) {
  const m = /^\{[a-z]+\}/.exec(String(base ?? ""));
  return m ? m[0] : "";
}

// The sub-folder part of a base that begins with a token: the rest after the token and one
// separator.
export function subFolderOf(base) {
  const token = leadingToken(base);
  if (!token) return "";
  const rest = base.slice(token.length);
  return rest.startsWith("\\") || rest.startsWith("/") ? rest.slice(1) : rest;
}

export function withSubFolder(base, text, separator) {
  const sub = String(text ?? "").trim().replace(/^[\\/]+/, "").replace(/[\\/]+$/, "");
  const head = leadingToken(base) || String(base ?? "");
  return sub === "" ? head : `${head}${separator}${sub}`;
}

export function formFromRecipe(rule) {
  const c = rule.conditions || {};
  const categories = Array.isArray(c.categories) ? [...c.categories] : [];
  const extensions = Array.isArray(c.extensions) ? [...c.extensions] : [];
  const names = Array.isArray(c.name_patterns) ? c.name_patterns : [];
  const excludes = Array.isArray(c.exclude_patterns) ? c.exclude_patterns : [];
  const action = rule.action || {};
  const days = c.older_than_days;
  return {
    mode: rule.mode === "manual" ? "manual" : "watch",
    watches: Array.isArray(rule.watches) ? [...rule.watches] : [],
    allTypes: categories.length === 0 && extensions.length === 0,
    categories,
    extensions,
    name: choiceFromPatterns(names),
    rawPatterns: names.join(", "),
    exclude: choiceFromPatterns(excludes),
    rawExcludes: excludes.join(", "),
    anyAge: days === null || days === undefined,
    days: days === null || days === undefined ? 3 : days,
    dest: action.kind === "move_to" ? splitDestination(action.dest) : null,
    // The destination as the form was made from it: saved as it is while the parts shown of
    // it stay as they were.
    storedDest: action.kind === "move_to" ? String(action.dest ?? "") : null,
    pdfText: c.pdf_text === true,
    pdfWords: Array.isArray(c.pdf_words) ? c.pdf_words.join(", ") : "",
  };
}

function patternsOf(choice, raw) {
  return choice ? patternsFromChoice(choice) : splitList(raw);
}

function wholeDays(days) {
  const n = Number(days);
  return Number.isFinite(n) && n > 0 ? Math.floor(n) : 0;
}

// An untouched destination goes back as it came, its separators and all; a changed one in the
// order base, kind folder, date folder, which the editor and the description show.
function destinationOfForm(form, separator) {
  if (typeof form.storedDest === "string") {
    const shown = splitDestination(form.storedDest);
    const { base, perType, group } = form.dest;
    if (shown.base === base && shown.perType === perType && shown.group === group) return form.storedDest;
  }
  return joinDestination(form.dest, separator);
}

export function recipeFromForm(rule, form, separator) {
  const conditions = {
    categories: form.allTypes ? [] : [...form.categories],
    extensions: form.allTypes ? [] : [...form.extensions],
    name_patterns: patternsOf(form.name, form.rawPatterns),
    exclude_patterns: patternsOf(form.exclude, form.rawExcludes),
    older_than_days: form.anyAge ? null : wholeDays(form.days),
  };
  if (form.pdfText) conditions.pdf_text = true;
  const words = splitList(form.pdfWords);
  if (words.length > 0) conditions.pdf_words = words;
  let action = rule.action;
  if (rule.action && rule.action.kind === "move_to" && form.dest) {
    action = { kind: "move_to", dest: destinationOfForm(form, separator) };
  }
  return {
    ...rule,
    mode: form.mode,
    watches: form.watches.map((w) => String(w).trim()).filter((w) => w !== ""),
    conditions,
    action,
  };
}
