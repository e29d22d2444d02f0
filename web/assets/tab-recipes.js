// The Recipes tab: one card per recipe, with switches, runs, renames, removal, the list's own
// actions (add, expand, check, export, import), the clash box and the sign-in nudge.
import { invokeCommand, recipeDisplayName, translatePlural, translateText } from "./shared.js";
import {
  busyButton, clearSkips, getFacts, platformKey, refreshStagingCount, reportCrash, setStatus,
  showFlash, showRunReport, showTab, state,
} from "./shell.js";
import { isComplete } from "./recipe-form.js";
import { isolateLtr, lastComponent } from "./recipe-describe.js";
import { describeRecipe, drawEditor, formFromRecipe } from "./tab-editor.js";

const RENAME_MAX = 60;
const ARM_MS = 5000;
const WOULD_KEYS = { move_to: "recipes.would.move", rename: "recipes.would.rename",
                     stage_delete: "recipes.would.stage" };

// What the tab keeps for as long as the page lives.
const page = {
  panel: null,
  config: null,
  conflicts: [],
  separator: "\\",
  sandboxed: false,
  open: new Set(),
  forms: new Map(),
  renameId: null,
  importReport: null,
  menuListener: false,
};

function el(tag, className, text) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

function button(className, text, id) {
  const made = el("button", className, text);
  made.type = "button";
  if (id) made.id = id;
  return made;
}

function guard(promise) {
  Promise.resolve(promise).catch(reportCrash);
}

function rules() {
  return page.config && Array.isArray(page.config.rules) ? page.config.rules : [];
}

function storedRule(id) {
  return rules().find((r) => r.id === id) || null;
}

function displayName(rule) {
  return recipeDisplayName(String(rule.name));
}

function describe(rule) {
  return describeRecipe(rule, new Date(), page.separator);
}

function isOwn(rule) {
  return rule.preset === null || rule.preset === undefined;
}

function redraw() {
  return page.panel ? renderRecipesTab(page.panel) : Promise.resolve();
}

// ---- offered to the shell ----

export function init(panel) {
  page.panel = panel;
}

export async function render(panel) {
  page.panel = panel;
  await renderRecipesTab(panel);
}

export function anySwitchOn() {
  const panel = page.panel || document.getElementById("tab-recipes");
  return Boolean(panel && panel.querySelector(".toggle:checked"));
}

export function showFirstStepHint() {
  const panel = page.panel || document.getElementById("tab-recipes");
  const hint = panel && panel.querySelector(".first-step");
  if (!hint || hint.offsetParent === null) return;
  hint.scrollIntoView({ block: "nearest" });
  hint.classList.remove("attention");
  void hint.offsetWidth;
  hint.classList.add("attention");
}

function restyleRunAll() {
  const runAll = document.getElementById("run-all");
  if (!runAll) return;
  const on = anySwitchOn();
  runAll.classList.toggle("primary", on);
  runAll.classList.toggle("ghost", !on);
}

// ---- redraw ----

export async function renderRecipesTab(panel) {
  const [config, conflicts, facts] = await Promise.all([
    invokeCommand("get_config"), invokeCommand("get_conflicts"), getFacts(),
  ]);
  page.config = config;
  page.conflicts = Array.isArray(conflicts) ? conflicts : [];
  if (facts && (facts.separator === "\\" || facts.separator === "/")) page.separator = facts.separator;
  page.sandboxed = Boolean(facts && facts.sandboxed);
  installMenuListener();

  const importSection = page.importReport ? await importReportSection() : null;
  const cards = orderedRules().map(drawCard);
  const content = [listHead()];
  if (importSection) content.push(importSection);
  const check = el("section", "check-all");
  check.hidden = true;
  content.push(check);
  const clashes = clashBox();
  if (clashes) content.push(clashes);
  const nudge = signInNudge();
  if (nudge) content.push(nudge);
  content.push(el("p", "first-step", translateText("recipes.first_step")));
  const list = el("div", "cards");
  list.append(...cards.map((c) => c.card));
  content.push(list);
  panel.replaceChildren(...content);
  for (const c of cards) c.afterDraw();
  restyleRunAll();
  guard(fillWouldLines(cards));
}

function orderedRules() {
  const all = rules();
  return [...all.filter(isComplete), ...all.filter((r) => !isComplete(r))];
}

function listHead() {
  const head = el("div", "list-head");
  head.append(el("p", "hint list-safety", translateText("recipes.list.safety")));
  const buttons = el("div", "list-buttons");
  const add = button("btn primary", translateText("recipes.list.add"), "add-rule");
  add.addEventListener("click", () => guard(addRecipe(add)));
  const expand = button("btn ghost", translateText("recipes.list.expand"), "expand-all");
  expand.addEventListener("click", () => {
    for (const r of rules()) page.open.add(r.id);
    guard(redraw());
  });
  const collapse = button("btn ghost", translateText("recipes.list.collapse"), "collapse-all");
  collapse.addEventListener("click", () => {
    page.open.clear();
    page.renameId = null;
    guard(redraw());
  });
  buttons.append(add, expand, collapse, moreMenu());
  head.append(buttons);
  return head;
}

function moreMenu() {
  const wrap = el("div", "more-wrap");
  const toggle = button("btn ghost", `${translateText("recipes.list.more")} \u25BE`, "more-recipes");
  toggle.setAttribute("aria-haspopup", "menu");
  toggle.setAttribute("aria-expanded", "false");
  const menu = el("div", "more-menu");
  menu.setAttribute("role", "menu");
  menu.hidden = true;
  const entries = [
    ["check-all", "recipes.list.check_all", (b) => checkAll(b)],
    ["export-recipes", "recipes.list.export", () => exportRecipes()],
    ["import-recipes", "recipes.list.import", () => importRecipes()],
  ];
  for (const [id, key, run] of entries) {
    const item = button("menu-item", translateText(key), id);
    item.setAttribute("role", "menuitem");
    item.addEventListener("click", () => {
      closeMenu(wrap);
      guard(run(item));
    });
    menu.append(item);
  }
  toggle.addEventListener("click", () => {
    const opening = menu.hidden;
    menu.hidden = !opening;
    toggle.setAttribute("aria-expanded", String(opening));
  });
  wrap.append(toggle, menu);
  return wrap;
}

function closeMenu(wrap) {
  const menu = wrap.querySelector(".more-menu");
  if (menu) menu.hidden = true;
  const toggle = wrap.querySelector("#more-recipes");
  if (toggle) toggle.setAttribute("aria-expanded", "false");
}

function installMenuListener() {
  if (page.menuListener) return;
  page.menuListener = true;
  document.addEventListener("click", (event) => {
    for (const wrap of document.querySelectorAll("#tab-recipes .more-wrap")) {
      if (!wrap.contains(event.target)) closeMenu(wrap);
    }
  });
}

// ---- cards ----

function drawCard(rule) {
  const id = rule.id;
  const complete = isComplete(rule);
  const open = page.open.has(id);
  const renaming = page.renameId === id;
  const name = displayName(rule);
  const card = el("article", "card");
  card.dataset.id = id;
  card.classList.toggle("on", Boolean(rule.enabled));
  card.classList.toggle("unset", !complete);
  card.classList.toggle("open", open);
  card.classList.toggle("clashing", page.conflicts.some((c) => c.a === id || c.b === id));

  const head = el("div", "card-head");
  head.tabIndex = 0;
  head.setAttribute("role", "button");
  head.setAttribute("aria-expanded", String(open));
  head.append(el("span", "chevron", "\u203A"));

  let toggle = null;
  if (rule.mode === "manual") {
    const badge = el("span", "badge manual", translateText("recipes.card.manual"));
    badge.title = translateText("recipes.card.manual_title");
    head.append(badge);
  } else {
    toggle = document.createElement("input");
    toggle.type = "checkbox";
    toggle.className = "toggle switch";
    toggle.setAttribute("role", "switch");
    toggle.setAttribute("aria-label", name);
    toggle.checked = Boolean(rule.enabled);
    toggle.disabled = !complete;
    toggle.addEventListener("change", () => guard(switched(rule, toggle, card)));
    head.append(toggle);
  }

  const title = el("div", "card-title");
  let renameField = null;
  let original = null;
  let renameLine = null;
  if (renaming) {
    ({ row: renameLine, field: renameField, original } = renameRow(rule));
    title.append(renameLine);
  } else {
    const heading = el("h3", "card-name", name);
    if (!complete) heading.append(" ", el("span", "setup-note", translateText("recipes.needs_setup")));
    title.append(heading);
  }
  title.append(el("p", "card-desc", describe(rule)));
  if (rule.include_junk && !renaming) title.append(el("p", "muted card-safety", translateText("safety.note")));
  let would = null;
  if (complete && !rule.enabled) {
    would = el("p", "muted would");
    would.hidden = true;
    title.append(would);
  }
  head.append(title);

  const actions = el("div", "card-actions");
  const run = button("btn ghost small run-now", translateText("recipes.card.run_now"));
  run.addEventListener("click", () => guard(runNow(rule, run)));
  actions.append(run);
  if (open) {
    const rename = button("btn ghost small rename", translateText("recipes.card.rename"));
    rename.addEventListener("click", () => {
      page.renameId = page.renameId === id ? null : id;
      guard(redraw());
    });
    actions.append(rename);
  }
  if (isOwn(rule)) actions.append(removeButton(rule));
  head.append(actions);

  head.addEventListener("click", (event) => {
    const t = event.target;
    if ((toggle && t === toggle) || actions.contains(t) || (renameLine && renameLine.contains(t))) return;
    toggleCard(rule);
  });
  head.addEventListener("keydown", (event) => {
    if (event.target !== head || (event.key !== "Enter" && event.key !== " ")) return;
    event.preventDefault();
    toggleCard(rule);
  });

  const slot = el("div", "card-edit");
  slot.hidden = !open;
  card.append(head, slot);

  return {
    card,
    rule,
    would,
    afterDraw() {
      if (open) {
        if (!page.forms.has(id)) page.forms.set(id, formFromRecipe(rule));
        drawEditor(slot, editorHost(rule));
      }
      if (renameField) {
        renameField.focus();
        renameField.select();
        guard(offerOriginalName(rule, original));
      }
    },
  };
}

function toggleCard(rule) {
  const id = rule.id;
  if (page.open.has(id)) {
    page.open.delete(id);
    if (page.renameId === id) page.renameId = null;
  } else {
    page.open.add(id);
    page.forms.set(id, formFromRecipe(rule));
  }
  guard(redraw());
}

function editorHost(rule) {
  return {
    rule,
    form: () => {
      if (!page.forms.has(rule.id)) page.forms.set(rule.id, formFromRecipe(rule));
      return page.forms.get(rule.id);
    },
    separator: page.separator,
    sandboxed: page.sandboxed,
    guard,
    saved() {
      page.forms.delete(rule.id);
      showFlash(translateText("recipes.saved"));
      guard(redraw());
    },
    cancel() {
      page.forms.delete(rule.id);
      page.open.delete(rule.id);
      guard(redraw());
    },
  };
}

// ---- switch ----

async function switched(rule, toggle, card) {
  const enabled = toggle.checked;
  const name = displayName(rule);
  const hadFocus = document.activeElement === toggle;
  let report;
  try {
    if (enabled && page.sandboxed && !(await grantFolders(rule, name))) {
      toggle.checked = false;
      await refreshStagingCount();
      return;
    }
    report = await invokeCommand("set_rule_enabled", { id: rule.id, enabled });
  } catch (error) {
    toggle.checked = !enabled;
    showFlash(String(error), "bad");
    await refreshStagingCount();
    return;
  }
  card.classList.toggle("on", enabled);
  restyleRunAll();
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
  await refreshStagingCount();
  // The pass moved files and the recipe's state changed: the would lines and the nudge
  // are drawn again from fresh replies.
  await redraw();
  if (hadFocus && page.panel) {
    const again = page.panel.querySelector(`.card[data-id="${CSS.escape(rule.id)}"] .toggle`);
    if (again) again.focus();
  }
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
    const chosen = await invokeCommand("choose_folder",
      { title: translateText("grant.panel_title", { name, folder }), start: path });
    if (chosen === null) {
      showFlash(translateText("grant.cancelled", { name, folder }), "bad");
      return false;
    }
  }
}

// ---- would lines ----

async function fillWouldLines(cards) {
  for (const { rule, would } of cards) {
    if (!would) continue;
    try {
      const report = await invokeCommand("preview_rule", { rule });
      const n = Array.isArray(report && report.entries) ? report.entries.length : 0;
      would.textContent = n > 0 ? translatePlural(WOULD_KEYS[rule.action && rule.action.kind] || WOULD_KEYS.move_to, n) : "";
      would.hidden = n === 0;
    } catch {
      would.hidden = true;
    }
  }
}

// ---- run now, rename, remove, add ----

async function runNow(rule, run) {
  const name = displayName(rule);
  try {
    const report = await busyButton(run, "busy.running", () => invokeCommand("run_rule_now", { id: rule.id }));
    showRunReport(report, (summary) => translateText("status.ran", { name, summary }));
  } catch (error) {
    setStatus(String(error), "warn");
  }
  await refreshStagingCount();
  await redraw();
}

function renameRow(rule) {
  const row = el("div", "rename-row");
  const field = document.createElement("input");
  field.type = "text";
  field.className = "field rename-field";
  field.maxLength = RENAME_MAX;
  field.value = displayName(rule).slice(0, RENAME_MAX);
  field.setAttribute("aria-label", translateText("recipes.rename.label"));
  const save = button("btn primary small rename-save", translateText("recipes.rename.save"));
  const cancel = button("btn ghost small rename-cancel", translateText("action.cancel"));
  const original = button("btn link rename-original", translateText("recipes.rename.original"));
  original.hidden = true;
  const end = () => {
    page.renameId = null;
    guard(redraw());
  };
  save.addEventListener("click", () => guard(saveName(rule, field.value)));
  cancel.addEventListener("click", end);
  field.addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      guard(saveName(rule, field.value));
    } else if (event.key === "Escape") {
      event.preventDefault();
      end();
    }
  });
  row.append(field, save, cancel, original);
  return { row, field, original };
}

async function offerOriginalName(rule, original) {
  const shipped = await invokeCommand("default_recipe_name", { preset: rule.preset ?? null });
  if (typeof shipped !== "string" || shipped === rule.name || !original.isConnected) return;
  original.hidden = false;
  original.addEventListener("click", () => guard(saveName(rule, shipped)));
}

async function saveName(rule, text) {
  const stored = storedRule(rule.id) || rule;
  try {
    await invokeCommand("update_rule", { rule: { ...stored, name: String(text).trim() } });
  } catch (error) {
    setStatus(String(error), "warn");
    return;
  }
  page.renameId = null;
  showFlash(translateText("recipes.renamed"));
  await redraw();
}

function removeButton(rule) {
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
    guard(removeRecipe(rule));
  });
  return remove;
}

async function removeRecipe(rule) {
  const name = displayName(rule);
  try {
    await invokeCommand("delete_rule", { id: rule.id });
  } catch (error) {
    showFlash(String(error), "bad");
    return;
  }
  page.open.delete(rule.id);
  page.forms.delete(rule.id);
  if (page.renameId === rule.id) page.renameId = null;
  showFlash(translateText("recipes.removed", { name }));
  await redraw();
}

async function addRecipe(add) {
  let rule;
  try {
    rule = await busyButton(add, "busy.adding", () => invokeCommand("add_rule"));
  } catch (error) {
    showFlash(String(error), "bad");
    return;
  }
  page.open.add(rule.id);
  page.forms.set(rule.id, formFromRecipe(rule));
  showFlash(translateText("recipes.added", { name: displayName(rule) }));
  await redraw();
}

// ---- check all, export, import ----

async function checkAll(entry) {
  const items = [];
  await busyButton(entry, "busy.checking", async () => {
    for (const rule of rules().filter(isComplete)) {
      let line;
      try {
        const report = await invokeCommand("preview_rule", { rule });
        const n = Array.isArray(report && report.entries) ? report.entries.length : 0;
        line = translatePlural(WOULD_KEYS[rule.action && rule.action.kind] || WOULD_KEYS.move_to, n);
      } catch (error) {
        line = String(error);
      }
      const item = el("li", "check-item");
      item.append(el("b", "", displayName(rule)), " ", el("span", "", describe(rule)), " ",
        el("span", "muted", line));
      items.push(item);
    }
  });
  const panel = page.panel;
  const section = panel && panel.querySelector(".check-all");
  if (!section) return;
  const list = el("ul", "check-list");
  list.append(...items);
  section.replaceChildren(el("h3", "check-title", translateText("recipes.check.title")), list,
    el("p", "hint", translateText("editor.dryrun.untouched")));
  section.hidden = false;
}

async function exportRecipes() {
  let reply;
  try {
    reply = await invokeCommand("export_recipes", { title: translateText("recipes.list.export") });
  } catch (error) {
    showFlash(String(error), "bad");
    return;
  }
  if (reply === null || reply === undefined) return;
  showFlash(translatePlural("recipes.exported", Number(reply.count), { where: isolateLtr(reply.path) }));
}

async function importRecipes() {
  let reply;
  try {
    reply = await invokeCommand("import_recipes", { title: translateText("recipes.list.import") });
  } catch (error) {
    showFlash(String(error), "bad");
    return;
  }
  if (reply === null || reply === undefined) return;
  page.importReport = Array.isArray(reply) ? reply : [];
  showFlash(translatePlural("recipes.imported", page.importReport.length));
  await redraw();
}

async function importReportSection() {
  const present = page.importReport.filter((r) => storedRule(r.id));
  if (present.length === 0) return null;
  const list = el("ul", "import-list");
  for (const imported of present) {
    const rule = storedRule(imported.id);
    const name = displayName(rule);
    let grants = [];
    try {
      const reply = await invokeCommand("folders_to_grant", { id: imported.id });
      grants = Array.isArray(reply) ? reply : [];
    } catch {
      grants = [];
    }
    const missing = Array.isArray(imported.missing) ? imported.missing : [];
    const item = el("li", "import-item");
    item.append(el("b", "", name));
    const lines = el("ul", "import-lines");
    for (const folder of missing) {
      lines.append(el("li", "warn-line", translateText("recipes.import.missing", { folder: isolateLtr(folder) })));
    }
    for (const path of grants.filter((g) => !missing.includes(g))) {
      const folder = lastComponent(path);
      const line = el("li", "", translateText("recipes.import.needs_grant", { folder: isolateLtr(folder) }));
      const grant = button("btn ghost small", translateText("recipes.import.grant"));
      grant.addEventListener("click", () => guard(grantOne(name, folder, path)));
      line.append(" ", grant);
      lines.append(line);
    }
    if (lines.childElementCount === 0) lines.append(el("li", "", translateText("recipes.import.ready")));
    item.append(lines);
    list.append(item);
  }
  const section = el("section", "import-report");
  const done = button("btn ghost small", translateText("recipes.import.done"), "import-done");
  done.addEventListener("click", () => {
    page.importReport = null;
    guard(redraw());
  });
  section.append(el("h3", "import-heading", translateText("recipes.import.heading")),
    el("p", "hint", translateText("recipes.import.off")), list, done);
  return section;
}

async function grantOne(name, folder, path) {
  const chosen = await invokeCommand("choose_folder",
    { title: translateText("grant.panel_title", { name, folder }), start: path });
  if (chosen === null) showFlash(translateText("grant.cancelled", { name, folder }), "bad");
  await redraw();
}

// ---- clash box and sign-in nudge ----

function clashBox() {
  if (page.conflicts.length === 0) return null;
  const box = el("section", "clash-box");
  const list = el("ul", "clash-list");
  for (const conflict of page.conflicts) list.append(el("li", "", String(conflict.sentence)));
  box.append(el("h3", "clash-title", translatePlural("recipes.clashes.title", page.conflicts.length)),
    el("p", "", translateText("recipes.clashes.body")), list);
  return box;
}

function signInNudge() {
  const status = state.backgroundStatus;
  if (!status || status.start_at_login !== false) return null;
  if (!rules().some((r) => r.enabled && r.mode !== "manual")) return null;
  const nudge = el("p", "nudge login-nudge", translateText(platformKey("platform.windows.login_nudge")));
  const go = button("btn link", translateText(platformKey("platform.windows.nudge_button")), "nudge-settings");
  go.addEventListener("click", () => guard(showTab("settings")));
  nudge.append(" ", go);
  return nudge;
}
