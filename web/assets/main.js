// The main page: start-up, the close question, the tab row's keys and the rating idle timer.
import {
  applyTheme, applyTranslations, applyZoom, invokeCommand, isTheme, listenEvent, translateText,
} from "./shared.js";
import { state } from "./page-state.js";
import { applyPlatformKeys, noteTrayHost } from "./desktop-words.js";
import { hideFlash, showFlash } from "./flash.js";
import { reportCrash } from "./status-line.js";
import { showRunReport } from "./run-report.js";
import { refreshStagingCount } from "./staging-count.js";
import { activeTab, registerTabs, renderTab, showTab } from "./tabs.js";
import { applyLanguageState, drawLanguageMenu, wireLanguageMenu } from "./language-menu.js";
import { busyButton, byId, fire } from "./dom.js";
import * as recipes from "./tab-recipes.js";
import * as activity from "./tab-activity.js";
import * as staging from "./tab-staging.js";
import * as facts from "./tab-facts.js";
import * as help from "./tab-help.js";
import * as settings from "./tab-settings.js";

const TABS = { recipes, activity, staging, facts, help, settings };
const RATING_IDLE_MS = 3000;
// The share of the window's height that the top bar and the tab row may take and still stick.
const PINNED_ROOM = 0.25;

window.addEventListener("error", (event) => reportCrash(event.error !== undefined && event.error !== null
                                                        ? event.error : event.message));
window.addEventListener("unhandledrejection", (event) => reportCrash(event.reason));

// ---- pinned header ----

function watchAppbar() {
  const appbar = byId("appbar");
  const mark = () => appbar.classList.toggle("stuck", window.scrollY > 0);
  window.addEventListener("scroll", mark, { passive: true });
  mark();
  // The whole header sticks while its top bar and tab row take at most a quarter of the window;
  // in a short window or at a large page size the top bar scrolls away, and the tab row and
  // the flash line stay. Boxes are measured in the page's own pixels and scaled by the page
  // size, as the window shows them. --appbar-h is the height that stays, in the page's pixels.
  const root = document.documentElement;
  const topbar = byId("topbar");
  const measure = () => {
    const zoom = Number.parseFloat(getComputedStyle(root).zoom) || 1;
    const short = (topbar.offsetHeight + byId("tabs").offsetHeight) * zoom > window.innerHeight * PINNED_ROOM;
    const away = short ? topbar.offsetHeight : 0;
    root.style.setProperty("--appbar-away", `${away}px`);
    root.style.setProperty("--appbar-h", `${appbar.offsetHeight - away}px`);
  };
  const sizes = new ResizeObserver(measure);
  sizes.observe(appbar);
  // The page's own size changes with the page size.
  sizes.observe(root);
  window.addEventListener("resize", measure);
  measure();
}

// ---- close question ----

// null until the question has been shown.
let closeMode = null;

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

// The card is modal: Tab and Shift+Tab go round its own controls, and focus that lands
// behind it comes back.
function keepFocusInCloseAsk() {
  const ask = byId("close-ask");
  document.addEventListener("keydown", (event) => {
    if (ask.hidden || event.key !== "Tab") return;
    const stops = [...ask.querySelectorAll("input, button")]
      .filter((control) => !control.disabled && control.getClientRects().length > 0);
    if (stops.length === 0) return;
    const inside = ask.contains(document.activeElement);
    const first = stops[0];
    const last = stops[stops.length - 1];
    if (event.shiftKey && (!inside || document.activeElement === first)) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && (!inside || document.activeElement === last)) {
      event.preventDefault();
      first.focus();
    }
  }, true);
  document.addEventListener("focusin", (event) => {
    if (!ask.hidden && !ask.contains(event.target)) byId("ask-background").focus();
  });
}

function wireCloseAsk() {
  keepFocusInCloseAsk();
  byId("ask-background").addEventListener("click", () => fire(keepRunning()));
  byId("ask-quit").addEventListener("click", () => fire(quitProgram()));
  byId("ask-later").addEventListener("click", () => fire(notNow()));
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

// ---- tab row keys ----

// Left and Right (mirrored right to left), Home and End move along the tab row; Enter or
// Space shows the focused tab, so passing over a tab does not draw it.
function wireTabKeys() {
  const tabs = [...document.querySelectorAll(".tab[data-tab]")];
  byId("tabs").addEventListener("keydown", (event) => {
    const at = tabs.indexOf(document.activeElement);
    if (at < 0 || event.altKey || event.ctrlKey || event.metaKey) return;
    const rtl = document.documentElement.dir === "rtl";
    const step = { ArrowRight: rtl ? -1 : 1, ArrowLeft: rtl ? 1 : -1 }[event.key];
    let to;
    if (step !== undefined) to = (at + step + tabs.length) % tabs.length;
    else if (event.key === "Home") to = 0;
    else if (event.key === "End") to = tabs.length - 1;
    else return;
    event.preventDefault();
    tabs[to].focus();
  });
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
    tab.addEventListener("click", () => fire(showTab(tab.dataset.tab)));
  }
  wireTabKeys();
  byId("run-all").addEventListener("click", () => fire(runAllNow()));
  watchAppbar();
  byId("flash-x").addEventListener("click", hideFlash);
  fire(listenEvent("show-activity", () => fire(showTab("activity"))));
  fire(listenEvent("logbook-find", () => fire((async () => {
    activity.resetFilter();
    await showTab("activity");
    activity.focusSearch();
  })())));
  wireLanguageMenu();

  invokeCommand("language_state").then(applyLanguageState, () => drawLanguageMenu());
  invokeCommand("theme_pref").then((theme) => { if (isTheme(theme)) applyTheme(theme); }, () => {});
  const darkQuery = window.matchMedia("(prefers-color-scheme: dark)");
  darkQuery.addEventListener("change", () => {
    if (activeTab() === "settings") fire(renderTab("settings"));
  });
  wireCloseAsk();
  fire(listenEvent("tray-host", (event) => noteTrayHost(event.payload === true)));
  fire(listenEvent("close-requested", () => fire(refreshTrayHost().then(() => showCloseAsk("close")))));
  for (const [name, module] of Object.entries(TABS)) {
    if (typeof module.init === "function") module.init(byId(`tab-${name}`));
  }
  fire(renderTab("recipes"));
  fire(refreshStagingCount());
  fire(invokeCommand("background_status").then((status) => {
    state.backgroundStatus = status;
    applyZoom(status.zoom_percent);
    byId("app-version").textContent = `v${status.version}`;
    applyPlatformKeys();
    if (activeTab() === "recipes") fire(renderTab("recipes"));
    // A window closed before this reading came has asked its own question already.
    if (status.close_prompted === false && closeMode === null) showCloseAsk("first");
  }));
  fire(invokeCommand("browser_download_folder").then((folder) => {
    state.browserFolder = folder;
    if (activeTab() === "recipes") fire(renderTab("recipes"));
  }));
  invokeCommand("review_page").then((link) => { state.reviewLink = link; }, () => {});
  startRatingTimer();
}

if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
else start();
