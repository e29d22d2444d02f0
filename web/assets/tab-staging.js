// The Staging tab: files set aside by recipes, how long each has been held, restore and the
// two-press delete for good.
import { invokeCommand, pageLanguage, translatePlural, translateText as t } from "./shared.js";
import { state } from "./page-state.js";
import { setStatus } from "./status-line.js";
import { refreshStagingCount } from "./staging-count.js";
import { formatWhen, visibleText } from "./logbook-logic.js";
import { daysHeld, isReady, selectAllState, stagedName } from "./staging-logic.js";
import { act, el, errorText } from "./dom.js";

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

export async function render(panel) {
  const ticket = ++renderCount;
  let unreadable = null;
  const list = await invokeCommand("get_staging").catch((error) => { unreadable = errorText(error); });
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
  const lang = pageLanguage();
  const pickAll = el("input", {
    id: "pick-all", class: "pick-all", type: "checkbox",
    "aria-label": t("staging.select_all"), title: t("staging.select_all"),
  });
  const body = el("tbody");
  let anyReady = false;
  for (const entry of entries) {
    const held = daysHeld(now, entry.ts);
    const ready = isReady(held, days);
    anyReady ||= ready;
    const name = visibleText(stagedName(entry.from));
    const pick = el("input", {
      class: "pick", type: "checkbox", "aria-label": name,
      dataset: ready ? { id: String(entry.id), ready: "1" } : { id: String(entry.id) },
    });
    const heldCell = el("td", { class: "held" }, translatePlural("staging.held_days", held));
    if (ready) heldCell.append(" ", el("span", { class: "pill warn", text: t("staging.ready") }));
    const restore = el("button", {
      class: "btn ghost small restore", type: "button", text: t("staging.restore"),
      dataset: { id: String(entry.id) },
    });
    restore.addEventListener("click", act(() => restoreEntry(panel, restore.dataset.id)));
    body.append(el("tr", { class: ready ? "staged ready" : "staged" },
      el("td", { class: "pick-cell" }, pick),
      el("td", { class: "file", title: visibleText(entry.from) }, el("span", { class: "file-name", dir: "auto", text: name })),
      el("td", { class: "when", text: formatWhen(entry.ts, lang, true) }),
      heldCell,
      el("td", { class: "row-actions" }, restore)));
  }
  const table = el("table", { class: "log staging" },
    el("thead", {}, el("tr", {},
      el("th", { class: "pick-cell" }, pickAll),
      el("th", { text: t("staging.col.file") }),
      el("th", { text: t("staging.col.staged") }),
      el("th", { text: t("staging.col.held") }),
      el("th"))),
    body);
  const purge = el("button", {
    id: "purge", class: "btn danger", type: "button", disabled: true, text: t("staging.purge"),
  });
  const pickReady = anyReady
    ? el("button", { class: "btn ghost pick-ready", type: "button", text: t("staging.select_ready") })
    : null;
  panel.replaceChildren(
    el("p", { class: "hint", text: translatePlural("staging.hint", days) }),
    table,
    el("div", { class: "purge-row" }, pickReady, purge,
       el("span", { class: "muted purge-note", text: t("staging.purge_note") })));
  wireSelection(panel, table, pickAll, pickReady, purge);
}

function wireSelection(panel, table, pickAll, pickReady, purge) {
  const boxes = [...table.querySelectorAll("tbody input.pick")];
  let selection = [];
  let armed = false;
  const update = () => {
    const look = selectAllState(boxes.map((box) => box.checked));
    pickAll.checked = look.checked;
    pickAll.indeterminate = look.indeterminate;
    armed = false;
    purge.classList.remove("armed");
    purge.disabled = selection.length === 0;
    purge.textContent = t("staging.purge");
  };
  const follow = () => {
    const ticked = new Set(boxes.filter((box) => box.checked).map((box) => box.dataset.id));
    selection = selection.filter((id) => ticked.has(id));
    for (const box of boxes) if (box.checked && !selection.includes(box.dataset.id)) selection.push(box.dataset.id);
    update();
  };
  for (const box of boxes) box.addEventListener("change", follow);
  pickAll.addEventListener("change", () => {
    for (const box of boxes) box.checked = pickAll.checked;
    follow();
  });
  if (pickReady) {
    pickReady.addEventListener("click", () => {
      for (const box of boxes) box.checked = box.dataset.ready === "1";
      follow();
    });
  }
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
    await render(panel);
    await refreshStagingCount();
  }));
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
    setStatus(t("staging.restored", { where: visibleText(where) }));
  } catch (error) {
    setStatus(t("staging.restore_failed", { error: errorText(error) }), "warn");
  }
  await render(panel);
  await refreshStagingCount();
}
