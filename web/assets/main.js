// The main page: start-up, the language menu, the close question and the rating idle timer.
import {
  applyTheme, applyTranslations, applyZoom, invokeCommand, isTheme, languageMenu, languageName,
  listenEvent, pageLanguage, setPageLanguage, textDirection, translateText,
} from "./shared.js";
import {
  activeTab, applyPlatformKeys, busyButton, hideFlash, reportCrash, refreshStagingCount, registerTabs,
  renderTab, showFlash, showRunReport, showTab, state,
} from "./shell.js";
import * as recipes from "./tab-recipes.js";
import * as activity from "./tab-activity.js";
import * as staging from "./tab-staging.js";
import * as facts from "./tab-facts.js";
import * as help from "./tab-help.js";
import * as settings from "./tab-settings.js";

const TABS = { recipes, activity, staging, facts, help, settings };
const RATING_IDLE_MS = 3000;
const byId = (id) => document.getElementById(id);
const quietly = (promise) => { promise.catch(reportCrash); };

window.addEventListener("error", (event) => reportCrash(event.error !== undefined && event.error !== null
                                                        ? event.error : event.message));
window.addEventListener("unhandledrejection", (event) => reportCrash(event.reason));

// ---- pinned header ----

function watchAppbar() {
  const appbar = byId("appbar");
  const mark = () => appbar.classList.toggle("stuck", window.scrollY > 0);
  window.addEventListener("scroll", mark, { passive: true });
  mark();
  const measure = () => document.documentElement.style.setProperty(
    "--appbar-h", `${Math.round(appbar.getBoundingClientRect().height)}px`);
  new ResizeObserver(measure).observe(appbar);
  measure();
}

// ---- language ----

function drawLanguageMenu() {
  const menu = byId("globe-menu");
  const current = state.languageState;
  menu.replaceChildren();
  for (const entry of languageMenu()) {
    const item = document.createElement("button");
    item.type = "button";
    item.className = "lang-item";
    item.setAttribute("role", "menuitemradio");
    item.dataset.value = entry.value;
    const marked = Boolean(current) && current.choice === entry.value;
    item.setAttribute("aria-checked", String(marked));
    item.classList.toggle("on", marked);
    item.textContent = entry.value === "system"
      ? translateText("language.follow_system", { language: languageName(current ? current.system : "en") })
      : entry.name;
    if (entry.value !== "system") item.lang = entry.value;
    item.addEventListener("click", () => chooseLanguage(entry.value));
    menu.append(item);
  }
}

function menuOpen() {
  return !byId("globe-menu").hidden;
}

function openMenu() {
  const menu = byId("globe-menu");
  menu.hidden = false;
  byId("globe").setAttribute("aria-expanded", "true");
  const marked = menu.querySelector('[aria-checked="true"]') || menu.querySelector(".lang-item");
  if (marked) marked.focus();
}

function closeMenu() {
  byId("globe-menu").hidden = true;
  byId("globe").setAttribute("aria-expanded", "false");
}

function wireLanguageMenu() {
  const globe = byId("globe");
  globe.addEventListener("click", (event) => {
    event.stopPropagation();
    if (menuOpen()) closeMenu();
    else openMenu();
  });
  document.addEventListener("click", (event) => {
    if (menuOpen() && !byId("globe-wrap").contains(event.target)) closeMenu();
  });
  document.addEventListener("keydown", (event) => {
    if (!menuOpen()) return;
    if (event.key === "Escape") {
      event.preventDefault();
      closeMenu();
      globe.focus();
    } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      const items = [...byId("globe-menu").querySelectorAll(".lang-item")];
      const at = items.indexOf(document.activeElement);
      const step = event.key === "ArrowDown" ? 1 : -1;
      event.preventDefault();
      items[(at + step + items.length) % items.length].focus();
    }
  });
  drawLanguageMenu();
}

async function applyLanguageState(reply) {
  const before = pageLanguage();
  state.languageState = reply;
  const code = setPageLanguage(reply.resolved);
  document.documentElement.lang = code;
  document.documentElement.dir = textDirection();
  drawLanguageMenu();
  if (code !== before) {
    applyTranslations();
    quietly(showTab(activeTab()));
    quietly(refreshStagingCount());
  }
}

async function chooseLanguage(value) {
  closeMenu();
  byId("globe").focus();
  let reply;
  try {
    reply = await invokeCommand("set_language", { language: value });
  } catch (error) {
    showFlash(String(error), "bad");
    if (activeTab() === "settings") quietly(renderTab("settings"));
    return;
  }
  await applyLanguageState(reply);
  const key = value === "system" ? "language.following_system" : "language.changed";
  showFlash(translateText(key, { language: languageName(reply.resolved) }));
}

// ---- close question ----

let closeMode = "first";

function showCloseAsk(mode) {
  closeMode = mode;
  const title = byId("ask-title");
  title.setAttribute("data-i18n", mode === "close" ? "close_ask.title" : "close_ask.first_title");
  title.textContent = translateText(title.getAttribute("data-i18n"));
  applyPlatformKeys(byId("close-ask"));
  byId("ask-quit").hidden = mode !== "close";
  byId("ask-later").hidden = mode === "close";
  byId("close-ask").hidden = false;
  byId("ask-background").focus();
}

// Whether the desktop shows tray icons may have changed since the start: the question words
// the notification area by it.
async function refreshTrayHost() {
  try {
    const status = await invokeCommand("background_status");
    if (state.backgroundStatus) state.backgroundStatus.tray_host = status.tray_host;
  } catch {
    // The question shows all the same.
  }
}

function hideCloseAsk() {
  byId("close-ask").hidden = true;
}

function noteCloseAnswer(toTray) {
  if (!state.backgroundStatus) state.backgroundStatus = {};
  state.backgroundStatus.close_to_tray = toTray;
  state.backgroundStatus.close_prompted = true;
}

async function keepRunning() {
  const mode = closeMode;
  hideCloseAsk();
  await invokeCommand("set_close_behaviour", { closeToTray: true });
  noteCloseAnswer(true);
  if (byId("ask-login").checked) {
    try {
      const on = await invokeCommand("set_start_at_login", { on: true });
      state.backgroundStatus.start_at_login = on;
    } catch {
      // Refused or not available: the close answer stands.
    }
  }
  if (mode === "close") await invokeCommand("hide_window");
}

async function quitProgram() {
  await invokeCommand("set_close_behaviour", { closeToTray: false });
  await invokeCommand("quit_app");
}

async function notNow() {
  hideCloseAsk();
  await invokeCommand("set_close_behaviour", { closeToTray: false });
  noteCloseAnswer(false);
  showFlash(translateText("close_ask.later"), "info");
}

function wireCloseAsk() {
  byId("ask-background").addEventListener("click", () => quietly(keepRunning()));
  byId("ask-quit").addEventListener("click", () => quietly(quitProgram()));
  byId("ask-later").addEventListener("click", () => quietly(notNow()));
}

// ---- run all now ----

async function runAllNow() {
  if (!recipes.anySwitchOn()) {
    showFlash(translateText("recipes.nothing_on"), "info");
    recipes.showFirstStepHint();
    return;
  }
  await busyButton(byId("run-all"), "busy.running", async () => {
    const report = await invokeCommand("run_now");
    showRunReport(report, (summary) => translateText("status.ran_all", { summary }));
  });
  await refreshStagingCount();
}

// ---- rating idle timer ----

function startRatingTimer() {
  let timer = null;
  let called = false;
  const arm = () => {
    clearTimeout(timer);
    timer = null;
    if (called || document.hidden || !document.hasFocus()) return;
    timer = setTimeout(() => {
      called = true;
      invokeCommand("rating_moment").catch(() => {});
    }, RATING_IDLE_MS);
  };
  for (const type of ["pointerdown", "keydown", "wheel"]) {
    window.addEventListener(type, arm, { capture: true, passive: true });
  }
  window.addEventListener("focus", () => { called = false; arm(); });
  window.addEventListener("blur", () => { clearTimeout(timer); timer = null; });
  document.addEventListener("visibilitychange", arm);
  arm();
}

// ---- start-up ----

function start() {
  applyTranslations();
  registerTabs(TABS);
  for (const tab of document.querySelectorAll(".tab[data-tab]")) {
    tab.addEventListener("click", () => quietly(showTab(tab.dataset.tab)));
  }
  byId("run-all").addEventListener("click", () => quietly(runAllNow()));
  watchAppbar();
  byId("flash-x").addEventListener("click", hideFlash);
  quietly(listenEvent("show-activity", () => quietly(showTab("activity"))));
  quietly(listenEvent("logbook-find", () => quietly((async () => {
    activity.resetFilter();
    await showTab("activity");
    activity.focusSearch();
  })())));
  wireLanguageMenu();

  invokeCommand("language_state").then(applyLanguageState, () => drawLanguageMenu());
  invokeCommand("theme_pref").then((theme) => { if (isTheme(theme)) applyTheme(theme); }, () => {});
  const darkQuery = window.matchMedia("(prefers-color-scheme: dark)");
  darkQuery.addEventListener("change", () => {
    if (activeTab() === "settings") quietly(renderTab("settings"));
  });
  wireCloseAsk();
  quietly(listenEvent("close-requested", () => quietly(refreshTrayHost().then(() => showCloseAsk("close")))));
  for (const [name, module] of Object.entries(TABS)) {
    if (typeof module.init === "function") module.init(byId(`tab-${name}`));
  }
  quietly(renderTab("recipes"));
  quietly(refreshStagingCount());
  quietly(invokeCommand("background_status").then((status) => {
    state.backgroundStatus = status;
    applyZoom(status.zoom_percent);
    byId("app-version").textContent = `v${status.version}`;
    applyPlatformKeys();
    if (activeTab() === "recipes") quietly(renderTab("recipes"));
    if (status.close_prompted === false) showCloseAsk("first");
  }, () => {
    // Only an older program lacks this command; the page works without it.
  }));
  quietly(invokeCommand("browser_download_folder").then((folder) => {
    state.browserFolder = folder;
    if (activeTab() === "recipes") quietly(renderTab("recipes"));
  }));
  invokeCommand("review_page").then((link) => { state.reviewLink = link; }, () => {});
  startRatingTimer();
}

if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
else start();
