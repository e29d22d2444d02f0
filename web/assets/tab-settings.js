// The Settings tab: appearance, language, running in the background, and this copy with the
// update control.
import {
  ZOOM_LEVELS, applyTheme, applyZoom, effectiveTheme, invokeCommand, languageMenu, languageName,
  translateText as t,
} from "./shared.js";
import { state } from "./page-state.js";
import { desktopKey, desktopText } from "./desktop-words.js";
import { showFlash } from "./flash.js";
import { changeLanguage } from "./language-menu.js";
import { act, busyButton, el, errorText, hint, section } from "./dom.js";

let renderCount = 0;
// What the last check found, kept so that a new render still shows it: the update on offer,
// or that this copy installs none of its own.
let foundUpdate = null;
let installsNone = false;

function stored() {
  if (!state.backgroundStatus) state.backgroundStatus = {};
  return state.backgroundStatus;
}

// A radio with its label: a text, or an element that words it.
function radio(name, value, checked, label, ...after) {
  const input = el("input", { type: "radio", name, value, checked });
  const text = typeof label === "string" ? el("span", { text: label }) : label;
  return { input, label: el("label", { class: "check" }, input, text, ...after) };
}

// A hint as this desktop words it.
function desktopHint(key) {
  return desktopText("p", { class: "hint" }, key);
}

function field(labelKey, stacked, ...controls) {
  return el("fieldset", { class: "field" },
    el("legend", { class: "field-label", text: t(labelKey) }),
    el("div", { class: stacked ? "field-row stacked" : "field-row" }, ...controls));
}

export async function render(panel) {
  const ticket = ++renderCount;
  const status = await invokeCommand("background_status");
  if (ticket !== renderCount) return;
  state.backgroundStatus = status;
  panel.replaceChildren(
    appearance(panel, status),
    language(),
    background(panel, status),
    thisCopy(status));
}

function appearance(panel, status) {
  const dark = effectiveTheme("system") === "dark";
  const themes = [
    radio("theme", "system", status.theme === "system", desktopText("span", {}, "platform.windows.follow_system"),
          " ", el("span", { class: "muted", text: t(dark ? "settings.looks.currently_dark" : "settings.looks.currently_light") })),
    radio("theme", "light", status.theme === "light", t("settings.looks.light")),
    radio("theme", "dark", status.theme === "dark", t("settings.looks.dark")),
  ];
  for (const { input } of themes) {
    input.addEventListener("change", act(async () => {
      if (!input.checked) return;
      const theme = input.value;
      applyTheme(theme);
      try {
        await invokeCommand("set_theme", { theme });
        stored().theme = theme;
      } catch (error) {
        applyTheme(stored().theme ?? "system");
        showFlash(errorText(error), "bad");
        await render(panel);
      }
    }));
  }
  const sizes = ZOOM_LEVELS.map((percent) => radio("zoom", String(percent), status.zoom_percent === percent,
    `${percent}%`, ...(percent === 100 ? [" ", el("span", { class: "muted", text: t("settings.looks.normal") })] : [])));
  for (const { input } of sizes) {
    input.addEventListener("change", act(async () => {
      if (!input.checked) return;
      const percent = Number(input.value);
      applyZoom(percent);
      try {
        await invokeCommand("set_zoom", { percent });
        stored().zoom_percent = percent;
      } catch (error) {
        applyZoom(stored().zoom_percent ?? 100);
        showFlash(errorText(error), "bad");
        await render(panel);
      }
    }));
  }
  return section("settings.looks.title",
    desktopHint("platform.windows.appearance_hint"),
    field("settings.looks.appearance", true, ...themes.map((r) => r.label)),
    field("settings.looks.size", false, ...sizes.map((r) => r.label)));
}

// The language change of the whole page; the focus stays on the chosen radio, also when the
// change draws this tab again.
async function chooseLanguage(value) {
  await changeLanguage(value);
  const chosen = document.querySelector(`#tab-settings input[name="language"][value="${value}"]`);
  const lost = document.activeElement === null || document.activeElement === document.body;
  if (chosen && lost) chosen.focus();
}

function language() {
  const languageState = state.languageState;
  const choice = languageState ? languageState.choice : null;
  const radios = languageMenu().map((entry) => {
    const label = entry.value === "system"
      ? t("language.follow_system", { language: languageName(languageState ? languageState.system : "en") })
      : entry.name;
    const made = radio("language", entry.value, choice === entry.value, label);
    if (entry.value !== "system") made.label.lastChild.lang = entry.value;
    made.input.addEventListener("change", act(() => (made.input.checked ? chooseLanguage(entry.value) : undefined)));
    return made.label;
  });
  return section("settings.language.title", hint("settings.language.hint"),
                 el("div", { class: "field-row stacked" }, ...radios));
}

function background(panel, status) {
  const toTray = radio("close", "tray", status.close_to_tray === true,
                       desktopText("span", {}, "platform.windows.close_to_tray"));
  const quit = radio("close", "quit", status.close_to_tray !== true, t("settings.background.quit"));
  for (const { input } of [toTray, quit]) {
    input.addEventListener("change", act(async () => {
      if (!input.checked) return;
      const closeToTray = input.value === "tray";
      await invokeCommand("set_close_behaviour", { closeToTray });
      stored().close_to_tray = closeToTray;
    }));
  }
  const login = el("input", {
    id: "start-at-login", type: "checkbox", checked: status.start_at_login === true,
    disabled: status.login_locked === true,
  });
  login.addEventListener("change", act(async () => {
    const wanted = login.checked;
    try {
      const on = await invokeCommand("set_start_at_login", { on: wanted });
      login.checked = on === true;
      stored().start_at_login = on === true;
      showFlash(t(on ? desktopKey("platform.windows.will_start") : "settings.background.wont_start"));
    } catch (error) {
      login.checked = !wanted;
      showFlash(errorText(error), "bad");
      await render(panel);
    }
  }));
  let loginHint = "signin.hint.windows.plain";
  if (status.login_locked === true) loginHint = "signin.hint.windows.locked";
  else if (status.packaged === true) loginHint = "signin.hint.windows.packaged";
  const hideNow = el("button", { id: "hide-now", class: "btn ghost", type: "button", text: t("settings.background.hide_now") });
  hideNow.addEventListener("click", act(async () => {
    await invokeCommand("set_close_behaviour", { closeToTray: true });
    stored().close_to_tray = true;
    await invokeCommand("hide_window");
  }));
  const quitNow = el("button", { id: "quit-now", class: "btn ghost", type: "button", text: t("settings.background.quit_now") });
  quitNow.addEventListener("click", act(() => invokeCommand("quit_app")));
  return section("settings.background.title",
    desktopHint("platform.windows.background_hint"),
    field("settings.background.close", true, toTray.label, quit.label),
    el("div", { class: "login-row" },
      el("label", { class: "check" }, login, desktopText("span", {}, "platform.windows.start_at_login")),
      desktopHint(loginHint)),
    el("div", { class: "field-row" }, hideNow, quitNow));
}

function upperFirst(text) {
  return text.charAt(0).toLocaleUpperCase() + text.slice(1);
}

function thisCopy(status) {
  const source = status.packaged === true ? "signin.installed.microsoft_store" : desktopKey("signin.installed.windows_download");
  const table = el("table", { class: "log copy-table" }, el("tbody", {},
    el("tr", {}, el("th", { scope: "row", text: t("settings.copy.version") }),
       el("td", { class: "copy-value", text: upperFirst(String(status.version ?? "")) })),
    el("tr", {}, el("th", { scope: "row", text: t("settings.copy.installed_from") }),
       el("td", { class: "copy-value", text: upperFirst(t(source)) }))));
  return section("settings.copy.title", table, hint("settings.copy.hint"), updateControl());
}

// A failure as the program tells it: the sentence in the user's language, then the
// system's own words on the lines after it.
function splitFailure(error) {
  const text = errorText(error);
  const end = text.indexOf("\n");
  return end < 0 ? { text, detail: "" } : { text: text.slice(0, end), detail: text.slice(end + 1) };
}

// The update control: its two buttons, and under them what it is doing or what went wrong.
// Its state is on the control as data-state: idle, checking, none, found, elsewhere (this copy
// installs no updates: they come from where it came from), installing, failed, restarting.
function updateControl() {
  const check = el("button", { id: "update-check", class: "btn ghost", type: "button", text: t("settings.update.check") });
  const install = el("button", {
    id: "update-install", class: "btn primary", type: "button", hidden: true, text: t("settings.update.install"),
  });
  const line = el("p", { id: "update-line", class: "update-line", "aria-live": "polite" });
  // The system's words are often English whatever the page's language.
  const detail = el("p", { id: "update-detail", class: "update-detail", dir: "auto", hidden: true });
  const control = el("div", { id: "update-control", class: "update-control", dataset: { state: "idle" } },
    el("div", { class: "update-row" }, check, install), line, detail);

  const show = (state, text = "", more = "") => {
    control.dataset.state = state;
    const busy = state === "checking" || state === "installing" || state === "restarting";
    if (busy) control.setAttribute("aria-busy", "true");
    else control.removeAttribute("aria-busy");
    line.textContent = text;
    detail.textContent = more;
    detail.hidden = more === "";
  };
  const showFound = (info) => {
    foundUpdate = info;
    install.hidden = false;
    show("found", t("settings.update.found", { version: String(info.version) }));
  };
  const showElsewhere = () => {
    installsNone = true;
    install.hidden = true;
    show("elsewhere", t("settings.update.elsewhere"));
  };
  // While one request runs, the other button waits too.
  const working = async (button, busyKey, state, lineKey, operation) => {
    const other = button === check ? install : check;
    const otherWasDisabled = other.disabled;
    other.disabled = true;
    show(state, t(lineKey));
    try {
      return await busyButton(button, busyKey, operation);
    } finally {
      other.disabled = otherWasDisabled;
    }
  };
  const runInstall = async () => {
    install.hidden = false;
    try {
      await working(install, "settings.update.installing", "installing", "settings.update.installing_line",
                    () => invokeCommand("update_install"));
    } catch (error) {
      const failure = splitFailure(error);
      show("failed", failure.text, failure.detail);
      return;
    }
    // Installed: the program ends and starts again in a moment.
    check.disabled = true;
    install.disabled = true;
    show("restarting", t("settings.update.restarting"));
  };
  check.addEventListener("click", act(async () => {
    let info;
    try {
      info = await working(check, "settings.update.checking", "checking", "settings.update.checking_line",
                           () => invokeCommand("update_check"));
    } catch (error) {
      const failure = splitFailure(error);
      show("failed", failure.text, failure.detail);
      return;
    }
    if (info === null || info === undefined) {
      foundUpdate = null;
      install.hidden = true;
      show("none", t("settings.update.none"));
      return;
    }
    if (info.installs === false) {
      showElsewhere();
      return;
    }
    showFound(info);
    showFlash(line.textContent, "info", { label: t("settings.update.install"), run: runInstall });
  }));
  install.addEventListener("click", act(runInstall));
  if (installsNone) showElsewhere();
  else if (foundUpdate) showFound(foundUpdate);
  return control;
}
