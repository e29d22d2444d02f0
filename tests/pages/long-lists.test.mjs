// The Logbook and Staging lists of a large logbook: drawn from the first piece of the log at
// once, the rest read and drawn after without anything lost, and every control working on the
// whole of it.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";

import { entry, nowSeconds, openTab, statusText, touch, withTabs, writeLog } from "./tabs-fixture.mjs";

const settled = (page, selector) => page.locator(`${selector}:not([aria-busy])`).waitFor();

// Scrolls the last of `rows` into the window: within a few frames drawn after the scroll, it is
// drawn there and takes a press. (The engine shows a chunk that comes into view in a frame
// after the scroll, a later one on a busy machine; until then a press lands on its empty box.)
async function lastRowShown(page, rows) {
  const last = page.locator(rows).last();
  await last.scrollIntoViewIfNeeded();
  return last.evaluate(async (row) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    let missed = "";
    for (let frames = 0; frames < 20; frames += 1) {
      await frame();
      const box = row.getBoundingClientRect();
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      if (box.height > 0 && row.contains(hit)) return true;
      missed = `a press at the row's middle (${Math.round(box.top)} of ${innerHeight} px) lands on ${hit?.localName}.${hit?.className}`;
    }
    return missed;
  });
}

test("the Logbook draws the newest piece of a long log at once and takes in the rest", async () => {
  const total = 2600;
  await withTabs({
    prepare: async ({ home, dataDir }) => {
      const now = nowSeconds();
      const log = [];
      for (let i = 0; i < total; i += 1) {
        const name = i === 5 ? "needle.pdf" : `file-${i}.pdf`;
        log.push(entry({
          id: `e${i}`, ts: now - (total - i) * 60, run: `run-${Math.floor(i / 10)}`,
          rule: i < 100 ? "Oldest recipe" : "Keep Downloads clean",
          from: path.join(home, "Downloads", name), to: path.join(home, "Documents", name),
        }));
      }
      await writeLog(dataDir, log);
    },
  }, async ({ page, control, home, errors }) => {
    // The second piece waits until the test lets it go.
    let release = null;
    const held = new Promise((resolve) => { release = resolve; });
    let asked = 0;
    await page.route("**/__tidyloom/invoke**", async (route) => {
      const { cmd, args } = route.request().postDataJSON();
      if (cmd === "get_undo_log" && args.after !== undefined && asked++ === 0) await held;
      return route.continue();
    });
    await page.click('.tab[data-tab="activity"]');
    await page.locator("#log-body tr.entry").nth(299).waitFor({ state: "attached" });
    assert.equal(await page.locator("#log-body").getAttribute("aria-busy"), "true");
    assert.equal(await page.locator("#log-export").isDisabled(), true);
    assert.equal(await page.locator("#log-count").textContent(),
                 "Showing the newest 300 of 500. Search or filter to find older ones.");
    release();
    await settled(page, "#log-body");

    assert.equal(await page.locator("#log-count").textContent(),
                 `Showing the newest 300 of ${total}. Search or filter to find older ones.`);
    assert.equal(await page.locator("#log-body tr.entry").count(), 300);
    assert.match(await page.locator("#week").textContent(), new RegExp(`^Moved this week: ${total}\\.`));
    assert.equal(await lastRowShown(page, "#log-body tr.entry"), true, "the last row is drawn where it is scrolled to");
    await page.evaluate(() => window.scrollTo(0, 0));

    // Search and the recipe choice reach the oldest piece.
    await page.fill("#log-q", "needle");
    assert.deepEqual(await page.locator("#log-body .log-name").allTextContents(), ["needle.pdf"]);
    await page.fill("#log-q", "");
    await page.selectOption("#log-rule", "Oldest recipe");
    await settled(page, "#log-body");
    assert.equal(await page.locator("#log-count").textContent(), `100 of ${total} actions match.`);
    assert.equal(await page.locator("#log-body tr.entry").count(), 100);

    // The export has every matching entry, not only those drawn.
    await page.selectOption("#log-rule", "");
    const target = path.join(home, "all.csv");
    await control.queueDialog(target);
    await page.click("#log-export");
    await page.waitForFunction(() => document.getElementById("status").textContent !== "");
    assert.equal(await statusText(page), `Exported ${total} actions to \u2068${target}\u2069.`);
    const lines = (await readFile(target, "utf8")).trimEnd().split("\r\n");
    assert.equal(lines.length, total + 1);
    assert.equal(new Set(lines).size, total + 1, "no entry twice");
    assert.deepEqual(errors, []);
  });
});

test("Staging draws a long list a slice a frame; ticking all before the rows come ticks every one", async () => {
  const files = 300;
  await withTabs({
    prepare: async ({ home, dataDir }) => {
      const now = nowSeconds();
      const log = [];
      for (let i = 0; i < files; i += 1) {
        const to = path.join(dataDir, "staging", "2026-01-01", `held-${i}.iso`);
        await touch(to);
        log.push(entry({ id: `s${i}`, kind: "staged", ts: now - i * 3600, from: path.join(home, "Downloads", `held-${i}.iso`), to }));
      }
      await writeLog(dataDir, log);
    },
  }, async ({ page, errors }) => {
    await openTab(page, "help");
    // The select-all box is ticked as soon as the list is in the panel, before any row is drawn.
    const rowsWhenTicked = page.evaluate(() => new Promise((resolve) => {
      const panel = document.getElementById("tab-staging");
      const seen = new MutationObserver(() => {
        const all = document.getElementById("pick-all");
        if (!all) return;
        seen.disconnect();
        const rows = panel.querySelectorAll("tr.staged").length;
        all.click();
        resolve(rows);
      });
      seen.observe(panel, { childList: true, subtree: true });
    }));
    await page.click('.tab[data-tab="staging"]');
    assert.equal(await rowsWhenTicked, 0);
    await settled(page, "#tab-staging .staging-list");

    assert.equal(await page.locator("#tab-staging tr.staged").count(), files);
    assert.equal(await page.locator("#tab-staging input.pick:checked").count(), files);
    assert.ok(await page.locator("#tab-staging .row-chunk").count() > 1, "the list is drawn in chunks");
    // From the keyboard: a pointer aimed at the button may meet it moving while the chunks it
    // scrolls past take their heights.
    await page.locator("#purge").focus();
    await page.keyboard.press("Enter");
    assert.equal(await page.locator("#purge").textContent(), `Press again to delete ${files} files for good`);
    assert.equal(await lastRowShown(page, "#tab-staging tr.staged"), true, "the last row is drawn where it is scrolled to");
    assert.equal(await page.locator("#tab-staging tr.staged").last().locator(".file-name").textContent(),
                 `held-${files - 1}.iso`);
    assert.deepEqual(errors, []);
  });
});
