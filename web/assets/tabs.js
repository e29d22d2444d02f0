// The tab row: which tab shows, and drawing it through its module.
import { byId } from "./dom.js";
import { hideConfirmation } from "./flash.js";
import { clearStatus, reportCrash } from "./status-line.js";

const TAB_NAMES = Object.freeze(["recipes", "activity", "staging", "facts", "help", "settings"]);
const tabModules = new Map();

export function registerTabs(modules) {
  for (const [name, module] of Object.entries(modules)) tabModules.set(name, module);
}

export function activeTab() {
  const active = document.querySelector(".tab.active");
  return active ? active.dataset.tab : "recipes";
}

export function renderTab(name) {
  const module = tabModules.get(name);
  const panel = byId(`tab-${name}`);
  if (!module || !panel) return Promise.resolve();
  return Promise.resolve().then(() => module.render(panel));
}

export function showTab(name) {
  if (!TAB_NAMES.includes(name)) return Promise.resolve();
  window.scrollTo(0, 0);
  clearStatus();
  hideConfirmation();
  for (const tab of TAB_NAMES) {
    byId(`tab-${tab}`).hidden = tab !== name;
    const button = document.querySelector(`.tab[data-tab="${tab}"]`);
    button.classList.toggle("active", tab === name);
    button.setAttribute("aria-selected", String(tab === name));
    button.tabIndex = tab === name ? 0 : -1;
  }
  const rendered = renderTab(name);
  rendered.catch(reportCrash);
  return rendered;
}
