// The Recipes tab: the list head with its own actions (add, expand, collapse, check all,
// export, import), the clash box, the sign-in nudge, the start hint and one card per recipe.
import { invokeCommand, recipeDisplayName, translatePlural, translateText } from "./shared.js";
import { state } from "./page-state.js";
import { platformKey } from "./desktop-words.js";
import { showFlash } from "./flash.js";
import { getFacts } from "./facts-cache.js";
import { showTab } from "./tabs.js";
import { isComplete } from "./recipe-form.js";
import { describeRecipe, formFromRecipe } from "./tab-editor.js";
import { drawCard, fillWouldLines, wouldLine } from "./recipe-card.js";
import { exportRecipes, importRecipes, importReportSection } from "./recipe-exchange.js";
import { PlaceKeeper } from "./recipe-anchor.js";
import { busyButton, button, byId, el, errorText, fire } from "./dom.js";

// What the tab keeps for as long as the page lives. The configuration itself is the page's
// (state.config), so the other tabs read the same reply.
const page = {
  panel: null,
  conflicts: [],
  separator: "\\",
  sandboxed: false,
  open: new Set(),
  forms: new Map(),
  renameId: null,
  importReport: null,
  menuListener: false,
  // Where the next redraw puts the keyboard focus, when a user action asks for a place other
  // than the one that had it: {id (card), selector}. Else the focus stays where it was.
  focusWish: null,
  // The id of a card to bring into view after the next redraw (a recipe just added).
  revealId: null,
  // Keeps the cards where they stand on screen across drawings (recipe-anchor.js).
  keeper: null,
};
// The share of the window's height that the pinned header and the list head may cover.
const LIST_HEAD_ROOM = 0.4;
let headObserver = null;
let renders = 0;

function rules() {
  return state.config && Array.isArray(state.config.rules) ? state.config.rules : [];
}

// What the cards and the import report use of the tab.
const tab = {
  page,
  redraw,
  storedRule: (id) => rules().find((r) => r.id === id) || null,
  displayName: (rule) => recipeDisplayName(String(rule.name)),
  describe: (rule) => describeRecipe(rule, new Date(), page.separator),
  restyleRunAll,
  refreshNudge,
  // The page's scroll padding keeps what it shows below the pinned header and the list head
  // (see --list-head-h).
  revealBelowHead: (element) => keeper().show(element),
};

function keeper() {
  page.keeper ??= new PlaceKeeper(page.panel || byId("tab-recipes"));
  return page.keeper;
}

function redraw() {
  return page.panel ? renderRecipesTab(page.panel) : Promise.resolve();
}

// ---- offered to the main page ----

export function init(panel) {
  page.panel = panel;
}

export async function render(panel) {
  page.panel = panel;
  await renderRecipesTab(panel);
}

export function anySwitchOn() {
  const panel = page.panel || byId("tab-recipes");
  return Boolean(panel && panel.querySelector(".toggle:checked"));
}

export function showFirstStepHint() {
  const panel = page.panel || byId("tab-recipes");
  const hint = panel && panel.querySelector(".first-step");
  if (!hint || hint.offsetParent === null) return;
  // The flash line that comes with it makes the pinned header taller; the page's scroll
  // padding follows a frame later, and so does the scroll.
  requestAnimationFrame(() => setTimeout(() => { if (hint.isConnected) keeper().show(hint); }, 0));
  hint.classList.remove("attention");
  void hint.offsetWidth;
  hint.classList.add("attention");
}

function restyleRunAll() {
  const on = anySwitchOn();
  if (page.panel) page.panel.classList.toggle("any-on", on);
  const runAll = byId("run-all");
  if (!runAll) return;
  runAll.classList.toggle("primary", on);
  runAll.classList.toggle("ghost", !on);
}

// The list head sticks under the pinned header while the two leave most of the window to the
// cards; in a short window or at a large page size it scrolls away with them, so that a card
// can show. Boxes are measured in the page's own pixels and scaled by the page size, as the
// window shows them (a zoomed box's rectangle is in one kind of pixels or the other, by
// engine); the flash line, which comes and goes, is left out. Keeps --list-head-h at the
// height the head covers: 0 when it does not stick or while the tab is hidden.
function fitListHead() {
  const root = document.documentElement;
  const head = page.panel?.querySelector(".list-head");
  let height = 0;
  if (head && head.offsetParent !== null) {
    const zoom = Number.parseFloat(getComputedStyle(root).zoom) || 1;
    const flash = byId("flash");
    const pinned = (Number.parseFloat(getComputedStyle(root).getPropertyValue("--appbar-h")) || 0)
      - (flash && !flash.hidden ? flash.offsetHeight : 0);
    const loose = (pinned + head.offsetHeight) * zoom > window.innerHeight * LIST_HEAD_ROOM;
    head.classList.toggle("loose", loose);
    if (!loose) height = head.offsetHeight;
  }
  root.style.setProperty("--list-head-h", `${height}px`);
}

function watchListHead(head) {
  if (!headObserver) {
    headObserver = new ResizeObserver(fitListHead);
    window.addEventListener("resize", fitListHead);
  }
  headObserver.disconnect();
  headObserver.observe(head);
  headObserver.observe(byId("appbar"));
  // The page's own size changes with the page size.
  headObserver.observe(document.documentElement);
}

// The content height of every card drawn now. Cards out of sight are not laid out (see the
// style sheet) and stand at a guessed height; the new drawing guesses the heights of the one
// it replaces, so nothing above the window changes height and the page stays where it is.
function cardSizes(panel) {
  const sizes = new Map();
  for (const card of panel.querySelectorAll(".card")) {
    const style = getComputedStyle(card);
    const size = Number.parseFloat(style.height) - Number.parseFloat(style.borderTopWidth)
      - Number.parseFloat(style.borderBottomWidth);
    if (Number.isFinite(size) && size > 0) sizes.set(card.dataset.id, size);
  }
  return sizes;
}

// ---- keyboard focus across a redraw ----

const CARD_FOCUS = [".card-head", ".toggle", ".run-now", ".rename", ".remove", ".rename-field",
                    ".rename-save", ".rename-cancel", ".rename-original"];

// Where the focus is in the panel, as a place the next drawing has too, or null.
function focusPlace(panel) {
  const active = document.activeElement;
  if (!active || active === panel || !panel.contains(active)) return null;
  const card = active.closest(".card");
  if (active.id) return { id: null, selector: `#${CSS.escape(active.id)}` };
  if (!card) return null;
  let selector = CARD_FOCUS.find((s) => active.matches(s));
  if (!selector && active.dataset.field) {
    selector = `[data-field="${CSS.escape(active.dataset.field)}"]`;
    if (active.dataset.index) selector += `[data-index="${CSS.escape(active.dataset.index)}"]`;
    if (active.type === "radio" || active.type === "checkbox") selector += `[value="${CSS.escape(active.value)}"]`;
  }
  return { id: card.dataset.id, selector: selector || ".card-head" };
}

// Puts the focus back at `place`, a place gone falling back to its card's head; the page
// scrolls only to show a place the user's action chose.
function restoreFocus(panel, place, show) {
  if (!place) return;
  const root = place.id === null ? panel : panel.querySelector(`.card[data-id="${CSS.escape(place.id)}"]`);
  if (!root) return;
  const target = root.querySelector(place.selector) || (place.id === null ? null : root.querySelector(".card-head"));
  if (!target) return;
  target.focus({ preventScroll: true });
  if (target.matches(".rename-field")) target.select();
  if (show) keeper().show(target);
}

// ---- redraw ----

export async function renderRecipesTab(panel) {
  const ticket = ++renders;
  const [config, conflicts, facts] = await Promise.all([
    invokeCommand("get_config"), invokeCommand("get_conflicts"), getFacts(),
  ]);
  // Replies may come in any order: an older redraw that finishes last draws nothing.
  if (ticket !== renders) return;
  state.config = config;
  page.conflicts = Array.isArray(conflicts) ? conflicts : [];
  if (facts && (facts.separator === "\\" || facts.separator === "/")) page.separator = facts.separator;
  page.sandboxed = Boolean(facts && facts.sandboxed);
  installMenuListener();

  const importSection = page.importReport ? await importReportSection(tab) : null;
  if (ticket !== renders) return;
  const cards = orderedRules().map((rule) => drawCard(tab, rule));
  const nudge = signInNudge();
  const clashes = clashBox();
  const focused = focusPlace(panel);
  const sizes = cardSizes(panel);
  for (const c of cards) {
    const size = sizes.get(String(c.rule.id));
    if (size !== undefined) c.card.style.containIntrinsicSize = `auto ${size}px`;
  }
  const head = listHead();
  // Busy until the would lines are filled in: the cards take their heights only then.
  const list = el("div", { class: "cards", "aria-busy": "true" }, ...cards.map((c) => c.card));
  panel.replaceChildren(
    head,
    ...(importSection ? [importSection] : []),
    el("section", { class: "check-all", hidden: true }),
    ...(clashes ? [clashes] : []),
    ...(nudge ? [nudge] : []),
    el("p", { class: "first-step", text: translateText("recipes.first_step") }),
    list);
  for (const c of cards) c.afterDraw();
  watchListHead(head);
  // After the list head's observer: each frame fits the head first, then keeps the cards.
  keeper().watch(cards.map((c) => c.card));
  const added = page.revealId && cards.find((c) => c.rule.id === page.revealId);
  page.revealId = null;
  const wish = page.focusWish;
  page.focusWish = null;
  restoreFocus(panel, wish || focused, Boolean(wish) && !added);
  if (added) revealAdded(added.card);
  restyleRunAll();
  // The dry runs start once the cards are on screen, so the list shows at once.
  requestAnimationFrame(() => setTimeout(() => fire(fillWouldLines(cards).finally(() => {
    list.removeAttribute("aria-busy");
  })), 0));
}

// Brings a card just added into view: whole when it fits below the pinned header and the list
// head, else from its head, which its first field follows. The card is laid out at once, so
// that its height is its own, not a guess; the cards above it are not: those out of sight
// stand at guessed heights until they are drawn, and their would lines fill in after the
// drawing. So it is kept in view, from the next frame on, until the user acts.
function revealAdded(card) {
  card.style.contentVisibility = "visible";
  keeper().hold(card);
}

function orderedRules() {
  const all = rules();
  return [...all.filter(isComplete), ...all.filter((r) => !isComplete(r))];
}

function listHead() {
  const add = button("btn ghost", translateText("recipes.list.add"), { id: "add-rule" });
  add.addEventListener("click", () => fire(addRecipe(add)));
  const expand = button("btn ghost", translateText("recipes.list.expand"), { id: "expand-all" });
  expand.addEventListener("click", () => {
    for (const r of rules()) page.open.add(r.id);
    fire(redraw());
  });
  const collapse = button("btn ghost", translateText("recipes.list.collapse"), { id: "collapse-all" });
  collapse.addEventListener("click", () => {
    page.open.clear();
    page.renameId = null;
    fire(redraw());
  });
  return el("div", { class: "list-head" },
    el("p", { class: "hint list-safety", text: translateText("recipes.list.safety") }),
    el("div", { class: "list-buttons" }, add, expand, collapse, moreMenu()));
}

function moreMenu() {
  const toggle = button("btn ghost", `${translateText("recipes.list.more")} \u25BE`, {
    id: "more-recipes", "aria-haspopup": "menu", "aria-expanded": "false",
  });
  const menu = el("div", { class: "more-menu", role: "menu", hidden: true });
  const wrap = el("div", { class: "more-wrap" }, toggle, menu);
  const entries = [
    ["check-all", "recipes.list.check_all", (b) => checkAll(b)],
    ["export-recipes", "recipes.list.export", () => exportRecipes()],
    ["import-recipes", "recipes.list.import", () => importRecipes(tab)],
  ];
  for (const [id, key, run] of entries) {
    const item = button("menu-item", translateText(key), { id, role: "menuitem" });
    item.addEventListener("click", () => {
      closeMenu(wrap);
      fire(run(item));
    });
    menu.append(item);
  }
  toggle.addEventListener("click", () => {
    const opening = menu.hidden;
    menu.hidden = !opening;
    toggle.setAttribute("aria-expanded", String(opening));
  });
  // Escape closes the open menu and gives the focus back to its button.
  wrap.addEventListener("keydown", (event) => {
    if (event.key !== "Escape" || menu.hidden) return;
    event.preventDefault();
    closeMenu(wrap);
    toggle.focus();
  });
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

// ---- add and check all ----

async function addRecipe(add) {
  let rule;
  try {
    rule = await busyButton(add, "busy.adding", () => invokeCommand("add_rule"));
  } catch (error) {
    showFlash(errorText(error), "bad");
    return;
  }
  page.open.add(rule.id);
  page.forms.set(rule.id, formFromRecipe(rule));
  page.revealId = rule.id;
  page.focusWish = { id: rule.id, selector: ".card-head" };
  showFlash(translateText("recipes.added", { name: tab.displayName(rule) }));
  await redraw();
}

async function checkAll(entry) {
  const items = [];
  await busyButton(entry, "busy.checking", async () => {
    for (const rule of rules().filter(isComplete)) {
      let line;
      try {
        const report = await invokeCommand("preview_rule", { rule });
        const n = Array.isArray(report && report.entries) ? report.entries.length : 0;
        line = wouldLine(rule, n);
      } catch (error) {
        line = errorText(error);
      }
      items.push(el("li", { class: "check-item" },
        el("b", { text: tab.displayName(rule) }), " ", el("span", { text: tab.describe(rule) }), " ",
        el("span", { class: "muted", text: line })));
    }
  });
  const section = page.panel && page.panel.querySelector(".check-all");
  if (!section) return;
  section.replaceChildren(
    el("h3", { class: "check-title", text: translateText("recipes.check.title") }),
    el("ul", { class: "check-list" }, ...items),
    el("p", { class: "hint", text: translateText("editor.dryrun.untouched") }));
  section.hidden = false;
  keeper().show(section);
}

// ---- clash box and sign-in nudge ----

function clashBox() {
  if (page.conflicts.length === 0) return null;
  return el("section", { class: "clash-box" },
    el("h3", { class: "clash-title", text: translatePlural("recipes.clashes.title", page.conflicts.length) }),
    el("p", { text: translateText("recipes.clashes.body") }),
    el("ul", { class: "clash-list" },
      ...page.conflicts.map((conflict) => el("li", { text: String(conflict.sentence) }))));
}

function signInNudge() {
  const status = state.backgroundStatus;
  if (!status || status.start_at_login !== false) return null;
  if (!rules().some((r) => r.enabled && r.mode !== "manual")) return null;
  const go = button("btn link", translateText(platformKey("platform.windows.nudge_button")),
    { id: "nudge-settings" });
  go.addEventListener("click", () => fire(showTab("settings")));
  return el("p", { class: "nudge login-nudge",
    text: translateText(platformKey("platform.windows.login_nudge")) }, " ", go);
}

// Shows or removes the sign-in nudge after a switch, leaving the rest of the tab as it is.
function refreshNudge() {
  if (!page.panel) return;
  const shown = page.panel.querySelector(".login-nudge");
  const wanted = signInNudge();
  if (shown && !wanted) shown.remove();
  else if (!shown && wanted) page.panel.querySelector(".first-step")?.before(wanted);
}
