// The Staging tab: files set aside by recipes, how long each has been held, restore and the
// two-press delete for good.
import { invokeCommand, pageLanguage, translatePlural, translateText as t } from "./shared.js";
import { state } from "./page-state.js";
import { setStatus } from "./status-line.js";
import { readStaging } from "./staging-count.js";
import { formatWhen, visibleText } from "./logbook-logic.js";
import { daysHeld, isReady, selectAllState, stagedName } from "./staging-logic.js";
import { act, el, errorText, isolatePath } from "./dom.js";
import { afterNextFrame, sliceOf } from "./slices.js";
import { chunkedTable, placeInChunks, setColumns } from "./row-chunks.js";

const DEFAULT_AGE_OUT_DAYS = 30;
let renderCount = 0;

// The age-out setting from the configuration the page holds (the Recipes tab keeps it in the
// page's state); fetched and kept there only when the page holds none yet.
async function ageOutDays() {
  if (!state.config) state.config = await invokeCommand("get_config");
  const { settings } = state.config || {};
  const days = settings && settings.staging_age_out_days;
  return Number.isFinite(days) ? days : DEFAULT_AGE_OUT_DAYS;
}

// Draws the list a slice a frame, in chunks (row-chunks.js): a staging area of thousands of
// files never holds the page for more than a frame. The list is aria-busy until every row is
// drawn. Ticking works on the whole list meanwhile: a row drawn later shows whether it is
// ticked.
export async function render(panel) {
  const ticket = ++renderCount;
  let unreadable = null;
  // One reading for the list and the count beside the tab.
  const list = await readStaging().catch((error) => { unreadable = errorText(error); });
  const days = await ageOutDays();
  if (ticket !== renderCount) return;
  if (unreadable !== null) {
    // A logbook that cannot be read is said as such, never shown as an empty staging area.
    panel.replaceChildren(el("p", { class: "tab-error", role: "alert", text: unreadable }));
    return;
  }
  const entries = Array.isArray(list) ? list : [];
  if (entries.length === 0) {
    panel.replaceChildren(el("p", { class: "empty", text: translatePlural("staging.empty", days) }));
    return;
  }
  const now = Date.now() / 1000;
  const rows = entries.map((entry) => {
    const held = daysHeld(now, entry.ts);
    return { entry, id: String(entry.id), held, ready: isReady(held, days) };
  });
  const pickAll = el("input", {
    id: "pick-all", class: "pick-all", type: "checkbox",
    "aria-label": t("staging.select_all"), title: t("staging.select_all"),
  });
  const listBox = chunkedTable("staging-list", "log staging", el("tr", { role: "row" },
    el("th", { class: "pick-cell", role: "columnheader" }, pickAll),
    el("th", { role: "columnheader", text: t("staging.col.file") }),
    el("th", { role: "columnheader", text: t("staging.col.staged") }),
    el("th", { role: "columnheader", text: t("staging.col.held") }),
    el("th", { role: "columnheader" })), t("tabs.staging"));
  const purge = el("button", {
    id: "purge", class: "btn danger", type: "button", disabled: true, text: t("staging.purge"),
  });
  const pickReady = rows.some((row) => row.ready)
    ? el("button", { class: "btn ghost pick-ready", type: "button", text: t("staging.select_ready") })
    : null;
  // Measured before the panel changes, so that the measure lays out no more than its samples.
  const texts = rowTexts();
  const widths = columnWidths(listBox, rows, texts);
  setColumns(listBox, widths);
  panel.replaceChildren(
    el("p", { class: "hint", text: translatePlural("staging.hint", days) }),
    listBox,
    el("div", { class: "purge-row" }, pickReady, purge,
       el("span", { class: "muted purge-note", text: t("staging.purge_note") })));
  const selection = wireSelection(panel, { listBox, rows, pickAll, pickReady, purge });
  drawRows(ticket, { listBox, rows, selection, texts, widths });
}

// The texts every row shares, and those of its own.
function rowTexts() {
  const lang = pageLanguage();
  return {
    restore: t("staging.restore"),
    ready: t("staging.ready"),
    when: (ts) => formatWhen(ts, lang, true),
    held: (days) => translatePlural("staging.held_days", days),
  };
}

// The widths of the columns but the file's, in the page's own pixels: as wide as the widest
// cell the list can give each, measured once on sample rows (every number of days held, a date
// of two-digit day and month); 0 for the file's, which takes the rest.
function columnWidths(listBox, rows, texts) {
  const sampleOf = (held, ready) => stagedRow({ entry: { from: "", ts: Date.UTC(2026, 11, 28, 12) / 1000 }, id: "", held, ready },
                                               false, texts);
  const helds = new Map();
  for (const row of rows) helds.set(row.held, helds.get(row.held) || row.ready);
  const head = listBox.querySelector("thead tr").cloneNode(true);
  for (const named of head.querySelectorAll("[id]")) named.removeAttribute("id");
  const probe = el("table", { class: "log staging sizing", "aria-hidden": "true" },
    el("tbody", {}, head, ...[...helds].map(([held, ready]) => sampleOf(held, ready))));
  document.body.append(probe);
  const samples = [...probe.rows];
  const widest = (column) => Math.ceil(Math.max(...samples.map(
    (row) => Number.parseFloat(getComputedStyle(row.cells[column]).width) || 0)));
  const widths = [widest(0), 0, widest(2), widest(3), widest(4)];
  probe.remove();
  return widths;
}

function drawRows(ticket, { listBox, rows, selection, texts, widths }) {
  const make = (row) => stagedRow(row, selection.has(row.id), texts);
  let drawn = 0;
  let placed = [];
  const more = () => {
    if (ticket !== renderCount || !listBox.isConnected) return; // a newer render took over
    const slice = sliceOf(rows, drawn, make);
    placed = placed.concat(slice.made);
    placeInChunks(listBox, placed, { widths, tableClass: "log staging" });
    drawn = slice.next;
    if (drawn < rows.length) afterNextFrame(more);
    else listBox.removeAttribute("aria-busy");
  };
  listBox.setAttribute("aria-busy", "true");
  // The rows come from the next frame on: this one has the panel to lay out.
  afterNextFrame(more);
}

function stagedRow({ entry, id, held, ready }, ticked, texts) {
  const name = visibleText(stagedName(entry.from));
  const pick = el("input", {
    class: "pick", type: "checkbox", "aria-label": name, checked: ticked,
    dataset: ready ? { id, ready: "1" } : { id },
  });
  const heldCell = el("td", { class: "held", role: "cell" }, texts.held(held));
  if (ready) heldCell.append(" ", el("span", { class: "pill warn", text: texts.ready }));
  const restore = el("button", {
    class: "btn ghost small restore", type: "button", text: texts.restore, dataset: { id },
  });
  return el("tr", { class: ready ? "staged ready" : "staged", role: "row" },
    el("td", { class: "pick-cell", role: "cell" }, pick),
    el("td", { class: "file", role: "cell", title: visibleText(entry.from) },
       el("span", { class: "file-name", dir: "auto", text: name })),
    el("td", { class: "when", role: "cell", text: texts.when(entry.ts) }),
    heldCell,
    el("td", { class: "row-actions", role: "cell" }, restore));
}

// The ticked files, in the order they were ticked, for the whole list whether its rows are
// drawn yet or not; the boxes drawn show it. Gives the set of ticked ids.
function wireSelection(panel, { listBox, rows, pickAll, pickReady, purge }) {
  let selection = [];
  const ticked = new Set();
  let armed = false;
  const update = () => {
    const look = selectAllState(rows.length, ticked.size);
    pickAll.checked = look.checked;
    pickAll.indeterminate = look.indeterminate;
    armed = false;
    purge.classList.remove("armed");
    purge.disabled = selection.length === 0;
    purge.textContent = t("staging.purge");
  };
  // Ticks exactly the rows `wanted` keeps, in list order, and the boxes drawn follow.
  const tickOnly = (wanted) => {
    ticked.clear();
    for (const row of rows) if (wanted(row)) ticked.add(row.id);
    selection = selection.filter((id) => ticked.has(id));
    for (const row of rows) if (ticked.has(row.id) && !selection.includes(row.id)) selection.push(row.id);
    for (const box of listBox.querySelectorAll("input.pick")) box.checked = ticked.has(box.dataset.id);
    update();
  };
  listBox.addEventListener("change", (event) => {
    const box = event.target;
    if (!box.matches("input.pick")) return;
    const { id } = box.dataset;
    if (box.checked) {
      ticked.add(id);
      if (!selection.includes(id)) selection.push(id);
    } else {
      ticked.delete(id);
      selection = selection.filter((other) => other !== id);
    }
    update();
  });
  pickAll.addEventListener("change", () => tickOnly(() => pickAll.checked));
  if (pickReady) pickReady.addEventListener("click", () => tickOnly((row) => row.ready));
  listBox.addEventListener("click", (event) => {
    const restore = event.target.closest("button.restore");
    if (restore && listBox.contains(restore)) act(() => restoreEntry(panel, restore.dataset.id))();
  });
  purge.addEventListener("click", act(async () => {
    if (selection.length === 0) return;
    if (!armed) {
      armed = true;
      purge.classList.add("armed");
      purge.textContent = translatePlural("staging.purge_armed", selection.length);
      return;
    }
    const asked = selection.length;
    try {
      const count = Number(await invokeCommand("purge_staging", { ids: [...selection] }));
      setStatus(...purgedStatus(count, asked));
    } catch (error) {
      setStatus(t("staging.purge_failed", { error: errorText(error) }), "warn");
    }
    // Drawing the tab again reads the count beside it again too.
    await render(panel);
  }));
  return ticked;
}

// What a purge did, told truthfully: files the purge did not find in staging any more (put
// back or deleted meanwhile) are named as left alone.
function purgedStatus(count, asked) {
  const left = asked - count;
  if (left <= 0) return [translatePlural("staging.purged", count)];
  const leftText = translatePlural("staging.purge_left", left);
  return [count > 0 ? `${translatePlural("staging.purged", count)} ${leftText}` : leftText, "warn"];
}

async function restoreEntry(panel, id) {
  try {
    const where = await invokeCommand("undo_action", { id });
    setStatus(t("staging.restored", { where: isolatePath(visibleText(where)) }));
  } catch (error) {
    setStatus(t("staging.restore_failed", { error: errorText(error) }), "warn");
  }
  await render(panel);
}
