// The Settings tab over the page host.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { mkdir, rename } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";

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
    await radio(page, "close", "quit").check();
    await page.waitForTimeout(100);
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

// The update commands answered as the update server would have them answered.
function routeUpdates(answers) {
  return async (page) => {
    await page.route("**/__tidyloom/invoke**", async (route) => {
      const { cmd } = JSON.parse(route.request().postData() || "{}");
      if (cmd === "update_check" || cmd === "update_install") {
        await route.fulfill({ contentType: "application/json", body: JSON.stringify(answers[cmd].shift()) });
      } else {
        await route.continue();
      }
    });
  };
}

test("the update control: no update, an update found, a refused signature", async () => {
  const answers = {
    update_check: [{ ok: null }, { ok: { version: "9.1.0", notes: "Faster" } }],
    update_install: [{ err: "the update's signature does not match" }],
  };
  await withTabs({ route: routeUpdates(answers) }, async ({ page }) => {
    await openTab(page, "settings");
    await page.click("#update-check");
    await page.waitForFunction(() => document.getElementById("update-line").textContent !== "");
    assert.equal(await page.locator("#update-line").textContent(), "You have the newest version.");
    assert.equal(await page.locator("#update-install").isHidden(), true);

    await page.click("#update-check");
    await page.waitForFunction(() => document.getElementById("update-line").textContent.includes("9.1.0"));
    assert.equal(await page.locator("#update-line").textContent(), "Version 9.1.0 is available.");
    assert.equal(await page.locator("#flash-act").textContent(), "Install and restart");
    await page.click("#update-install");
    await page.waitForFunction(() => document.getElementById("flash").classList.contains("bad"));
    assert.equal((await flash(page)).text, "Could not install the update: the update's signature does not match");
    assert.equal(await page.locator("#update-install").isDisabled(), false);
  });
});
