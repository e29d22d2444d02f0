// One recipe card of the Recipes tab: its head (switch, name, description, would line and
// actions), its editor slot, and what its controls do. The tab passes itself as `tab`:
// page (its state), redraw(), storedRule(id), displayName(rule), describe(rule),
// restyleRunAll(), refreshNudge(), revealBelowHead(element).
import { invokeCommand, translatePlural, translateText } from "./shared.js";
import { askThroughDialog } from "./dialog-guard.js";
import { showFlash } from "./flash.js";
import { setStatus } from "./status-line.js";
import { clearSkips } from "./skipped-files.js";
import { showRunReport } from "./run-report.js";
import { refreshStagingCount } from "./staging-count.js";
import { isComplete } from "./recipe-form.js";
import { lastComponent } from "./recipe-describe.js";
import { drawEditor, formFromRecipe } from "./tab-editor.js";
import { busyButton, button, el, errorText, fire } from "./dom.js";

const RENAME_MAX = 60;
const ARM_MS = 5000;
const WOULD_KEYS = { move_to: "recipes.would.move", rename: "recipes.would.rename",
                     stage_delete: "recipes.would.stage" };

function isOwn(rule) {
  return rule.preset === null || rule.preset === undefined;
}

export function drawCard(tab, rule) {
  const { page } = tab;
  const id = rule.id;
  const complete = isComplete(rule);
  const open = page.open.has(id);
  const renaming = page.renameId === id;
  const name = tab.displayName(rule);
  const card = el("article", { class: "card", dataset: { id } });
  card.classList.toggle("on", Boolean(rule.enabled));
  card.classList.toggle("unset", !complete);
  card.classList.toggle("open", open);
  card.classList.toggle("clashing", page.conflicts.some((c) => c.a === id || c.b === id));

  const head = el("div", { class: "card-head", role: "button", "aria-expanded": String(open) },
    el("span", { class: "chevron", text: "\u203A" }));
  head.tabIndex = 0;

  let toggle = null;
  if (rule.mode === "manual") {
    head.append(el("span", {
      class: "badge manual", text: translateText("recipes.card.manual"),
      title: translateText("recipes.card.manual_title"),
    }));
  } else {
    toggle = el("input", {
      type: "checkbox", class: "toggle switch", role: "switch", "aria-label": name,
      checked: Boolean(rule.enabled), disabled: !complete,
    });
    toggle.addEventListener("change", () => fire(switched(tab, rule, toggle, card)));
    head.append(toggle);
  }

  const title = el("div", { class: "card-title" });
  let renameField = null;
  let original = null;
  let renameLine = null;
  if (renaming) {
    ({ row: renameLine, field: renameField, original } = renameRow(tab, rule));
    title.append(renameLine);
  } else {
    const heading = el("h3", { class: "card-name", text: name });
    if (!complete) {
      heading.append(" ", el("span", { class: "setup-note", text: translateText("recipes.needs_setup") }));
    }
    title.append(heading);
  }
  // An open card that is not set up says what it lacks in its editor, below.
  if (complete || !open) title.append(el("p", { class: "card-desc", text: tab.describe(rule) }));
  if (rule.include_junk && !renaming) {
    title.append(el("p", { class: "muted card-safety", text: translateText("safety.note") }));
  }
  const would = complete && !rule.enabled ? wouldElement() : null;
  if (would) title.append(would);
  head.append(title);

  const actions = el("div", { class: "card-actions" });
  const run = button("btn ghost small run-now", translateText("recipes.card.run_now"));
  run.addEventListener("click", () => fire(runNow(tab, rule, run)));
  actions.append(run);
  if (open) {
    const rename = button("btn ghost small rename", translateText("recipes.card.rename"));
    rename.addEventListener("click", () => {
      page.renameId = page.renameId === id ? null : id;
      page.focusWish = { id, selector: page.renameId === id ? ".rename-field" : ".rename" };
      fire(tab.redraw());
    });
    actions.append(rename);
  }
  if (isOwn(rule)) actions.append(removeButton(tab, rule));
  head.append(actions);

  head.addEventListener("click", (event) => {
    const t = event.target;
    if ((toggle && t === toggle) || actions.contains(t) || (renameLine && renameLine.contains(t))) return;
    toggleCard(tab, rule);
  });
  head.addEventListener("keydown", (event) => {
    if (event.target !== head || (event.key !== "Enter" && event.key !== " ")) return;
    event.preventDefault();
    toggleCard(tab, rule);
  });

  const slot = el("div", { class: "card-edit", hidden: !open });
  card.append(head, slot);

  return {
    card,
    rule,
    would,
    afterDraw() {
      if (open) {
        if (!page.forms.has(id)) page.forms.set(id, formFromRecipe(rule));
        drawEditor(slot, editorHost(tab, rule));
      }
      if (renameField) fire(offerOriginalName(tab, rule, original));
    },
  };
}

function wouldElement() {
  return el("p", { class: "muted would", hidden: true });
}

function toggleCard(tab, rule) {
  const { page } = tab;
  const id = rule.id;
  // A rename left open on another card ends unsaved: the user has gone on to this one.
  if (page.renameId !== null && page.renameId !== id) page.renameId = null;
  if (page.open.has(id)) {
    page.open.delete(id);
    if (page.renameId === id) page.renameId = null;
  } else {
    page.open.add(id);
    page.forms.set(id, formFromRecipe(rule));
  }
  fire(tab.redraw());
}

function editorHost(tab, rule) {
  const { page } = tab;
  return {
    rule,
    form: () => {
      if (!page.forms.has(rule.id)) page.forms.set(rule.id, formFromRecipe(rule));
      return page.forms.get(rule.id);
    },
    separator: page.separator,
    sandboxed: page.sandboxed,
    guard: fire,
    reveal: (element) => tab.revealBelowHead(element),
    saved() {
      page.forms.delete(rule.id);
      showFlash(translateText("recipes.saved"));
      fire(tab.redraw());
    },
    cancel() {
      page.forms.delete(rule.id);
      page.open.delete(rule.id);
      page.focusWish = { id: rule.id, selector: ".card-head" };
      fire(tab.redraw());
    },
  };
}

// ---- switch ----

// The switch changes only its own card and the sign-in nudge: results, open editors and
// their dry runs elsewhere in the tab stay.
async function switched(tab, rule, toggle, card) {
  const enabled = toggle.checked;
  const name = tab.displayName(rule);
  let report;
  try {
    if (enabled && tab.page.sandboxed && !(await grantFolders(rule, name))) {
      toggle.checked = false;
      await refreshStagingCount();
      return;
    }
    report = await invokeCommand("set_rule_enabled", { id: rule.id, enabled });
  } catch (error) {
    toggle.checked = !enabled;
    showFlash(errorText(error), "bad");
    await refreshStagingCount();
    return;
  }
  rule.enabled = enabled;
  const stored = tab.storedRule(rule.id);
  if (stored) stored.enabled = enabled;
  card.classList.toggle("on", enabled);
  tab.restyleRunAll();
  if (!enabled) {
    setStatus(translateText("status.switched_off", { name }), "ok");
  } else {
    const count = (key) => (Array.isArray(report && report[key]) ? report[key].length : 0);
    if (count("entries") === 0 && count("missing") === 0 && count("skipped") === 0) {
      clearSkips();
      setStatus(translateText("status.switched_on_tidy", { name }), "ok");
    } else {
      showRunReport(report, (summary) => translateText("status.switched_on", { name, summary }));
    }
  }
  tab.refreshNudge();
  const would = card.querySelector(".card-head .would");
  if (enabled) {
    if (would) would.remove();
  } else {
    const line = would || wouldElement();
    if (!would) card.querySelector(".card-title").append(line);
    fire(fillWouldLines([{ rule, would: line }]));
  }
  await refreshStagingCount();
}

async function grantFolders(rule, name) {
  const offered = new Set();
  for (;;) {
    const folders = await invokeCommand("folders_to_grant", { id: rule.id });
    if (!Array.isArray(folders) || folders.length === 0) return true;
    const path = folders[0];
    const folder = lastComponent(path);
    if (offered.has(path)) {
      showFlash(translateText("grant.wrong_folder", { name, folder }), "bad");
      return false;
    }
    offered.add(path);
    const chosen = await askThroughDialog("folder", "choose_folder",
      { title: translateText("grant.panel_title", { name, folder }), start: path });
    // Another click's folder dialog is open: that one goes on.
    if (chosen === undefined) return false;
    if (chosen === null) {
      showFlash(translateText("grant.cancelled", { name, folder }), "bad");
      return false;
    }
  }
}

// ---- would lines ----

export function wouldLine(rule, n) {
  const key = WOULD_KEYS[rule.action && rule.action.kind] || WOULD_KEYS.move_to;
  return translatePlural(key, n);
}

// One dry run after another, each filling its card's line.
export async function fillWouldLines(cards) {
  for (const { rule, would } of cards) {
    if (!would) continue;
    try {
      const report = await invokeCommand("preview_rule", { rule });
      const n = Array.isArray(report && report.entries) ? report.entries.length : 0;
      would.textContent = n > 0 ? wouldLine(rule, n) : "";
      would.hidden = n === 0;
    } catch {
      would.hidden = true;
    }
  }
}

// ---- run now, rename, remove ----

async function runNow(tab, rule, run) {
  const name = tab.displayName(rule);
  try {
    const report = await busyButton(run, "busy.running",
      () => invokeCommand("run_rule_now", { id: rule.id }));
    showRunReport(report, (summary) => translateText("status.ran", { name, summary }));
  } catch (error) {
    setStatus(errorText(error), "warn");
  }
  await refreshStagingCount();
  await tab.redraw();
}

function renameRow(tab, rule) {
  const field = el("input", {
    type: "text", class: "field rename-field", maxLength: RENAME_MAX,
    value: tab.displayName(rule).slice(0, RENAME_MAX), "aria-label": translateText("recipes.rename.label"),
  });
  const save = button("btn primary small rename-save", translateText("recipes.rename.save"));
  const cancel = button("btn ghost small rename-cancel", translateText("action.cancel"));
  const original = button("btn link rename-original", translateText("recipes.rename.original"),
    { hidden: true });
  const end = () => {
    tab.page.renameId = null;
    tab.page.focusWish = { id: rule.id, selector: ".rename" };
    fire(tab.redraw());
  };
  save.addEventListener("click", () => fire(saveName(tab, rule, field.value)));
  cancel.addEventListener("click", end);
  field.addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      fire(saveName(tab, rule, field.value));
    } else if (event.key === "Escape") {
      event.preventDefault();
      end();
    }
  });
  const row = el("div", { class: "rename-row" }, field, save, cancel, original);
  return { row, field, original };
}

async function offerOriginalName(tab, rule, original) {
  const shipped = await invokeCommand("default_recipe_name", { preset: rule.preset ?? null });
  if (typeof shipped !== "string" || shipped === rule.name || !original.isConnected) return;
  original.hidden = false;
  original.addEventListener("click", () => fire(saveName(tab, rule, shipped)));
}

async function saveName(tab, rule, text) {
  const stored = tab.storedRule(rule.id) || rule;
  try {
    await invokeCommand("update_rule", { rule: { ...stored, name: String(text).trim() } });
  } catch (error) {
    setStatus(errorText(error), "warn");
    return;
  }
  tab.page.renameId = null;
  tab.page.focusWish = { id: rule.id, selector: ".rename" };
  showFlash(translateText("recipes.renamed"));
  await tab.redraw();
}

function removeButton(tab, rule) {
  const remove = button("btn ghost small remove", translateText("recipes.card.remove"));
  let timer = null;
  remove.addEventListener("click", () => {
    if (!remove.classList.contains("armed")) {
      remove.classList.add("armed");
      remove.textContent = translateText("recipes.card.remove_armed");
      timer = setTimeout(() => {
        if (!remove.isConnected) return;
        remove.classList.remove("armed");
        remove.textContent = translateText("recipes.card.remove");
      }, ARM_MS);
      return;
    }
    clearTimeout(timer);
    fire(removeRecipe(tab, rule));
  });
  return remove;
}

async function removeRecipe(tab, rule) {
  const { page } = tab;
  const name = tab.displayName(rule);
  try {
    await invokeCommand("delete_rule", { id: rule.id });
  } catch (error) {
    showFlash(errorText(error), "bad");
    return;
  }
  page.open.delete(rule.id);
  page.forms.delete(rule.id);
  if (page.renameId === rule.id) page.renameId = null;
  showFlash(translateText("recipes.removed", { name }));
  await tab.redraw();
}
