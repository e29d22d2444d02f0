// Recipe descriptions in the user's language: a built-in recipe not yet switched on is
// described with the folders switching it on will make, and watched folders keep their order.
import assert from "node:assert/strict";
import { test } from "node:test";

import { screenshot } from "./harness.mjs";
import { looksFaults, textOrder } from "./looks.mjs";
import { card, invoke, ownRecipe, storedRule, withRecipes } from "./recipes-support.mjs";

const MOVING = ["clean-downloads", "sweep-screenshots", "collect-money", "archive-old", "tidy-desktop",
                "pdfs-to-documents", "photos-out-of-downloads"];

const description = (page, id) => card(page, id).locator(".card-desc").textContent();

// Draws the Recipes tab again from the program's recipes.
async function redraw(page) {
  await page.click('.tab[data-tab="help"]');
  await page.click('.tab[data-tab="recipes"]');
  await card(page, MOVING[0]).waitFor();
}

for (const language of ["ar", "es"]) {
  test(`in ${language} a built-in recipe reads the same before and after it is switched on`, async (t) => {
    await withRecipes(t, { language }, async ({ page }) => {
      await page.waitForFunction((code) => document.documentElement.lang === code, language);
      await card(page, MOVING[0]).locator(".card-desc").waitFor();
      const before = {};
      for (const id of MOVING) before[id] = await description(page, id);
      assert.doesNotMatch(Object.values(before).join(" "), /Sorted|Money|Inbox|Screenshots|Archive\b/);
      // One at a time: some of them would claim the same files.
      for (const id of MOVING) {
        await invoke(page, "set_rule_enabled", { id, enabled: true });
        await invoke(page, "set_rule_enabled", { id, enabled: false });
        assert.equal((await storedRule(page, id)).folder_lang, language, id);
      }
      await redraw(page);
      for (const id of MOVING) assert.equal(await description(page, id), before[id], id);
    });
  });
}

// The cards' descriptions in English and Arabic, light and dark: pictured for the eye, and
// measured: each description whole inside its card, clear of the switch and the buttons,
// standing out from the card, in the page's language, and a folder's path drawn in its own
// order inside the sentence, before the next folder named.
for (const language of ["en", "ar"]) {
  for (const colorScheme of ["light", "dark"]) {
    test(`recipe descriptions in ${language}, ${colorScheme}, read whole and in order`, async (t) => {
      const edit = (config) => {
        const own = config.rules.find((r) => r.id === "sort-my-folder");
        own.watches = ["/srv/share/2026/Scans", "{desktop}"];
        own.action = { kind: "move_to", dest: "{documents}/Scans" };
      };
      await withRecipes(t, { language, colorScheme, edit }, async ({ page }) => {
        await page.waitForFunction((code) => document.documentElement.lang === code, language);
        await card(page, "sort-my-folder").locator(".card-desc").waitFor();
        const looks = {
          whole: [".card-desc", ".card-name", ".card-actions .btn"],
          inside: [[".card-desc", ".card"], [".card-actions", ".card"], [".card-head > *", ".card-head"]],
          apart: [[".card-title", ".card-actions"], [".card-title", ".switch"], [".card-title", ".chevron"],
                  [".card-title", ".badge"]],
          legible: [".card-desc", ".card-name"],
        };
        for (const id of ["collect-money", "sort-my-folder"]) {
          await card(page, id).scrollIntoViewIfNeeded();
          await screenshot(page, `recipe-words-${language}-${colorScheme}-${id === "collect-money" ? "money" : "own"}`);
          assert.deepEqual(await looksFaults(page, looks), [], `${id}, ${language}, ${colorScheme}`);
        }
        assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme), colorScheme);
        if (language === "ar") assert.match(await description(page, "collect-money"), /[\u0600-\u06FF]/);

        const own = `#tab-recipes .card[data-id="sort-my-folder"] .card-desc`;
        const text = await description(page, "sort-my-folder");
        const desktop = language === "ar" ? "سطح المكتب" : "Desktop";
        assert.ok(text.indexOf("Scans") < text.indexOf(desktop), text);
        // The path "…/2026/Scans" reads left to right on either page.
        const [dots, year, scans] = await textOrder(page, own, ["\u2026", "2026", "Scans"]);
        assert.ok(dots < year && year < scans, `the path is drawn as ${[dots, year, scans]} in "${text}"`);
      });
    });
  }
}

// The editor's words in Arabic: the example in an empty pattern field reads left to right
// inside the right-to-left field, and after a typed 2 the unit reads «يوم», not the dual «يومين».
for (const language of ["en", "ar"]) {
  for (const colorScheme of ["light", "dark"]) {
    test(`editor words pictured in ${language}, ${colorScheme}`, async (t) => {
      const edit = (config) => {
        config.rules.push(ownRecipe("custom-1", { conditions: { name_patterns: ["report*", "*.tmp"], older_than_days: 2 } }));
      };
      await withRecipes(t, { language, colorScheme, edit }, async ({ page }) => {
        await page.waitForFunction((code) => document.documentElement.lang === code, language);
        const own = card(page, "custom-1");
        await own.locator(".card-head").click({ position: { x: 5, y: 5 } });
        await own.locator(".editor").waitFor();
        const raw = own.locator('[data-field="name-raw"]');
        await raw.fill("");
        const tables = { en: ["for example: *.tmp, Scan*", "days"], ar: ["مثلًا: \u2068*.tmp, Scan*\u2069", "يوم"] };
        assert.equal(await raw.getAttribute("placeholder"), tables[language][0]);
        assert.equal(await own.locator(".field-age .unit").textContent(), tables[language][1]);
        await own.locator(".field-age").evaluate((field) => field.scrollIntoView({ block: "end" }));
        await screenshot(page, `editor-words-${language}-${colorScheme}`);
      });
    });
  }
}
