// Pure logbook logic shared by the Logbook and Staging tabs: no DOM, no commands.
import { FSI, PDI } from "./dom.js";

export const LOG_ROW_LIMIT = 300;
export const WEEK_SECONDS = 604800;

export function defaultFilter() {
  return { query: "", rule: "", since: "", until: "", state: "all" };
}

export function isFilterActive(filter) {
  return (
    filter.query.trim() !== "" ||
    filter.rule !== "" ||
    filter.since !== "" ||
    filter.until !== "" ||
    filter.state !== "all"
  );
}

// `staged`: the ids of the files the Staging tab lists (a Set), or null when not known. A
// staged entry that is not among them is gone: its file was removed outside the program.
export function entryState(entry, staged = null) {
  if (entry.purged) return "gone";
  if (entry.undone) return "put_back";
  if (entry.kind === "staged") return staged === null || staged.has(String(entry.id)) ? "staging" : "gone";
  return "moved";
}

export const STATE_LABEL_KEYS = {
  gone: "activity.deleted",
  put_back: "logbook.state.put_back",
  staging: "logbook.state.staging",
  moved: "logbook.state.moved",
};

// Direction controls inside a name would reorder what the user reads ("gnp.exe" shown as
// "exe.png"); they are shown as visible marks instead.
const BIDI_CONTROLS = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;

export function visibleText(text) {
  return String(text ?? "").replace(BIDI_CONTROLS,
    (c) => `\u2039U+${c.codePointAt(0).toString(16).toUpperCase().padStart(4, "0")}\u203a`);
}

// Splits at the last "/" or "\" into { folder, name }.
export function splitPath(path) {
  const text = String(path ?? "");
  const cut = Math.max(text.lastIndexOf("/"), text.lastIndexOf("\\"));
  if (cut < 0) return { folder: "", name: text };
  return { folder: text.slice(0, cut), name: text.slice(cut + 1) };
}

// A folder of more than two parts shows as "…", the separator and its last two parts.
export function shortFolder(folder) {
  const text = String(folder ?? "");
  if (!/[\\/]/.test(text)) return text;
  const parts = text.split(/[\\/]/).filter((p) => p !== "");
  if (parts.length <= 2) return text;
  const sep = text.includes("/") ? "/" : "\\";
  return "\u2026" + sep + parts.slice(-2).join(sep);
}

const DATE_RE = /^(\d{4})-(\d{2})-(\d{2})$/;

// Local midnight at the start of a year-month-day date, in Unix seconds; null when not a date.
export function localMidnight(dateText, dayOffset = 0) {
  const m = DATE_RE.exec(dateText);
  if (!m) return null;
  const year = Number(m[1]);
  const month = Number(m[2]);
  const day = Number(m[3]);
  if (month < 1 || month > 12 || day < 1 || day > 31) return null;
  const d = new Date(year, month - 1, day + dayOffset);
  d.setFullYear(year, month - 1, day + dayOffset); // years below 100
  return d.getTime() / 1000;
}

const pad2 = (n) => String(n).padStart(2, "0");

export function localDateText(seconds) {
  const d = new Date(seconds * 1000);
  return `${String(d.getFullYear()).padStart(4, "0")}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

export function localTimeText(seconds) {
  const d = new Date(seconds * 1000);
  return `${pad2(d.getHours())}:${pad2(d.getMinutes())}:${pad2(d.getSeconds())}`;
}

const haystacks = new WeakMap();

function haystackOf(entry) {
  let text = haystacks.get(entry);
  if (text === undefined) {
    const from = splitPath(entry.from);
    const to = splitPath(entry.to);
    text = [from.name, to.name, from.folder, to.folder].join("\n").toLowerCase();
    haystacks.set(entry, text);
  }
  return text;
}

// Makes the search texts of entries[start, end) ahead of a search; returns where it stopped.
export function searchTextsUpTo(entries, start, end) {
  const stop = Math.min(end, entries.length);
  for (let i = start; i < stop; i += 1) haystackOf(entries[i]);
  return stop;
}

// Returns a predicate for one entry; the date bounds are worked out once. `staged` as for
// entryState.
export function filterMatcher(filter, staged = null) {
  const query = filter.query.trim().toLowerCase();
  const since = filter.since ? localMidnight(filter.since) : null;
  // The until day ends at the next local midnight, which is 23 or 25 hours away on a clock change.
  const until = filter.until ? localMidnight(filter.until, 1) : null;
  const rule = filter.rule;
  const state = filter.state;
  return (entry) => {
    if (rule !== "" && entry.rule !== rule) return false;
    if (state !== "all" && entryState(entry, staged) !== state) return false;
    if (since !== null && !(entry.ts >= since)) return false;
    if (until !== null && !(entry.ts < until)) return false;
    if (query !== "" && !haystackOf(entry).includes(query)) return false;
    return true;
  };
}

export function filterEntries(entries, filter, staged = null) {
  if (!isFilterActive(filter)) return entries;
  return entries.filter(filterMatcher(filter, staged));
}

// The week line's counts. With the staged ids known, the staging count is theirs (what the
// Staging tab lists, however old); else the staged entries of `entries`.
export function weekCounts(entries, now, staged = null) {
  const counts = { moved: 0, put_back: 0, staging: 0 };
  const weekStart = now - WEEK_SECONDS;
  for (const entry of entries) {
    const state = entryState(entry, staged);
    if (state === "staging") counts.staging += 1;
    else if ((state === "moved" || state === "put_back") && entry.ts >= weekStart) counts[state] += 1;
  }
  if (staged !== null) counts.staging = staged.size;
  return counts;
}

// The filter a week-line button sets.
export function weekFilter(state, now) {
  const filter = defaultFilter();
  filter.state = state;
  if (state === "moved" || state === "put_back") filter.since = localDateText(now - WEEK_SECONDS);
  return filter;
}

// Neighbouring entries with the same run id (or, without one, the same id) form one run.
export function groupByRun(entries) {
  const runs = [];
  let last = null;
  for (const entry of entries) {
    const key = entry.run ? entry.run : entry.id;
    if (last && last.key === key) {
      last.entries.push(entry);
    } else {
      last = { key, rule: entry.rule, ts: entry.ts, entries: [entry] };
      runs.push(last);
    }
  }
  return runs;
}

// Cells that a spreadsheet would read as a formula get an apostrophe in front.
export function csvCell(value) {
  let text = String(value ?? "");
  if (/^[=+\-@\t\r]/.test(text)) text = "'" + text;
  if (/[",\r\n]/.test(text)) text = '"' + text.replace(/"/g, '""') + '"';
  return text;
}

export const CSV_HEADER = ["date", "time", "file", "from", "to", "recipe", "state"];

// names: { recipe(rule) -> display name, state(state) -> label in the page language };
// `staged` as for entryState.
export function logbookCsv(entries, names, staged = null) {
  const rows = [CSV_HEADER];
  for (const entry of entries) {
    rows.push([
      localDateText(entry.ts),
      localTimeText(entry.ts),
      splitPath(entry.from).name,
      entry.from,
      entry.to,
      names.recipe(entry.rule),
      names.state(entryState(entry, staged)),
    ]);
  }
  return rows.map((row) => row.map(csvCell).join(",") + "\r\n").join("");
}

// Locale used for dates in each page language; English takes the engine's default.
export function dateLocale(lang) {
  switch (lang) {
    case "ar":
      return "ar-u-nu-latn";
    case "es":
      return "es";
    case "fr":
      return "fr";
    default:
      return undefined;
  }
}

// Making a formatter costs about a millisecond, so one is kept per language and form.
const formatters = new Map();

export function formatWhen(seconds, lang, dateOnly = false) {
  const key = `${lang}|${dateOnly}`;
  let formatter = formatters.get(key);
  if (!formatter) {
    const options = dateOnly ? {} : { dateStyle: "short", timeStyle: "short" };
    formatter = new Intl.DateTimeFormat(dateLocale(lang), options);
    formatters.set(key, formatter);
  }
  return FSI + formatter.format(new Date(seconds * 1000)) + PDI;
}

// Distinct recipe names of the log, ordered by their display names.
export function recipeChoices(entries, displayName, lang) {
  const names = [...new Set(entries.map((e) => e.rule))];
  const shown = new Map(names.map((n) => [n, displayName(n)]));
  const collator = new Intl.Collator(lang);
  return names.sort((a, b) => collator.compare(shown.get(a), shown.get(b)));
}
