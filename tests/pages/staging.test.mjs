// The Staging tab over the page host with real files.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { mkdir, readFile, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";

import { looksFaults } from "./looks.mjs";
import { DAY, entry, nowSeconds, openTab, statusText, touch, withTabs, writeLog } from "./tabs-fixture.mjs";
import { freshConfig } from "./recipes-support.mjs";

const staged = (dataDir, name) => path.join(dataDir, "staging", "2026-01-01", name);

async function prepareStaging({ home, dataDir }) {
  const now = nowSeconds();
  const files = {
    fresh: staged(dataDir, "fresh.iso"),
    moved: staged(dataDir, "m.iso"),
    almost: staged(dataDir, "almost.iso"),
    ready: staged(dataDir, "ready.iso"),
    outside: path.join(home, "Documents", "outside.iso"),
  };
  for (const file of Object.values(files)) await touch(file);
  await writeLog(dataDir, [
    // A staged entry whose file lies outside the staging folder is not in staging.
    entry({ id: "out", kind: "staged", ts: now - 40 * DAY, from: path.join(home, "Downloads", "outside.iso"), to: files.outside }),
    entry({ id: "ready", kind: "staged", ts: now - 30 * DAY, from: path.join(home, "Downloads", "ready.iso"), to: files.ready }),
    entry({ id: "almost", kind: "staged", ts: now - Math.round(29.9 * DAY), from: path.join(home, "Downloads", "almost.iso"), to: files.almost }),
    entry({ id: "fresh", kind: "staged", ts: now - 60, from: path.join(home, "Downloads", "fresh.iso"), to: files.fresh }),
    entry({ id: "undone", kind: "staged", ts: now - 60, undone: true, from: "/x/u.iso", to: files.fresh }),
    // Only staged entries are listed; a moved one is not, even with its file in the folder.
    entry({ id: "moved", kind: "moved", ts: now - 60, from: "/x/m.iso", to: staged(dataDir, "m.iso") }),
  ]);
  return files;
}

const rowFor = (page, name) => page.locator("#tab-staging tr.staged", { hasText: name });

test("held days, the ready tag at the boundary, selection and the two-press purge of ticked files only", async () => {
  let files;
  await withTabs({ prepare: async (dirs) => { files = await prepareStaging(dirs); } }, async ({ page, home }) => {
    await openTab(page, "staging");
    assert.equal(await page.locator("#staging-count").textContent(), "3");
    const names = await page.locator("#tab-staging .file-name").allTextContents();
    assert.deepEqual(names, ["ready.iso", "almost.iso", "fresh.iso"]);
    assert.match(await rowFor(page, "almost.iso").locator(".held").textContent(), /^29 days$/);
    assert.match(await rowFor(page, "ready.iso").locator(".held").textContent(), /^30 days ready to clear$/);
    assert.equal(await rowFor(page, "fresh.iso").locator(".held").textContent(), "0 days");
    assert.equal(await rowFor(page, "ready.iso").locator(".file").getAttribute("title"),
                 path.join(home, "Downloads", "ready.iso"));
    // The list's tables line up at the widths measured for them, every cell within its column.
    assert.deepEqual(await looksFaults(page, {
      whole: ["#tab-staging td", "#tab-staging th"], inside: [["#tab-staging tr", ".staging-list"]],
    }), []);
    const columns = await page.locator("#tab-staging tr").evaluateAll((rows) => rows.map(
      (row) => [...row.cells].map((cell) => Math.round(cell.getBoundingClientRect().left)).join()));
    assert.equal(new Set(columns).size, 1, columns.join(" / "));
    // The file's column takes the room the others leave: a short name stays on one line.
    assert.deepEqual(await page.locator("#tab-staging .file-name").evaluateAll(
      (names) => names.map((name) => name.getClientRects().length)), [1, 1, 1]);

    // One box of several: the select-all box is indeterminate; all by hand: ticked.
    const purge = page.locator("#purge");
    assert.equal(await purge.isDisabled(), true);
    await rowFor(page, "fresh.iso").locator("input.pick").check();
    assert.equal(await page.locator("#pick-all").evaluate((box) => box.indeterminate && !box.checked), true);
    for (const name of ["ready.iso", "almost.iso"]) await rowFor(page, name).locator("input.pick").check();
    assert.equal(await page.locator("#pick-all").evaluate((box) => box.checked && !box.indeterminate), true);
    await page.locator("#pick-all").uncheck();
    assert.equal(await page.locator("#tab-staging input.pick:checked").count(), 0);

    // "Select the ready ones" ticks exactly the ready rows.
    await rowFor(page, "fresh.iso").locator("input.pick").check();
    await page.click("#tab-staging .pick-ready");
    const ticked = await page.locator("#tab-staging tr.staged:has(input.pick:checked) .file-name").allTextContents();
    assert.deepEqual(ticked, ["ready.iso"]);

    // First press arms and deletes nothing; a change of the selection disarms.
    await purge.click();
    assert.equal(await purge.textContent(), "Press again to delete 1 file for good");
    assert.equal(existsSync(files.ready), true);
    await rowFor(page, "almost.iso").locator("input.pick").check();
    assert.equal(await purge.textContent(), "Delete selected for good");
    await rowFor(page, "almost.iso").locator("input.pick").uncheck();
    await purge.click();
    await purge.click();
    await page.waitForFunction(() => document.getElementById("status").textContent !== "");
    assert.equal(await statusText(page), "Deleted 1 file for good.");
    assert.equal(existsSync(files.ready), false);
    assert.equal(existsSync(files.outside), true);
    assert.equal(existsSync(files.almost), true);
    assert.equal(existsSync(files.fresh), true);
    await rowFor(page, "ready.iso").waitFor({ state: "detached" });
    assert.deepEqual(await page.locator("#tab-staging .file-name").allTextContents(),
                     ["almost.iso", "fresh.iso"]);
    await page.waitForFunction(() => document.getElementById("staging-count").textContent === "2");
  });
});

test("a purge that could not do all that was confirmed says so", async () => {
  let files;
  await withTabs({ prepare: async (dirs) => { files = await prepareStaging(dirs); } }, async ({ page, dataDir }) => {
    await openTab(page, "staging");
    const purge = page.locator("#purge");

    // One of two ticked files left staging behind the page's back (put back elsewhere).
    const log = path.join(dataDir, "undo-log.jsonl");
    const lines = (await readFile(log, "utf8")).trimEnd().split("\n").map((line) => JSON.parse(line));
    await rowFor(page, "ready.iso").locator("input.pick").check();
    await rowFor(page, "almost.iso").locator("input.pick").check();
    await writeLog(dataDir, lines.map((e) => (e.id === "almost" ? { ...e, undone: true } : e)));
    await purge.click();
    await purge.click();
    await page.waitForFunction(() => document.getElementById("status").textContent !== "");
    assert.equal(await statusText(page),
                 "Deleted 1 file for good. 1 of the selected files was no longer in Staging and was left alone.");
    assert.match(await page.locator("#status").getAttribute("class"), /\bwarn\b/);
    assert.equal(existsSync(files.ready), false);
    assert.equal(existsSync(files.almost), true);
    await rowFor(page, "ready.iso").waitFor({ state: "detached" });

    // A logbook that cannot be read when the purge comes: nothing is deleted, and the page
    // says why.
    await rm(log);
    await mkdir(log);
    await rowFor(page, "fresh.iso").locator("input.pick").check();
    await purge.click();
    await purge.click();
    await page.waitForFunction(() => document.getElementById("status").textContent.startsWith("Could not"));
    assert.equal(await statusText(page), "Could not finish deleting for good: undo-log.jsonl is not a regular file");
    assert.match(await page.locator("#status").getAttribute("class"), /\bwarn\b/);
    assert.equal(existsSync(files.fresh), true);
  });
});

test("restore puts the file back, and a file removed outside the program disappears", async () => {
  let files;
  await withTabs({ prepare: async (dirs) => { files = await prepareStaging(dirs); } }, async ({ page, home }) => {
    await openTab(page, "staging");
    await rowFor(page, "almost.iso").locator("button.restore").click();
    await page.waitForFunction(() => document.getElementById("status").textContent.startsWith("Restored"));
    await rowFor(page, "almost.iso").waitFor({ state: "detached" });
    await page.waitForFunction(() => document.getElementById("staging-count").textContent === "2");
    assert.equal(existsSync(path.join(home, "Downloads", "almost.iso")), true);
    assert.equal(existsSync(files.almost), false);

    await rm(files.fresh);
    await openTab(page, "help");
    await openTab(page, "staging");
    // The tab draws its list anew when it opens; wait for that drawing.
    await rowFor(page, "fresh.iso").waitFor({ state: "detached" });
    assert.deepEqual(await page.locator("#tab-staging .file-name").allTextContents(), ["ready.iso"]);
    // The count beside the tab is the list's: one reading for both.
    assert.equal(await page.locator("#staging-count").textContent(), "1");
  });
});

// The week line's "In Staging" and the count beside the tab count what the Staging tab lists:
// not the staged entries whose file was removed outside the program, nor one whose file lies
// outside the staging folder.
test("the Logbook and the tab row count the files the Staging tab lists", async () => {
  let files;
  await withTabs({ prepare: async (dirs) => { files = await prepareStaging(dirs); } }, async ({ page }) => {
    await page.waitForFunction(() => document.getElementById("staging-count").textContent === "3");
    await rm(files.fresh);
    await rm(files.almost);
    await openTab(page, "activity");
    // The Logbook reads staging anew as it opens; the week line shows that reading.
    await page.waitForFunction(() => document.getElementById("staging-count").textContent === "1");
    const week = page.locator("#week");
    assert.equal(await week.textContent(), "Moved this week: 1. Put back: 1. In Staging: 1.");
    // Its button shows the entries in staging: the one file still there.
    await week.locator(".week-n").nth(2).click();
    assert.equal(await page.inputValue("#log-state"), "staging");
    assert.deepEqual(await page.locator("#log-body .log-name").allTextContents(), ["ready.iso"]);
    await openTab(page, "staging");
    assert.deepEqual(await page.locator("#tab-staging .file-name").allTextContents(), ["ready.iso"]);
    assert.equal(await page.locator("#staging-count").textContent(), "1");
  });
});

test("an empty staging area says so with the age-out days", async () => {
  await withTabs({}, async ({ page }) => {
    await openTab(page, "staging");
    assert.match(await page.locator("#tab-staging p.empty").textContent(), /ready to clear after 30 days\.$/);
    assert.equal(await page.locator("#tab-staging table").count(), 0);
  });
});

test("the age-out days come from the configuration the page holds, with no call of its own", async () => {
  const prepare = async ({ home, dataDir }) => {
    const config = await freshConfig(home);
    config.settings.staging_age_out_days = 5;
    await writeFile(path.join(dataDir, "config.json"), JSON.stringify(config));
  };
  await withTabs({ prepare }, async ({ page }) => {
    await page.locator("#tab-recipes .card").first().waitFor();
    const asked = [];
    page.on("request", (request) => {
      if (request.url().includes("/__tidyloom/invoke")) asked.push(request.postDataJSON().cmd);
    });
    await openTab(page, "staging");
    assert.match(await page.locator("#tab-staging p.empty").textContent(), /ready to clear after 5 days\.$/);
    assert.equal(asked.includes("get_config"), false, JSON.stringify(asked));
  });
});

// The count is read on a worker of the program: two readings may answer out of order, and
// the one asked for last is the one shown.
test("the staging count shows the latest reading when an earlier one answers late", async () => {
  await withTabs({ prepare: prepareStaging }, async ({ page }) => {
    await page.waitForFunction(() => document.getElementById("staging-count").textContent === "3");
    let held;
    await page.route("**/__tidyloom/invoke*", (route) => {
      if (!held && route.request().postData().includes('"get_staging"')) held = route;
      else route.continue();
    });
    await page.evaluate(async () => {
      const stagingCount = await import("/assets/staging-count.js");
      const early = stagingCount.refreshStagingCount();
      await stagingCount.refreshStagingCount();
      window.earlyReading = early;
    });
    assert.ok(held, "the first reading was held");
    // The earlier reading comes now, from before the three files were staged.
    await held.fulfill({ status: 200, contentType: "application/json", body: '{"ok":[]}' });
    await page.evaluate(() => window.earlyReading);
    assert.equal(await page.locator("#staging-count").textContent(), "3");
    assert.equal(await page.locator("#staging-count").isVisible(), true);
  });
});
