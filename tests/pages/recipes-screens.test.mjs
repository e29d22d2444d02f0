// Screenshots of the Recipes tab and an open editor, in English and Arabic, light and dark,
// each measured for what it is meant to show: the cards with what they would move and the
// clash between two of them, and an editor with its dry run, whole, apart and legible.
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";

import { buildDir } from "./harness.mjs";
import { looksFaults } from "./looks.mjs";
import {
  card, invoke, oldFile, ownErrors, ownRecipe, withRecipes,
} from "./recipes-support.mjs";

const folder = path.join(buildDir, "screenshots");

const edit = (config) => {
  for (const rule of config.rules) {
    if (rule.id === "clean-downloads" || rule.id === "age-out-installers") rule.enabled = true;
  }
  config.rules.push(ownRecipe("custom-1", {
    name: "Invoices from the scanner",
    conditions: { categories: ["Documents"], name_patterns: ["*invoice*", "*factura*"], older_than_days: 7 },
    action: { kind: "move_to", dest: "{documents}/Money/{year}" },
  }));
};
const setup = async ({ home }) => {
  await oldFile(home, "Desktop/Screenshot 2026-01-01.png", 1);
  await oldFile(home, "Downloads/scan invoice 12.pdf", 9);
};

const tabLooks = {
  whole: [".card-name", ".card-actions .btn", ".clash-title", "#run-all"],
  inside: [[".card-desc", ".card"], [".card-actions", ".card"], [".would", ".card"], [".clash-list li", ".clash-box"]],
  apart: [[".card-title", ".card-actions"], [".card-title", ".switch"], [".card-title", ".chevron"],
          [".list-safety", ".list-buttons"]],
  legible: [".card-name", ".card-desc", ".would", ".clash-title", ".clash-list li", ".login-nudge", ".list-safety"],
};
const own = '.card[data-id="custom-1"]';
const editorLooks = {
  whole: [`${own} .editor-heading`, `${own} .editor .btn`, `${own} .dryrun-title`],
  inside: [[`${own} .editor-row`, `${own} .editor`], [`${own} .chip`, `${own} .chips`],
           [`${own} .dryrun-list li`, `${own} .dryrun`], [`${own} .editor-buttons .btn`, `${own} .editor`]],
  apart: [[`${own} .editor-heading`, `${own} .editor-row`], [`${own} .field-label`, `${own} input.field`]],
  legible: [`${own} .editor-heading`, `${own} .editor label.check span`, `${own} .editor .hint`,
            `${own} .field-label`, `${own} .preview-text`, `${own} .dryrun-title`, `${own} .dryrun-list li`],
};

for (const [language, scheme] of [["en", "light"], ["en", "dark"], ["ar", "light"], ["ar", "dark"]]) {
  test(`screenshots in ${language}, ${scheme}`, async (t) => {
    await withRecipes(t, { setup, edit, colorScheme: scheme, viewport: { width: 900, height: 700 } },
      async ({ page, errors }) => {
        await mkdir(folder, { recursive: true });
        if (language !== "en") {
          await invoke(page, "set_language", { language });
          await page.reload();
          await page.waitForFunction((code) => document.documentElement.lang === code, language);
          await page.locator("#tab-recipes .card").first().waitFor();
        }
        // Once the start-up reading that draws the tab again has come, every would line is in.
        await page.locator("#app-version:not(:empty)").waitFor({ state: "attached" });
        await page.locator("#tab-recipes .cards:not([aria-busy])").waitFor();
        await page.screenshot({ path: path.join(folder, `recipes-tab-${language}-${scheme}.png`), fullPage: true });
        const what = `${language}, ${scheme}`;
        assert.deepEqual(await page.evaluate(() => ({
          dir: document.documentElement.dir,
          scheme: getComputedStyle(document.documentElement).colorScheme,
          cards: document.querySelectorAll("#tab-recipes .card").length,
          clashing: document.querySelectorAll("#tab-recipes .card.clashing").length,
          would: document.querySelectorAll("#tab-recipes .would:not([hidden])").length,
        })), { dir: language === "ar" ? "rtl" : "ltr", scheme, cards: 11, clashing: 2, would: 5 }, what);
        assert.deepEqual(await looksFaults(page, tabLooks), [], `the Recipes tab, ${what}`);

        const c = card(page, "custom-1");
        await c.locator(".card-head").click({ position: { x: 5, y: 5 } });
        await c.locator(".editor").waitFor();
        await c.locator('[data-field="dry-run"]').click();
        await c.locator(".dryrun-title").waitFor();
        // A whole-page shot cut to the card, so the pinned header stays above it.
        await page.evaluate(() => window.scrollTo(0, 0));
        const clip = await c.evaluate((e) => {
          const r = e.getBoundingClientRect();
          return { x: r.left, y: r.top + window.scrollY, width: r.width, height: r.height };
        });
        await page.screenshot({ path: path.join(folder, `recipes-editor-${language}-${scheme}.png`),
                                fullPage: true, clip });
        assert.match(await c.locator(".dryrun-list").textContent(), /scan invoice 12\.pdf/);
        assert.deepEqual(await looksFaults(page, editorLooks), [], `the editor, ${what}`);
        assert.deepEqual(ownErrors(errors), []);
      });
  });
}
