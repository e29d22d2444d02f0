// The page's language: the header's language menu and the language change that it and the
// Settings tab share.
import {
  applyTranslations, invokeCommand, languageMenu, languageName, pageLanguage, setPageLanguage, translateText,
} from "./shared.js";
import { state } from "./page-state.js";
import { showFlash } from "./flash.js";
import { reportCrash } from "./status-line.js";
import { refreshStagingCount } from "./staging-count.js";
import { activeTab, renderTab, showTab } from "./tabs.js";
import { button, byId, errorText, fire } from "./dom.js";

export function drawLanguageMenu() {
  const menu = byId("globe-menu");
  const current = state.languageState;
  menu.replaceChildren();
  for (const entry of languageMenu()) {
    const marked = Boolean(current) && current.choice === entry.value;
    const name = entry.value === "system"
      ? translateText("language.follow_system", { language: languageName(current ? current.system : "en") })
      : entry.name;
    const item = button(marked ? "lang-item on" : "lang-item", name,
                        { role: "menuitemradio", "aria-checked": String(marked), dataset: { value: entry.value } });
    if (entry.value !== "system") item.lang = entry.value;
    item.addEventListener("click", () => {
      closeMenu();
      byId("globe").focus();
      fire(changeLanguage(entry.value));
    });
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

export function wireLanguageMenu() {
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

// Stores a LanguageState reply and follows it; when the language changed, the page's texts
// and the active tab are drawn again (the returned promise ends when they are).
export async function applyLanguageState(reply) {
  const before = pageLanguage();
  state.languageState = reply;
  const code = setPageLanguage(reply.resolved);
  drawLanguageMenu();
  if (code !== before) {
    applyTranslations();
    fire(refreshStagingCount());
    await showTab(activeTab()).catch(reportCrash);
  }
}

// Sets the program's language to a choice ("system" or a code) and confirms it. The focus
// stays where the caller has it.
export async function changeLanguage(value) {
  let reply;
  try {
    reply = await invokeCommand("set_language", { language: value });
  } catch (error) {
    showFlash(errorText(error), "bad");
    if (activeTab() === "settings") fire(renderTab("settings"));
    return;
  }
  // The tab switch that draws the page again clears the flash line at once: confirm after it
  // has started, and end once the page is drawn.
  const drawn = applyLanguageState(reply);
  const key = value === "system" ? "language.following_system" : "language.changed";
  showFlash(translateText(key, { language: languageName(reply.resolved) }));
  await drawn;
}
