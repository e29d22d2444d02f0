// Where the Recipes tab puts the keyboard focus and what it scrolls into view, and how it
// keeps long folder names inside the cards: at 800 x 600, at 150 %, in English and Arabic.
import assert from "node:assert/strict";
import path from "node:path";
import { test } from "node:test";

import { buildDir, screenshot } from "./harness.mjs";
import { looksFaults } from "./looks.mjs";
import { card, invoke, ownErrors, ownRecipe, withRecipes } from "./recipes-support.mjs";

const WINDOW = { width: 800, height: 600 };

async function setZoom(page, percent) {
  await page.evaluate(async (z) => {
    (await import("/assets/shared.js")).applyZoom(z);
    for (let frame = 0; frame < 2; frame += 1) await new Promise(requestAnimationFrame);
  }, percent);
}

async function setLanguage(page, language) {
  await invoke(page, "set_language", { language });
  await page.reload();
  await page.waitForFunction((code) => document.documentElement.lang === code, language);
  await page.locator("#tab-recipes .card").first().waitFor();
}

// Where an element is against what sticks to the top of the window.
function placeOf(page, selector) {
  return page.evaluate((sel) => {
    const box = document.querySelector(sel).getBoundingClientRect();
    const head = document.querySelector("#tab-recipes .list-head").getBoundingClientRect();
    const bar = document.getElementById("appbar").getBoundingClientRect();
    return { top: box.top, bottom: box.bottom, covered: Math.max(head.bottom, bar.bottom), height: innerHeight };
  }, selector);
}

// Whole, or, when it is taller than the room left, from its start.
function assertInView(place, what) {
  const room = place.height - place.covered;
  const tall = place.bottom - place.top > room;
  assert.ok(place.top >= place.covered - 1 && (tall ? place.top <= place.covered + 16 : place.bottom <= place.height + 1),
            `${what} shows below the pinned header and the list head: ${JSON.stringify(place)}`);
}

const focused = (page) => page.evaluate(() => {
  const active = document.activeElement;
  return { card: active.closest(".card")?.dataset.id ?? null, is: active.className };
});

test("the focus stays where the user acted: a card head opened by key or by pointer, a rename ended", async (t) => {
  await withRecipes(t, { viewport: WINDOW }, async ({ page }) => {
    // Enter and Space on a head open and close its card; the focus stays on that head.
    const desktop = card(page, "tidy-desktop");
    await desktop.locator(".card-head").focus();
    await page.keyboard.press("Enter");
    await desktop.locator(".editor").waitFor();
    assert.deepEqual(await focused(page), { card: "tidy-desktop", is: "card-head" });
    await page.keyboard.press(" ");
    await desktop.locator(".editor").waitFor({ state: "detached" });
    assert.deepEqual(await focused(page), { card: "tidy-desktop", is: "card-head" });

    // Rename puts the focus in the name field; Escape gives it back to the Rename button.
    const clean = card(page, "clean-downloads");
    await clean.locator(".card-head").click({ position: { x: 5, y: 5 } });
    await clean.locator(".rename").click();
    await page.waitForFunction(() => document.activeElement.classList.contains("rename-field"));
    await page.keyboard.press("Escape");
    await clean.locator(".card-name").waitFor();
    assert.deepEqual(await focused(page), { card: "clean-downloads", is: "btn ghost small rename" });

    // The editor's Cancel closes the card and leaves its rename row; opening a card further
    // down then ends that rename, and neither scrolls the page nor sends the focus back there.
    await clean.locator(".rename").click();
    await clean.locator(".rename-field").waitFor();
    await clean.locator('[data-field="cancel"]').click();
    await clean.locator(".editor").waitFor({ state: "detached" });
    assert.equal(await clean.locator(".rename-field").count(), 1);
    assert.deepEqual(await focused(page), { card: "clean-downloads", is: "card-head" });
    const lower = card(page, "sort-my-folder");
    await lower.scrollIntoViewIfNeeded();
    const top = () => lower.locator(".card-head").evaluate((h) => Math.round(h.getBoundingClientRect().top));
    const before = await top();
    assert.ok(await page.evaluate(() => window.scrollY) > 0);
    await lower.locator(".card-head").click({ position: { x: 5, y: 5 } });
    await lower.locator(".editor").waitFor();
    await page.evaluate(() => new Promise(requestAnimationFrame));
    assert.deepEqual(await focused(page), { card: "sort-my-folder", is: "card-head" });
    assert.equal(await clean.locator(".rename-field").count(), 0, "the rename left open ended");
    assert.equal(await clean.locator(".card-name").count(), 1);
    assert.equal(await top(), before, "the card opened where it was");
  });
});

test("Run all now with every recipe off brings the start hint below the pinned header and the list head", async (t) => {
  await withRecipes(t, { viewport: WINDOW }, async ({ page }) => {
    for (const zoom of [100, 150]) {
      await setZoom(page, zoom);
      await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
      await page.click("#run-all");
      await page.locator("#tab-recipes .first-step.attention").waitFor();
      assertInView(await placeOf(page, "#tab-recipes .first-step"), `the hint at ${zoom} %`);
      await page.locator("#flash-x").click();
    }
  });
});

test("a recipe just added opens in view: whole when it fits, else its head and first field", async (t) => {
  await withRecipes(t, { viewport: WINDOW }, async ({ page }) => {
    const tall = { width: 1000, height: 1700 };
    for (const [size, zoom, id, fits] of [[WINDOW, 100, "custom-1", false], [WINDOW, 150, "custom-2", false],
                                          [tall, 100, "custom-3", true]]) {
      const what = `the new card at ${zoom} % in ${size.width} x ${size.height}`;
      await page.setViewportSize(size);
      await setZoom(page, zoom);
      await page.evaluate(() => window.scrollTo(0, 0));
      await page.click("#add-rule");
      await card(page, id).locator(".editor").waitFor();
      // The scroll follows the pinned header, which the flash line makes taller, a frame later.
      const selector = `#tab-recipes .card[data-id="${id}"]`;
      for (let frame = 0; frame < 3; frame += 1) {
        await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
      }
      const place = await placeOf(page, selector);
      assert.equal(place.bottom - place.top <= place.height - place.covered, fits, what);
      assertInView(place, what);
      // Its first field: the first row of controls of its first part.
      const first = await placeOf(page, `${selector} .editor-block .editor-row`);
      assert.ok(first.top >= first.covered && first.bottom <= first.height, `${what}: ${JSON.stringify(first)}`);
      assert.deepEqual(await focused(page), { card: id, is: "card-head" });
      await page.locator("#flash-x").click();
    }
  });
});

// A folder name of 90 characters without a space, watched and as the destination.
const LONG = `Scans_${"0123456789".repeat(8)}_end`;
const longNames = (config, { home }) => {
  config.rules.push(ownRecipe("custom-1", {
    name: "Long names", watches: [path.join(home, LONG), "{downloads}"],
    action: { kind: "move_to", dest: path.join(home, LONG) },
  }));
  config.rules.push(ownRecipe("custom-2", {
    name: "Long sub-folder", action: { kind: "move_to", dest: `{documents}/${LONG}/{year}` },
  }));
};

// What of an open card's editor sticks out of the card: controls, chips and texts.
const outside = (page, id) => page.evaluate((cardId) => {
  const box = document.querySelector(`.card[data-id="${cardId}"]`).getBoundingClientRect();
  const found = [];
  for (const node of document.querySelectorAll(
    `.card[data-id="${cardId}"] :is(.chip, .chip-x, input, select, button, .preview, .card-desc, .browser-hint)`)) {
    const r = node.getBoundingClientRect();
    if (r.width > 0 && (r.left < box.left - 0.5 || r.right > box.right + 0.5)) {
      found.push(`${node.className || node.tagName} ${Math.round(r.left)}..${Math.round(r.right)}`);
    }
  }
  const root = document.documentElement;
  if (root.scrollWidth > root.clientWidth) found.push("the page scrolls sideways");
  return found;
}, id);

test("long folder names wrap or are cut inside the card, whole in their titles", async (t) => {
  await withRecipes(t, { viewport: WINDOW, edit: longNames }, async ({ page, home }) => {
    await page.locator("#expand-all").click();
    await card(page, "custom-2").locator(".editor").waitFor();
    const long = card(page, "custom-1");
    assert.equal(await long.locator(".chip").first().getAttribute("title"), path.join(home, LONG));
    assert.equal(await long.locator('[data-field="dest-place"]').getAttribute("title"), path.join(home, LONG));
    assert.equal(await long.locator(".chip-text").first().evaluate((e) => e.scrollWidth > e.clientWidth), true,
                 "the chip's text is cut");
    for (const language of ["en", "ar"]) {
      if (language !== "en") {
        await setLanguage(page, language);
        await page.locator("#expand-all").click();
        await card(page, "custom-2").locator(".editor").waitFor();
      }
      for (const zoom of [100, 150]) {
        await setZoom(page, zoom);
        for (const id of ["custom-1", "custom-2"]) {
          assert.deepEqual(await outside(page, id), [], `${id}, ${language} at ${zoom} %`);
        }
      }
      await setZoom(page, 100);
    }
  });
});

// Screenshots of the three views these tests are about, to look at, each measured for what
// it is meant to show: the hint in view once its highlight has faded, the long names inside
// their card, the new card in view with the focus on its head; all legible.
for (const [language, scheme] of [["en", "light"], ["en", "dark"], ["ar", "light"], ["ar", "dark"]]) {
  test(`screenshots of the start hint, a new card and long names, ${language} ${scheme}`, async (t) => {
    await withRecipes(t, { viewport: WINDOW, colorScheme: scheme, edit: longNames }, async ({ page, errors }) => {
      if (language !== "en") await setLanguage(page, language);
      const long = card(page, "custom-1");
      for (const [zoom, added] of [[100, "custom-3"], [150, "custom-4"]]) {
        const name = (view) => `recipes-${view}-${language}-${scheme}-${zoom}`;
        await setZoom(page, zoom);
        await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
        await page.click("#run-all");
        // The picture once the highlight has faded out: its animation is over.
        await page.locator("#tab-recipes .first-step.attention").waitFor();
        await page.waitForFunction(() => document.querySelector("#tab-recipes .first-step").getAnimations().length === 0);
        await screenshot(page, name("run-all-hint"));
        const what = `${language} ${scheme} at ${zoom} %`;
        assertInView(await placeOf(page, "#tab-recipes .first-step"), `the hint, ${what}`);
        assert.deepEqual(await looksFaults(page, {
          apart: [["#appbar", "#tab-recipes .first-step"]], legible: ["#tab-recipes .first-step", "#flash-text"],
        }), [], `the hint, ${what}`);
        await page.locator("#flash-x").click();

        if (!(await long.locator(".editor").count())) await long.locator(".card-head").click({ position: { x: 5, y: 5 } });
        await long.locator(".editor").waitFor();
        await page.evaluate(() => window.scrollTo(0, 0));
        // The whole card in one picture: cards out of sight are otherwise not drawn.
        const drawAll = await page.addStyleTag({ content: ".card { content-visibility: visible !important; }" });
        const clip = await long.evaluate((e) => {
          const r = e.getBoundingClientRect();
          return { x: r.left, y: r.top + window.scrollY, width: r.width, height: Math.min(r.height, 2400) };
        });
        await page.screenshot({ path: path.join(buildDir, "screenshots", `${name("long-names")}.png`), fullPage: true, clip });
        assert.deepEqual(await outside(page, "custom-1"), [], `the long names, ${what}`);
        assert.deepEqual(await looksFaults(page, {
          legible: ['.card[data-id="custom-1"] .chip-text', '.card[data-id="custom-1"] .card-desc'],
        }), [], `the long names, ${what}`);
        await drawAll.evaluate((node) => node.remove());

        await page.evaluate(() => window.scrollTo(0, 0));
        await page.click("#add-rule");
        await card(page, added).locator(".editor").waitFor();
        // The scroll follows the pinned header, which the flash line makes taller, a frame later.
        for (let frame = 0; frame < 3; frame += 1) {
          await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
        }
        await screenshot(page, name("added"));
        const fresh = `.card[data-id="${added}"]`;
        assertInView(await placeOf(page, fresh), `the new card, ${what}`);
        assert.deepEqual(await focused(page), { card: added, is: "card-head" }, `the new card, ${what}`);
        assert.deepEqual(await looksFaults(page, {
          apart: [[`${fresh} .card-title`, `${fresh} .card-actions`]],
          legible: [`${fresh} .card-name`, `${fresh} .editor-heading`, "#flash-text"],
        }), [], `the new card, ${what}`);
        await page.locator("#flash-x").click();
      }
      assert.deepEqual(ownErrors(errors), []);
    });
  });
}
