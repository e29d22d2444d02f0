// The Settings tab over the page host.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { mkdir, rename } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";

import { buildDir, repoRoot } from "./harness.mjs";
import { openTab, withTabs } from "./tabs-fixture.mjs";

const radio = (page, name, value) => page.locator(`#tab-settings input[name="${name}"][value="${value}"]`);
const flash = async (page) => ({
  text: await page.locator("#flash-text").textContent(),
  bad: await page.locator("#flash").evaluate((f) => f.classList.contains("bad")),
  shown: await page.locator("#flash").isVisible(),
});
const pageColour = (page) => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
// Draws Settings again from the program's state.
async function redraw(page) {
  await openTab(page, "help");
  await openTab(page, "settings");
}

test("theme follows the emulated dark colours under system, and a chosen theme is kept", async () => {
  await withTabs({ colorScheme: "dark" }, async ({ page }) => {
    await openTab(page, "settings");
    assert.equal(await radio(page, "theme", "system").isChecked(), true);
    assert.match(await page.locator('#tab-settings label:has(input[name="theme"][value="system"])').textContent(),
                 /^Same as the desktop \(dark right now\)$/);
    assert.equal(await pageColour(page), "rgb(18, 22, 28)");

    await page.emulateMedia({ colorScheme: "light" });
    await page.waitForFunction(() => document.getElementById("tab-settings").textContent.includes("(light right now)"));
    assert.equal(await pageColour(page), "rgb(245, 246, 248)");

    await radio(page, "theme", "dark").check();
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "dark");
    assert.equal(await pageColour(page), "rgb(18, 22, 28)");
    await redraw(page);
    assert.equal(await radio(page, "theme", "dark").isChecked(), true);
  });
});

test("a size the program cannot save falls back to the stored size with a bad flash", async () => {
  await withTabs({}, async ({ page, dataDir }) => {
    await openTab(page, "settings");
    await radio(page, "zoom", "125").check();
    assert.equal(await page.evaluate(() => document.documentElement.style.zoom), "125%");
    await redraw(page);
    assert.equal(await radio(page, "zoom", "125").isChecked(), true);

    // The configuration file can no longer be replaced: a folder stands in its place.
    await rename(path.join(dataDir, "config.json"), path.join(dataDir, "config.json.away"));
    await mkdir(path.join(dataDir, "config.json", "inside"), { recursive: true });
    await radio(page, "zoom", "150").check();
    await page.waitForFunction(() => document.getElementById("flash").classList.contains("bad"));
    const shown = await flash(page);
    assert.equal(shown.shown, true);
    assert.notEqual(shown.text, "");
    assert.match(shown.text, /directory/i);
    assert.equal(await page.evaluate(() => document.documentElement.style.zoom), "125%");
  });
});

test("the language radios switch the page to Arabic; the focus stays on them", async () => {
  await withTabs({}, async ({ page }) => {
    await openTab(page, "settings");
    await radio(page, "language", "ar").check();
    await page.waitForFunction(() => document.documentElement.lang === "ar" && document.documentElement.dir === "rtl");
    await page.waitForFunction(() => document.querySelector("#tab-settings .section-title")?.textContent === "المظهر");
    assert.equal(await radio(page, "language", "ar").isChecked(), true);
    assert.equal((await flash(page)).text.includes("العربية"), true);
    assert.equal(await radio(page, "language", "ar").evaluate((r) => r === document.activeElement), true,
                 "the focus stays on the chosen language");
    assert.equal(await page.getAttribute("#globe", "aria-expanded"), "false");
  });
});

test("close radios, hide now and the sign-in box writing and removing the autostart file", async () => {
  await withTabs({}, async ({ page, control, home }) => {
    const autostart = path.join(home, ".config", "autostart", "com.quenmoor.tidyloom.desktop");
    await openTab(page, "settings");
    // Drawn again once the program has stored the choice.
    const stored = page.waitForResponse((r) => r.url().includes("/__tidyloom/invoke") &&
      r.request().postDataJSON()?.cmd === "set_close_behaviour" &&
      r.request().postDataJSON()?.args?.closeToTray === false);
    await radio(page, "close", "quit").check();
    await stored;
    await redraw(page);
    assert.equal(await radio(page, "close", "quit").isChecked(), true);
    assert.equal(await radio(page, "close", "tray").isChecked(), false);

    const box = page.locator("#start-at-login");
    assert.equal(await box.isChecked(), false);
    assert.equal(existsSync(autostart), false);
    await box.check();
    await page.waitForFunction(() => !document.getElementById("flash").hidden);
    assert.equal((await flash(page)).text, "Tidyloom will start when you sign in.");
    assert.equal(existsSync(autostart), true);
    await redraw(page);
    assert.equal(await page.locator("#start-at-login").isChecked(), true);
    await page.locator("#start-at-login").uncheck();
    await page.waitForFunction(() => document.getElementById("flash-text").textContent.includes("no longer"));
    assert.equal(existsSync(autostart), false);

    await page.click("#hide-now");
    await control.waitFor((s) => s.windowOps.some((op) => op.op === "hide" && op.label === "main"),
                          { what: "the main window hidden" });
    await redraw(page);
    // The tab is drawn again from fresh replies; wait for that drawing, not the one before.
    await page.waitForFunction(() =>
      document.querySelector('#tab-settings input[name="close"][value="tray"]')?.checked === true);
  });
});

// The catalogue tables, for the texts the program composes itself.
const catalogue = Object.fromEntries(["en", "ar"].map((code) =>
  [code, JSON.parse(readFileSync(path.join(repoRoot, "src", "i18n", `${code}.json`), "utf8"))]));
// A failure as the program tells it: its sentence, then the system's words.
const told = (language, key, detail) => `${catalogue[language][key]}\n${detail}`;

// The update commands answered as the update server and PackageKit would have them
// answered. An answer "hold" keeps the call waiting until release() is called.
function routeUpdates(answers) {
  const held = [];
  const arrivals = [];
  const route = async (page) => {
    await page.route("**/__tidyloom/invoke**", async (request) => {
      const { cmd } = JSON.parse(request.request().postData() || "{}");
      if (cmd !== "update_check" && cmd !== "update_install") {
        await request.continue();
        return;
      }
      const answer = answers[cmd].shift();
      if (answer === "hold") {
        held.push(request);
        for (const arrived of arrivals.splice(0)) arrived();
        return;
      }
      await request.fulfill({ contentType: "application/json", body: JSON.stringify(answer) });
    });
  };
  // The page shows that it waits before its request has reached the route: wait for it too.
  route.release = async (answer) => {
    while (held.length === 0) await new Promise((resolve) => arrivals.push(resolve));
    await held.shift().fulfill({ contentType: "application/json", body: JSON.stringify(answer) });
  };
  route.held = () => held.length;
  return route;
}

const control = (page) => page.evaluate(() => {
  const c = document.getElementById("update-control");
  const detail = document.getElementById("update-detail");
  return {
    state: c.dataset.state,
    busy: c.getAttribute("aria-busy") === "true",
    line: document.getElementById("update-line").textContent,
    detail: detail.hidden ? null : detail.textContent,
    check: { text: document.getElementById("update-check").textContent, disabled: document.getElementById("update-check").disabled },
    install: { hidden: document.getElementById("update-install").hidden, disabled: document.getElementById("update-install").disabled },
  };
});
const inState = (page, state) => page.waitForFunction((s) => document.getElementById("update-control")?.dataset.state === s, state);

test("the update control: busy while it works, each failure beside it with the system's words, then restarting", async () => {
  const answers = {
    update_check: ["hold", { ok: null }, { ok: { version: "9.1.0", notes: "Faster" } }],
    update_install: ["hold", { err: told("en", "update.install.cancelled", "The task was stopped successfully") },
                     { ok: null }],
  };
  const route = routeUpdates(answers);
  await withTabs({ route }, async ({ page, errors }) => {
    await openTab(page, "settings");
    assert.equal((await control(page)).state, "idle");
    await page.click("#update-check");
    await inState(page, "checking");
    assert.deepEqual(await control(page), {
      state: "checking", busy: true, line: "Looking for a newer version…", detail: null,
      check: { text: "Checking…", disabled: true }, install: { hidden: true, disabled: true },
    });
    await route.release({ err: told("en", "update.failed.network",
      "error sending request for url (https://updates.quenmoor.example/updates/linux-x86_64/latest.json): Couldn't resolve host name") });
    await inState(page, "failed");
    assert.deepEqual(await control(page), {
      state: "failed", busy: false, line: "Could not reach the update server. Check your internet connection and try again.",
      detail: "error sending request for url (https://updates.quenmoor.example/updates/linux-x86_64/latest.json): Couldn't resolve host name",
      check: { text: "Check for updates", disabled: false }, install: { hidden: true, disabled: false },
    });
    // The system's words are often English whatever the page's language.
    assert.equal(await page.locator("#update-detail").getAttribute("dir"), "auto");
    // Not at the top of the page: the flash line stays quiet.
    assert.equal(await page.locator("#flash").isVisible(), false);

    await page.click("#update-check");
    await inState(page, "none");
    assert.equal((await control(page)).line, "You have the newest version.");
    assert.equal((await control(page)).detail, null);

    await page.click("#update-check");
    await inState(page, "found");
    assert.equal((await control(page)).line, "Version 9.1.0 is available.");
    assert.equal(await page.locator("#flash-act").textContent(), "Install and restart");

    await page.click("#update-install");
    await inState(page, "installing");
    assert.deepEqual(await control(page), {
      state: "installing", busy: true, line: "Installing the update. Your system may ask for your password.", detail: null,
      check: { text: "Check for updates", disabled: true }, install: { hidden: false, disabled: true },
    });
    await route.release({ err: told("en", "update.install.refused", "Failed to obtain authentication.") });
    await inState(page, "failed");
    let shown = await control(page);
    assert.equal(shown.line, "The system did not allow the installation. Tidyloom keeps running as before.");
    assert.equal(shown.detail, "Failed to obtain authentication.");
    assert.deepEqual([shown.check.disabled, shown.install.disabled], [false, false]);

    await page.click("#update-install");
    await page.waitForFunction(() => document.getElementById("update-line").textContent.includes("cancelled"));
    shown = await control(page);
    assert.equal(shown.line, "The installation was cancelled. Tidyloom keeps running as before.");
    assert.equal(shown.detail, "The task was stopped successfully");

    await page.click("#update-install");
    await inState(page, "restarting");
    assert.deepEqual(await control(page), {
      state: "restarting", busy: true, line: "The update is installed. Tidyloom is restarting…", detail: null,
      check: { text: "Check for updates", disabled: true }, install: { hidden: false, disabled: true },
    });
    assert.deepEqual(errors, []);
  });
});

// This build carries no release key, as a build does by default: it installs no update, so
// its check says where new versions come from and offers no install. Pictured in English and
// Arabic, light and dark, under build/screenshots/update-<lang>-<theme>-0-elsewhere.png.
for (const language of ["en", "ar"]) {
  for (const theme of ["light", "dark"]) {
    test(`a build without a release key says where its updates come from, ${language} ${theme}`, async () => {
      await withTabs({ language, colorScheme: theme, viewport: { width: 900, height: 700 } }, async ({ page, errors }) => {
        await page.waitForFunction((code) => document.documentElement.lang === code, language);
        await openTab(page, "settings");
        await page.click("#update-check");
        await inState(page, "elsewhere");
        assert.deepEqual(await control(page), {
          state: "elsewhere", busy: false, line: catalogue[language]["settings.update.elsewhere"], detail: null,
          check: { text: catalogue[language]["settings.update.check"], disabled: false },
          install: { hidden: true, disabled: false },
        });
        assert.equal(await page.locator("#flash").isVisible(), false, "no install is offered in the flash line");
        const section = page.locator("#update-control").locator("xpath=ancestor::section[1]");
        await section.scrollIntoViewIfNeeded();
        await mkdir(path.join(buildDir, "screenshots"), { recursive: true });
        await section.screenshot({ path: path.join(buildDir, "screenshots", `update-${language}-${theme}-0-elsewhere.png`),
                                   animations: "disabled" });
        // Drawn again, the tab still says so.
        await redraw(page);
        await inState(page, "elsewhere");
        assert.equal(await page.locator("#update-install").isHidden(), true);
        assert.deepEqual(errors, []);
      });
    });
  }
}

// The control in each state, English and Arabic, light and dark, under
// build/screenshots/update-<lang>-<theme>-<state>.png.
for (const language of ["en", "ar"]) {
  for (const theme of ["light", "dark"]) {
    test(`update control screenshots ${language} ${theme}`, async () => {
      const answers = {
        update_check: [{ ok: { version: "1.0.13", notes: null } }],
        update_install: ["hold", { err: told(language, "update.install.failed", "dpkg: error processing archive /tmp/tidyloom-update-Qx81/tidyloom_1.0.13_amd64.deb (--install): trying to overwrite '/usr/share/doc/tidyloom/copyright'") },
                         { err: told(language, "update.install.cancelled", "The task was stopped successfully") }, "hold"],
      };
      const route = routeUpdates(answers);
      await withTabs({ route, language, colorScheme: theme, viewport: { width: 900, height: 700 } }, async ({ page }) => {
        await page.waitForFunction((code) => document.documentElement.lang === code, language);
        await openTab(page, "settings");
        const section = page.locator("#update-control").locator("xpath=ancestor::section[1]");
        const shoot = async (state) => {
          await section.scrollIntoViewIfNeeded();
          await mkdir(path.join(buildDir, "screenshots"), { recursive: true });
          await section.screenshot({ path: path.join(buildDir, "screenshots", `update-${language}-${theme}-${state}.png`),
                                     animations: "disabled" });
        };
        await page.click("#update-check");
        await inState(page, "found");
        await page.click("#update-install");
        await inState(page, "installing");
        await shoot("1-installing");
        await route.release(answers.update_install.shift());
        await inState(page, "failed");
        await shoot("2-failed");
        await page.click("#update-install");
        await page.waitForFunction((text) => document.getElementById("update-line").textContent === text,
                                   catalogue[language]["update.install.cancelled"]);
        await shoot("3-cancelled");
        await page.click("#update-install");
        await inState(page, "installing");
        await route.release({ ok: null });
        await inState(page, "restarting");
        await shoot("4-restarting");
      });
    });
  }
}
