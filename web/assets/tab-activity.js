// The Logbook tab: pins, the week line, filters, the list of actions with Undo and Redo, export.
import {
  invokeCommand, pageLanguage, recipeDisplayName, translatePlural, translateText as t,
} from "./shared.js";
import { askThroughDialog } from "./dialog-guard.js";
import { setStatus } from "./status-line.js";
import { onStagingRead, refreshStagingCount, stagedIds } from "./staging-count.js";
import {
  LOG_ROW_LIMIT, STATE_LABEL_KEYS, defaultFilter, filterEntries, formatWhen, groupByRun,
  isFilterActive, logbookCsv, recipeChoices, searchTextsUpTo, shortFolder, splitPath, visibleText, weekCounts,
  weekFilter,
} from "./logbook-logic.js";
import { FIRST_PIECE, readFirstPiece, readOlderPieces } from "./logbook-read.js";
import { afterNextFrame, sliceOf } from "./slices.js";
import { chunkedTable, placeInChunks, setColumns } from "./row-chunks.js";
import { act, el, errorText, fillNodes, fire, isolate, isolatePath } from "./dom.js";

let storedLog = [];
let filter = defaultFilter();
let renderCount = 0;
let stopWatchingStaging = () => {};
// The ids whose undo or redo is on its way: their rows show busy and take no second press.
const pending = new Set();

export function resetFilter() {
  filter = defaultFilter();
}

export function focusSearch() {
  const box = document.getElementById("log-q");
  if (box) box.focus();
}

// Draws the tab from the newest piece of the logbook as soon as it is read; the older pieces
// follow, and the week line, the counts and the list grow with each. #log-body is aria-busy
// until the last piece is in and its rows are drawn.
export async function render(panel, options = {}) {
  const ticket = ++renderCount;
  let unreadable = null;
  // One reading of what is in staging for the week line and the count beside the tab.
  fire(refreshStagingCount());
  const replies = Promise.all([
    readFirstPiece().catch((error) => { unreadable = errorText(error); }),
    invokeCommand("get_pinned"),
  ]);
  // While the program reads, what does not depend on the log is made and measured (after the
  // frame that shows the tab), so that the frame that shows the log has little else to do.
  await new Promise((resolve) => afterNextFrame(resolve));
  if (ticket !== renderCount) return;
  const view = newView(panel);
  sizeColumns(view, []);
  const [log, pins] = await replies;
  if (ticket !== renderCount) return; // a newer render draws the panel
  stopWatchingStaging();
  storedLog = Array.isArray(log) ? log : [];
  const parts = [];
  if (Array.isArray(pins) && pins.length > 0) parts.push(pinnedBox(panel, pins));
  if (unreadable !== null) {
    showUnreadable(panel, parts, unreadable);
    return;
  }
  if (storedLog.length === 0) {
    parts.push(el("p", { class: "empty", text: t("activity.empty") }));
    panel.replaceChildren(...parts);
    return;
  }
  view.reading = storedLog.length === FIRST_PIECE;
  sizeColumns(view, storedLog);
  parts.push(
    view.week,
    el("p", { class: "hint", text: t("logbook.any_time") }),
    view.row,
    view.count,
    view.body,
    el("div", { class: "export-row" }, view.exportButton,
       el("span", { class: "hint", text: t("logbook.export_hint") })),
  );
  panel.replaceChildren(...parts);
  fillRecipeChoices(view);
  putFilter(view);
  wireTools(view);
  drawWeek(view);
  // The rows come in the next frame: this one has the panel to lay out.
  view.body.setAttribute("aria-busy", "true");
  afterNextFrame(() => {
    if (ticket === renderCount) drawList(view);
  });
  if (options.focus) view.query.focus();
  prepareSearch(storedLog);
  stopWatchingStaging = onStagingRead(() => {
    // A tab not shown is drawn anew when it is.
    if (view.panel.hidden || !view.panel.contains(view.body)) return;
    view.matched = null;
    drawWeek(view);
    drawList(view);
  });
  if (view.reading) fire(readRest(view, ticket, parts));
}

function newView(panel) {
  return {
    panel,
    week: el("p", { id: "week", class: "week" }),
    count: el("p", { id: "log-count", class: "muted log-count" }),
    body: el("div", { id: "log-body", class: "log-body" }),
    exportButton: el("button", { id: "log-export", class: "btn ghost", type: "button", text: t("logbook.export") }),
    reading: false,
    rowsToCome: false,
    kinds: new Set(),
    rules: [],
    ...buildTools(),
    ...listParts(),
  };
}

async function readRest(view, ticket, parts) {
  const current = () => ticket === renderCount;
  try {
    await readOlderPieces(storedLog, { current, grew: () => grew(view) });
  } catch (error) {
    if (current()) showUnreadable(view.panel, parts.filter((part) => part.id === "pinned"), errorText(error));
    return;
  }
  if (!current()) return;
  view.reading = false;
  drawList(view);
}

// A logbook that cannot be read is said as such, never shown as an empty one.
function showUnreadable(panel, parts, text) {
  panel.replaceChildren(...parts, el("p", { class: "tab-error", role: "alert", text }));
}

// A piece more of the logbook is in: what counts over the whole of it is drawn again.
function grew(view) {
  view.matched = null;
  fillRecipeChoices(view);
  drawWeek(view);
  if (storedLog.some((entry) => !view.kinds.has(entry.kind))) sizeColumns(view, storedLog);
  drawList(view);
  prepareSearch(storedLog);
}

// Makes the search text of every entry while the page is idle, so the first keystroke only
// compares. Entries added to the log later are taken up where it stopped.
let prepared = { entries: null, at: 0, running: false };

function prepareSearch(entries) {
  if (prepared.entries !== entries) prepared = { entries, at: 0, running: false };
  if (prepared.running) return;
  const job = prepared;
  job.running = true;
  const idle = globalThis.requestIdleCallback
    ?? ((step) => setTimeout(() => step({ timeRemaining: () => 10 }), 20));
  const step = (deadline) => {
    if (job !== prepared) return; // a newer render has its own
    do {
      job.at = searchTextsUpTo(entries, job.at, job.at + 500);
    } while (job.at < entries.length && deadline.timeRemaining() > 2);
    if (job.at < entries.length) idle(step);
    else job.running = false;
  };
  idle(step);
}

// The parts of the list that live as long as one drawing of the tab: the table, and the rows
// and run heads made so far, so that a keystroke makes only the rows it has not shown yet.
function listParts() {
  const what = el("th", { class: "col-what", role: "columnheader", text: t("activity.col.what") });
  const actions = el("th", { class: "col-actions", role: "columnheader" });
  const frame = chunkedTable("log-list", "log logbook", el("tr", { role: "row" },
    what, el("th", { class: "col-file", role: "columnheader", text: t("activity.col.file") }), actions),
    t("tabs.activity"));
  return {
    list: [el("p", { class: "hint log-promise", text: t("activity.run.stay_put") }), frame],
    frame,
    placed: [],
    widths: [],
    columns: { what, actions },
    labels: rowLabels(),
    rows: new WeakMap(),
    heads: new Map(),
    matched: null,
    drawing: 0,
  };
}

// The tables lay out at fixed widths, so rows added later never move the ones drawn: the first
// and last columns are as wide as the widest cell an entry of the three kinds, or of another
// kind that `entries` hold, can give them, measured on sample rows; measured again only for
// another kind of entry, language or page size.
let measured = { key: "", widths: [] };

function sizeColumns(view, entries) {
  const kinds = new Set([...Object.keys(KIND_KEYS), ...entries.map((entry) => entry.kind)]);
  view.kinds = kinds;
  const key = [pageLanguage(), document.documentElement.style.zoom, ...[...kinds].sort()].join("\n");
  if (key !== measured.key) measured = { key, widths: measureColumns(view, kinds) };
  if (measured.widths.length === 0) return;
  view.widths = measured.widths;
  setColumns(view.frame, view.widths);
  view.frame.classList.add("fixed");
}

function measureColumns(view, kinds) {
  const samples = [el("tr", {}, el("th", { class: "col-what", text: view.columns.what.textContent }),
                      el("th", { class: "col-file" }), el("th", { class: "col-actions" }))];
  for (const kind of kinds) {
    for (const state of [{}, { undone: true }, { redone: true }, { purged: true }]) {
      samples.push(newEntryRow({ kind, from: "", to: "", ...state }, view.labels));
    }
  }
  const probe = el("table", { class: "log logbook sizing", "aria-hidden": "true" }, el("tbody", {}, ...samples));
  document.body.append(probe);
  // Computed widths are in the page's own pixels, whatever its zoom.
  const widest = (column) => Math.ceil(Math.max(...samples.map(
    (row) => Number.parseFloat(getComputedStyle(row.cells[column]).width) || 0)));
  const what = widest(0);
  const actions = widest(2);
  probe.remove();
  return what === 0 ? [] : [what, 0, actions];
}

function pinnedBox(panel, pins) {
  const list = el("ul", { class: "pinned-list" });
  for (const pin of pins) {
    const label = el("span", {
      class: pin.exists ? "pin-label" : "pin-label dim", dir: "auto", text: visibleText(pin.label),
    });
    const item = el("li", {}, label);
    if (!pin.exists) item.append(" ", el("span", { class: "dim", text: t("activity.pinned.gone") }));
    const release = el("button", {
      class: "btn ghost small unpin", type: "button", text: t("activity.pinned.release"),
      dataset: { path: String(pin.path) },
    });
    release.addEventListener("click", act(async () => {
      await invokeCommand("unpin", { path: release.dataset.path });
      setStatus(t("activity.released"));
      await render(panel);
    }));
    item.append(" ", release);
    list.append(item);
  }
  return el("section", { id: "pinned", class: "pinned" },
            el("h3", { class: "section-title", text: t("activity.pinned.title") }),
            el("p", { class: "hint", text: t("activity.pinned.hint") }),
            list);
}

function option(value, label) {
  return el("option", { value, text: label });
}

function buildTools() {
  const query = el("input", {
    id: "log-q", type: "search", placeholder: t("logbook.search"), "aria-label": t("logbook.search"),
    autocomplete: "off", spellcheck: "false", dir: "auto",
  });
  const rule = el("select", { id: "log-rule", "aria-label": t("activity.col.recipe") });
  const since = el("input", { id: "log-since", type: "date", required: true });
  const until = el("input", { id: "log-until", type: "date", required: true });
  const state = el("select", { id: "log-state", "aria-label": t("logbook.state") });
  for (const value of ["all", "moved", "put_back", "staging"]) {
    state.append(option(value, t(`logbook.state.${value}`)));
  }
  const clear = el("button", {
    id: "log-clear", class: "btn ghost small", type: "button", hidden: true, text: t("logbook.clear"),
  });
  const row = el("div", { id: "log-tools", class: "log-tools" },
    query,
    rule,
    el("label", { class: "date-field" }, el("span", { text: t("logbook.since") }), since),
    el("label", { class: "date-field" }, el("span", { text: t("logbook.until") }), until),
    state,
    clear);
  return { row, query, rule, since, until, state, clear };
}

// The recipe choice: every recipe of the log read so far, by display name; drawn again only
// when the log brought another recipe.
function fillRecipeChoices(view) {
  const names = recipeChoices(storedLog, recipeDisplayName, pageLanguage());
  if (names.length === view.rules.length && names.every((name, i) => name === view.rules[i])) return;
  view.rules = names;
  view.rule.replaceChildren(option("", t("logbook.all_recipes")),
                            ...names.map((name) => option(name, recipeDisplayName(name))));
  view.rule.value = filter.rule;
}

function putFilter(view) {
  view.query.value = filter.query;
  view.rule.value = filter.rule;
  view.since.value = filter.since;
  view.until.value = filter.until;
  view.state.value = filter.state;
}

function wireTools(view) {
  view.query.addEventListener("input", () => {
    filter.query = view.query.value;
    drawList(view);
  });
  for (const [control, field] of [[view.rule, "rule"], [view.since, "since"], [view.until, "until"],
                                  [view.state, "state"]]) {
    control.addEventListener("change", () => {
      filter[field] = control.value;
      drawList(view);
    });
  }
  view.clear.addEventListener("click", () => {
    resetFilter();
    putFilter(view);
    drawList(view);
  });
  view.exportButton.addEventListener("click", act(() => exportLog()));
  view.body.addEventListener("click", (event) => {
    const button = event.target.closest("button[data-act]");
    if (!button || !view.body.contains(button)) return;
    const { act: action, id, path } = button.dataset;
    if (action === "undo" || action === "redo") act(() => undoOrRedo(view, action, id, button))();
    else if (action === "reveal") act(() => reveal(path))();
  });
}

function weekButton(view, count, state, now) {
  const button = el("button", { class: "btn link week-n", type: "button", text: String(count) });
  button.addEventListener("click", () => {
    filter = weekFilter(state, now);
    putFilter(view);
    drawList(view);
  });
  return button;
}

// The staging count is the page's one count of staged files (staging-count.js), "…" until
// its first reading is in.
function drawWeek(view) {
  const now = Date.now() / 1000;
  const staged = stagedIds();
  const counts = weekCounts(storedLog, now, staged);
  view.week.replaceChildren(fillNodes(t("logbook.week"), {
    moved: weekButton(view, counts.moved, "moved", now),
    put_back: weekButton(view, counts.put_back, "put_back", now),
    staging: weekButton(view, staged === null ? "\u2026" : counts.staging, "staging", now),
  }));
}

// The entries the filter keeps. A query that only grows, the other fields the same, looks
// only through what the shorter query kept.
function matchingEntries(view) {
  const query = filter.query.trim().toLowerCase();
  const staged = stagedIds();
  const last = view.matched;
  const narrower = last && query.includes(last.query) && last.rule === filter.rule &&
    last.since === filter.since && last.until === filter.until && last.state === filter.state &&
    last.staged === staged;
  const entries = filterEntries(narrower ? last.entries : storedLog, filter, staged);
  view.matched = { ...filter, query, staged, entries };
  return entries;
}

// The rows a keystroke draws before its frame: more than a window shows. The rest follow a
// slice a frame, so no keystroke waits for 300 new rows.
const FIRST_ROWS = 24;

// #log-body is aria-busy while the log is still being read or rows are still to come.
function showBusy(view) {
  if (view.reading || view.rowsToCome) view.body.setAttribute("aria-busy", "true");
  else view.body.removeAttribute("aria-busy");
}

function drawList(view) {
  const filtered = matchingEntries(view);
  const active = isFilterActive(filter);
  const ticket = ++view.drawing;
  view.clear.hidden = !active;
  // What is exported is the whole log that matches: not before all of it is read.
  view.exportButton.disabled = filtered.length === 0 || view.reading;
  if (active) {
    view.count.textContent = translatePlural("logbook.count.filtered", filtered.length, { total: storedLog.length });
  } else if (filtered.length > LOG_ROW_LIMIT) {
    view.count.textContent = t("logbook.count.newest", { drawn: LOG_ROW_LIMIT, total: filtered.length });
  } else {
    view.count.textContent = "";
  }
  if (filtered.length === 0) {
    view.rowsToCome = false;
    showBusy(view);
    view.body.replaceChildren(el("p", { class: "empty", text: t("logbook.none") }));
    return;
  }
  const items = [];
  for (const run of groupByRun(filtered.slice(0, LOG_ROW_LIMIT))) {
    items.push(run);
    items.push(...run.entries);
  }
  if (view.body.lastChild !== view.frame) view.body.replaceChildren(...view.list);
  let drawn = placeRows(view, items, FIRST_ROWS);
  view.rowsToCome = drawn < items.length;
  showBusy(view);
  if (!view.rowsToCome) return;
  const more = () => {
    if (ticket !== view.drawing || !view.frame.isConnected) return; // a newer drawing took over
    const slice = sliceOf(items, drawn, (item) => rowOf(view, item));
    setRows(view, view.placed.slice(0, drawn).concat(slice.made));
    drawn = slice.next;
    view.rowsToCome = drawn < items.length;
    if (view.rowsToCome) afterNextFrame(more);
    else showBusy(view);
  };
  afterNextFrame(more);
}

// The row of a run (its head) or of an entry, made the first time it is drawn.
function rowOf(view, item) {
  return item.entries ? runHead(view, item) : entryRow(view, item);
}

// The row drawn for an item before, if any.
function drawnRow(view, item) {
  return item.entries ? view.heads.get(runKey(item)) : view.rows.get(item);
}

function runKey(run) {
  return `${run.key}\u0000${run.entries[0].id}\u0000${run.entries.length}`;
}

function runHead(view, run) {
  const key = runKey(run);
  let head = view.heads.get(key);
  if (!head) {
    const text = translatePlural("activity.run.head", run.entries.length, {
      recipe: recipeDisplayName(run.rule), when: formatWhen(run.ts, pageLanguage()),
    });
    head = el("tr", { class: "run-head", role: "row" },
              el("td", { colspan: "3", role: "cell" }, el("strong", { text })));
    view.heads.set(key, head);
  }
  return head;
}

// Puts the rows of the first `count` items in the list in order, touching only the chunks
// whose rows come or go; the rows drawn before that follow in the same order stay too. Returns
// how many items have their row in place.
function placeRows(view, items, count) {
  const wanted = items.slice(0, count).map((item) => rowOf(view, item));
  while (wanted.length < items.length) {
    const next = view.placed[wanted.length];
    if (!next || next !== drawnRow(view, items[wanted.length])) break;
    wanted.push(next);
  }
  setRows(view, wanted);
  return wanted.length;
}

function setRows(view, rows) {
  view.placed = rows;
  placeInChunks(view.frame, rows, { widths: view.widths, tableClass: "log logbook" });
}

const KIND_KEYS = { staged: "activity.kind.staged", moved: "activity.kind.moved", renamed: "activity.kind.renamed" };

// The texts every row shares, looked up once per drawing.
function rowLabels() {
  const kinds = {};
  for (const [kind, key] of Object.entries(KIND_KEYS)) kinds[kind] = t(key);
  return {
    kinds, putBack: t("activity.note.put_back"), refiled: t("activity.note.refiled"), reveal: t("logbook.reveal"),
    deleted: t("activity.deleted"), undo: t("activity.undo"), redo: t("activity.redo"),
  };
}

function entryRow(view, entry) {
  let row = view.rows.get(entry);
  if (!row) {
    row = newEntryRow(entry, view.labels);
    view.rows.set(entry, row);
  }
  return row;
}

function newEntryRow(entry, labels) {
  const what = el("td", { class: "col-what", role: "cell" },
    Object.hasOwn(labels.kinds, entry.kind) ? labels.kinds[entry.kind] : String(entry.kind));
  if (!entry.purged && (entry.undone || entry.redone)) {
    what.append(" ", el("span", { class: "dim note", text: entry.undone ? labels.putBack : labels.refiled }));
  }
  const from = splitPath(entry.from);
  const to = splitPath(entry.to);
  const file = el("td", { class: "col-file", role: "cell", title: t("activity.path", { from: isolatePath(visibleText(entry.from)), to: isolatePath(visibleText(entry.to)) }) },
    el("div", {}, el("strong", { class: "log-name", dir: "auto", text: visibleText(from.name) })),
    el("div", { class: "log-path", text: t("logbook.from_to", {
      from: isolatePath(visibleText(shortFolder(from.folder))), to: isolatePath(visibleText(shortFolder(to.folder))),
    }) }));
  if (entry.why) file.append(el("div", { class: "why", text: t("logbook.why", { word: isolate(visibleText(entry.why)) }) }));
  const actions = el("td", { class: "row-actions", role: "cell" });
  if (!entry.purged) {
    const shown = entry.undone ? entry.from : entry.to;
    actions.append(el("button", {
      class: "btn ghost small reveal", type: "button", title: visibleText(shown), text: labels.reveal,
      dataset: { act: "reveal", path: shown },
    }));
  }
  if (entry.purged) {
    actions.append(el("span", { class: "dim", text: labels.deleted }));
  } else if (entry.undone) {
    actions.append(el("button", {
      class: "btn ghost small redo", type: "button", text: labels.redo, dataset: { act: "redo", id: entry.id },
    }));
  } else {
    actions.append(el("button", {
      class: "btn ghost small undo", type: "button", text: labels.undo, dataset: { act: "undo", id: entry.id },
    }));
  }
  const row = el("tr", { class: "entry", role: "row" }, what, file, actions);
  if (pending.has(entry.id)) showRowBusy(row);
  return row;
}

// A row whose undo or redo is on its way: marked busy, its button taking no press. The button
// keeps its word, so the column keeps its width; the status line says what is under way.
function showRowBusy(row) {
  const button = row.querySelector("button.undo, button.redo");
  if (!button) return;
  row.setAttribute("aria-busy", "true");
  button.disabled = true;
  button.classList.add("working");
}

async function undoOrRedo(view, which, id, button) {
  // The reply may take seconds with a large logbook: the row shows busy until it comes.
  if (pending.has(id)) return;
  pending.add(id);
  const row = button.closest("tr");
  if (row) showRowBusy(row);
  setStatus(t(which === "undo" ? "busy.undoing" : "busy.redoing"));
  try {
    const where = await invokeCommand(which === "undo" ? "undo_action" : "redo_action", { id });
    pending.delete(id);
    redrawEntry(view, id, which);
    setStatus(t(which === "undo" ? "activity.undone" : "activity.redone", { where: isolatePath(visibleText(where)) }));
  } catch (error) {
    pending.delete(id);
    redrawEntry(view, id, null);
    setStatus(t(which === "undo" ? "activity.undo_failed" : "activity.redo_failed",
                      { error: errorText(error) }), "warn");
  }
  // Drawing the tab again reads the staging count again too.
  await render(view.panel);
}

// The entry's row drawn again at once, as the undo or redo `done` left it, or as it was when
// none was done: reading the whole logbook again takes a while, and the tab is drawn anew when
// it has.
function redrawEntry(view, id, done) {
  const entry = storedLog.find((e) => e.id === id);
  if (!entry || !view.panel.contains(view.body)) return;
  if (done) entry.undone = done === "undo";
  if (done === "redo") entry.redone = true;
  view.rows.delete(entry);
  view.matched = null;
  drawWeek(view);
  drawList(view);
}

async function reveal(path) {
  try {
    await invokeCommand("reveal_entry", { path });
    setStatus(t("logbook.revealed", { where: isolatePath(visibleText(path)) }));
  } catch (error) {
    setStatus(t("logbook.reveal_failed", { error: errorText(error) }), "warn");
  }
}

async function exportLog() {
  const staged = stagedIds();
  const matching = filterEntries(storedLog, filter, staged);
  if (matching.length === 0) return;
  const csv = logbookCsv(matching, {
    recipe: recipeDisplayName,
    state: (state) => t(STATE_LABEL_KEYS[state]),
  }, staged);
  let path;
  try {
    path = await askThroughDialog("export-logbook", "export_logbook", { title: t("logbook.export"), csv });
  } catch (error) {
    setStatus(t("logbook.export_failed", { error: errorText(error) }), "warn");
    return;
  }
  if (path !== null && path !== undefined) {
    setStatus(translatePlural("logbook.exported", matching.length, { where: isolatePath(visibleText(path)) }));
  }
}
