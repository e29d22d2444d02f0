// A desktop that shows no tray icons (stock GNOME): the close question, Help and Settings
// promise a minimised window, not the notification area, and keeping it running minimises.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { repoRoot, screenshot, withPage } from "./harness.mjs";
import { looksFaults } from "./looks.mjs";

const TABLES = Object.fromEntries(["en", "ar"].map((code) =>
  [code, JSON.parse(readFileSync(path.join(repoRoot, "src", "i18n", `${code}.json`), "utf8"))]));
const catalogueText = (language, key) => TABLES[language][key];

const plain = (text) => String(text).replace(/[\u2068\u2069]/g, "");

// The main page of a fresh data folder on a desktop without a tray host.
async function openWithoutTray(page, host, control) {
  await control.setTrayHost(false);
  await page.goto(host.pageUrl("index.html"));
  await page.waitForSelector("#close-ask", { state: "visible" });
}

test("without a tray host the close question speaks of a minimised window", async (t) => {
  await withPage(t, { page: null }, async ({ page, host, control }) => {
    await openWithoutTray(page, host, control);
    assert.equal(await page.textContent("#ask-body"), catalogueText("en", "platform.linux.close_ask_body_no_tray"));
    assert.doesNotMatch(await page.textContent("#close-ask"), /notification area of|notification area\./);
    await page.click("#ask-background");
    await page.waitForSelector("#close-ask", { state: "hidden" });

    // Closing later: kept running, the window is minimised, not hidden.
    await control.emit("close-requested", null, "main");
    await page.waitForSelector("#ask-quit", { state: "visible" });
    assert.equal(await page.textContent("#ask-body"), catalogueText("en", "platform.linux.close_ask_body_no_tray"));
    await page.click("#ask-background");
    await control.waitFor((s) => s.windowOps.some((op) => op.op === "minimise" && op.label === "main"),
                          { what: "the window to be minimised" });
    assert.ok(!(await control.state()).windowOps.some((op) => op.op === "hide" && op.label === "main"));

    // A tray host came meanwhile: the question speaks of the notification area again.
    await control.setTrayHost(true);
    await control.emit("close-requested", null, "main");
    await page.waitForSelector("#ask-quit", { state: "visible" });
    assert.equal(await page.textContent("#ask-body"), catalogueText("en", "platform.linux.close_ask_body"));
  });
});

test("without a tray host Help and Settings speak of a minimised window", async (t) => {
  await withPage(t, { page: null }, async ({ page, host, control }) => {
    await openWithoutTray(page, host, control);
    await page.click("#ask-background");
    await page.click('.tab[data-tab="help"]');
    await page.waitForSelector("#tab-help .steps li");
    assert.equal(await page.locator("#tab-help .step-body").nth(4).textContent(),
                 catalogueText("en", "help.step.5.body_linux_no_tray"));
    for (const n of [16, 19]) {
      assert.equal(await page.locator(`#tab-help details[data-faq="${n}"] .answer`).textContent(),
                   catalogueText("en", `help.faq.${n}.a_no_tray`));
    }
    await page.click('.tab[data-tab="settings"]');
    await page.waitForSelector('#tab-settings input[name="close"]');
    const settings = await page.textContent("#tab-settings");
    assert.ok(settings.includes(catalogueText("en", "platform.linux.close_to_tray_no_tray")));
    assert.ok(settings.includes(catalogueText("en", "platform.linux.background_hint_no_tray")));
    assert.doesNotMatch(settings, /notification area of|in the notification area/);
  });
});

// The desktop may gain or lose its tray host while a text is on screen: the open question,
// Help and Settings follow it where they stand, without being drawn again.
test("the texts follow a tray host that comes or goes while they are shown", async (t) => {
  await withPage(t, { page: null }, async ({ page, host, control }) => {
    await page.goto(host.pageUrl("index.html"));
    await page.waitForSelector("#close-ask", { state: "visible" });
    await page.waitForFunction(() => document.getElementById("ask-body").dataset.platformKey !== undefined);
    const askBody = () => page.textContent("#ask-body");
    assert.equal(await askBody(), catalogueText("en", "platform.linux.close_ask_body"));
    await control.waitForListener("tray-host", "main");
    await control.setTrayHost(false);
    await page.waitForFunction((text) => document.getElementById("ask-body").textContent === text,
                               catalogueText("en", "platform.linux.close_ask_body_no_tray"));
    assert.equal(await page.evaluate(() => document.activeElement.id), "ask-background");
    await page.click("#ask-background");

    await page.click('.tab[data-tab="help"]');
    await page.waitForSelector("#tab-help .steps li");
    const step5 = page.locator("#tab-help .step-body").nth(4);
    const answer = (n) => page.locator(`#tab-help details[data-faq="${n}"] .answer`);
    assert.equal(await step5.textContent(), catalogueText("en", "help.step.5.body_linux_no_tray"));
    await page.click('#tab-help details[data-faq="16"] summary');
    const drawn = await page.locator("#tab-help .help").elementHandle();
    await control.setTrayHost(true);
    await page.waitForFunction((text) => document.querySelectorAll("#tab-help .step-body")[4].textContent === text,
                               catalogueText("en", "help.step.5.body_linux"));
    assert.equal(await answer(16).textContent(), catalogueText("en", "help.faq.16.a"));
    assert.equal(await answer(19).textContent(), catalogueText("en", "help.faq.19.a"));
    // Worded where it stands: the same elements, the open answer still open.
    assert.equal(await drawn.evaluate((node) => node.isConnected), true);
    assert.equal(await page.locator('#tab-help details[data-faq="16"]').evaluate((d) => d.open), true);
    await control.setTrayHost(false);
    await page.waitForFunction((text) => document.querySelectorAll("#tab-help .step-body")[4].textContent === text,
                               catalogueText("en", "help.step.5.body_linux_no_tray"));
    assert.equal(await answer(16).textContent(), catalogueText("en", "help.faq.16.a_no_tray"));

    await page.click('.tab[data-tab="settings"]');
    await page.waitForSelector('#tab-settings input[name="close"]');
    const trayLabel = page.locator('#tab-settings label:has(input[name="close"][value="tray"])');
    assert.equal(await trayLabel.textContent(), catalogueText("en", "platform.linux.close_to_tray_no_tray"));
    await page.focus('#tab-settings input[name="close"][value="quit"]');
    await control.setTrayHost(true);
    await page.waitForFunction((text) => document.querySelector('#tab-settings label:has(input[name="close"][value="tray"])')
      .textContent === text, catalogueText("en", "platform.linux.close_to_tray"));
    assert.ok((await page.textContent("#tab-settings")).includes(catalogueText("en", "platform.linux.background_hint")));
    assert.equal(await page.evaluate(() => document.activeElement.value), "quit");

    // In Arabic too, after the language changed.
    await page.click("#globe");
    await page.click('#globe-menu [data-value="ar"]');
    await page.waitForFunction(() => document.documentElement.lang === "ar");
    await page.waitForSelector('#tab-settings input[name="close"]');
    await control.setTrayHost(false);
    await page.waitForFunction((text) => document.querySelector('#tab-settings label:has(input[name="close"][value="tray"])')
      ?.textContent === text, catalogueText("ar", "platform.linux.close_to_tray_no_tray"));
  });
});

// Pictures for the eye: the question and Help in English and Arabic, light and dark; Help's
// open answers measured whole inside their entries and legible.
const helpLooks = {
  inside: [["#tab-help details[open] > .answer", "#tab-help details[open]"]],
  legible: ["#tab-help details[open] > .answer", "#tab-help summary", "#tab-help .step-body"],
};
for (const language of ["en", "ar"]) {
  for (const colorScheme of ["light", "dark"]) {
    test(`no-tray wording pictured in ${language}, ${colorScheme}`, async (t) => {
      await withPage(t, { page: null, language, colorScheme }, async ({ page, host, control }) => {
        await openWithoutTray(page, host, control);
        await page.waitForFunction((code) => document.documentElement.lang === code, language);
        const body = plain(await page.textContent("#ask-body"));
        assert.equal(body, plain(catalogueText(language, "platform.linux.close_ask_body_no_tray")));
        await screenshot(page, `no-tray-close-ask-${language}-${colorScheme}`);
        await page.click("#ask-background");
        await page.click('.tab[data-tab="help"]');
        await page.waitForSelector("#tab-help .steps li");
        for (const n of [16, 19]) await page.click(`#tab-help details[data-faq="${n}"] summary`);
        await page.locator('#tab-help details[data-faq="19"]').scrollIntoViewIfNeeded();
        await screenshot(page, `no-tray-help-${language}-${colorScheme}`);
        assert.deepEqual(await looksFaults(page, helpLooks), [], `Help, ${language} ${colorScheme}`);
        // A tray host comes while Help is shown: its words follow in place.
        await control.setTrayHost(true);
        await page.waitForFunction((text) => document.querySelectorAll("#tab-help .step-body")[4].textContent === text,
                                   catalogueText(language, "help.step.5.body_linux"));
        await screenshot(page, `tray-came-help-${language}-${colorScheme}`);
        await page.click('#tab-help details[data-faq="13"] summary');
        await page.locator('#tab-help details[data-faq="13"]').scrollIntoViewIfNeeded();
        await screenshot(page, `help-folders-${language}-${colorScheme}`);
        assert.equal(await page.locator('#tab-help details[data-faq="13"]').getAttribute("open"), "");
        assert.deepEqual(await looksFaults(page, helpLooks), [], `Help's folders, ${language} ${colorScheme}`);
      });
    });
  }
}
