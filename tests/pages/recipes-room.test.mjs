// Room to work in a small window at a large page size: what sticks to the top of the window,
// and a recipe just added that stays in view while the cards above it take their heights.
// 800 x 600 (the main window's size), at 100 % and 150 %, in English and Arabic.
import assert from "node:assert/strict";
import { test } from "node:test";

import { PATIENCE_MS, screenshot } from "./harness.mjs";
import { looksFaults } from "./looks.mjs";
import { card, invoke, oldFile, ownErrors, withRecipes } from "./recipes-support.mjs";

const WINDOW = { width: 800, height: 600 };

// Files the built-in recipes would take: their cards fill in a would line after each drawing,
// which makes them taller.
const setup = async ({ home }) => {
  for (let i = 0; i < 4; i += 1) {
    await oldFile(home, `Downloads/setup ${i}.deb`, 60);
    await oldFile(home, `Downloads/report ${i}.pdf`, 60);
    await oldFile(home, `Downloads/photo ${i}.jpg`, 60);
    await oldFile(home, `Downloads/part ${i}.crdownload`, 60);
    await oldFile(home, `Desktop/Screenshot ${i}.png`, 60);
    await oldFile(home, `Desktop/notes ${i}.txt`, 60);
  }
};

async function setZoom(page, percent) {
  await page.evaluate(async (z) => {
    (await import("/assets/shared.js")).applyZoom(z);
  }, percent);
  await settled(page);
}

async function setLanguage(page, language) {
  await invoke(page, "set_language", { language });
  await page.reload();
  await page.waitForFunction((code) => document.documentElement.lang === code, language);
  await page.locator("#tab-recipes .card").first().waitFor();
}

// Waits until the page draws the same thing two frames running: the tab's cards, the pinned
// header and the scroll, after layout and the size observers of that frame.
async function settled(page) {
  await page.evaluate(async (patience) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const look = () => JSON.stringify([window.scrollY, document.getElementById("appbar").offsetHeight,
      ...[...document.querySelectorAll("#tab-recipes .card")].map((c) => c.getBoundingClientRect().height)]);
    const end = performance.now() + patience;
    let last = look();
    for (let still = 0; still < 2;) {
      await frame();
      const now = look();
      still = now === last ? still + 1 : 0;
      last = now;
      if (performance.now() > end) throw new Error("the page never stopped moving");
    }
  }, PATIENCE_MS);
}

// Adds recipe `id`: waits for the drawing that shows it to fill in its would lines (the cards
// above take their heights only then) and for the page to be still.
async function added(page, id) {
  await page.click("#add-rule");
  await card(page, id).locator(".editor").waitFor();
  await page.locator("#tab-recipes .cards:not([aria-busy])").waitFor();
  await settled(page);
}

// What sticks to the top of the window, and where a card stands against it, in the window's
// pixels.
function placeOf(page, selector) {
  return page.evaluate((sel) => {
    const box = document.querySelector(sel).getBoundingClientRect();
    const bar = document.getElementById("appbar").getBoundingClientRect();
    const head = document.querySelector("#tab-recipes .list-head");
    const sticks = getComputedStyle(head).position === "sticky";
    const covered = Math.max(bar.bottom, sticks ? head.getBoundingClientRect().bottom : 0);
    return { top: box.top, bottom: box.bottom, covered, height: innerHeight };
  }, selector);
}

// Whole below what sticks, or, when it is taller than the room left, from its start.
function assertInView(place, what) {
  const room = place.height - place.covered;
  const tall = place.bottom - place.top > room;
  assert.ok(place.top >= place.covered - 1 && (tall ? place.top <= place.covered + 16 : place.bottom <= place.height + 1),
            `${what} shows below what sticks to the top: ${JSON.stringify(place)}`);
}

// The page size chosen in Settings, as a user does, and the Recipes tab shown again: its cards
// out of sight stand at guessed heights until they are drawn.
async function chooseSize(page, percent) {
  await page.click("#tabbtn-settings");
  await page.locator(`#tab-settings input[name="zoom"][value="${percent}"]`).check();
  await page.click("#tabbtn-recipes");
  await page.locator("#tab-recipes .cards:not([aria-busy])").waitFor();
  await settled(page);
}

test("at 150 % a recipe just added stays in view once the cards above it have their heights", async (t) => {
  await withRecipes(t, { viewport: WINDOW, setup }, async ({ page }) => {
    for (const [zoom, id] of [[150, "custom-1"], [100, "custom-2"]]) {
      await chooseSize(page, zoom);
      await added(page, id);
      const what = `the new card at ${zoom} %`;
      assert.ok(await page.locator("#tab-recipes .card .would:not([hidden])").count() >= 3,
                "cards above it have would lines");
      assertInView(await placeOf(page, `#tab-recipes .card[data-id="${id}"]`), what);
      assert.equal(await page.evaluate(() => document.activeElement.closest(".card")?.dataset.id), id);
      await page.locator("#flash-x").click();
    }
  });
});

test("in a short window at a large page size the tab row sticks and the rest scrolls away", async (t) => {
  await withRecipes(t, { viewport: WINDOW, setup }, async ({ page }) => {
    const sticking = () => page.evaluate(() => ({
      covered: document.getElementById("appbar").getBoundingClientRect().bottom,
      tabs: document.getElementById("tabs").getBoundingClientRect().top,
      topbar: document.getElementById("topbar").getBoundingClientRect().bottom,
      head: getComputedStyle(document.querySelector("#tab-recipes .list-head")).position,
    }));
    for (const language of ["en", "ar"]) {
      if (language !== "en") await setLanguage(page, language);
      for (const zoom of [100, 150]) {
        await setZoom(page, zoom);
        await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight / 2));
        await settled(page);
        const now = await sticking();
        const what = `${language} at ${zoom} %: ${JSON.stringify(now)}`;
        if (zoom === 100) {
          // Room enough: the top bar, the tab row and the list head stay.
          assert.ok(now.topbar > 0 && now.head === "sticky" && now.covered <= WINDOW.height / 4, what);
        } else {
          // The tab row alone, at the top, and at most a quarter of the window.
          assert.ok(now.topbar <= 1 && Math.abs(now.tabs) <= 1 && now.head === "static", what);
          assert.ok(now.covered <= WINDOW.height / 4, what);
        }
      }
    }
  });
});

// Pictures of a recipe just added, once the cards above it have their heights, to look at.
for (const [language, scheme] of [["en", "light"], ["en", "dark"], ["ar", "light"], ["ar", "dark"]]) {
  test(`screenshots of a recipe just added in a small window, ${language} ${scheme}`, async (t) => {
    await withRecipes(t, { viewport: WINDOW, colorScheme: scheme, setup }, async ({ page, errors }) => {
            if (language !== "en") await setLanguage(page, language);
      for (const [zoom, id] of [[100, "custom-1"], [150, "custom-2"]]) {
        await setZoom(page, zoom);
        await page.evaluate(() => window.scrollTo(0, 0));
        await added(page, id);
        const selector = `#tab-recipes .card[data-id="${id}"]`;
        assertInView(await placeOf(page, selector), `${language} ${scheme} at ${zoom} %`);
        assert.deepEqual(await looksFaults(page, {
          whole: ["#tabs", "#flash", `${selector} .card-head`],
          apart: [["#flash-text", "#flash-x"], [`${selector} .card-name`, `${selector} .card-actions`]],
          legible: ["#flash-text", `${selector} .card-name`, ".tab"],
        }), [], `${language} ${scheme} at ${zoom} %`);
        await screenshot(page, `recipes-added-settled-${language}-${scheme}-${zoom}`);
        await page.locator("#flash-x").click();
        assert.ok(!(await card(page, id).locator(".editor").isHidden()));
      }
      assert.deepEqual(ownErrors(errors), []);
    });
  });
}
