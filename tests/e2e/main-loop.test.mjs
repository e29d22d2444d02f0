// The window keeps answering while the pages read a large logbook: the real program with a
// logbook of 200,000 lines, its main loop pinged back to back while the Logbook and Staging
// tabs open and while an entry is undone. The figures go to build/screenshots/e2e/main-loop.json.
import assert from "node:assert/strict";
import { closeSync, existsSync, mkdirSync, openSync, writeFileSync, writeSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { Desktop, SCREENSHOTS } from "./harness.mjs";
import { waitFor } from "./webdriver.mjs";

const MAIN = "Tidyloom";
const LINES = Number(process.env.TIDYLOOM_E2E_LOGBOOK_LINES || 200000);
const STAGED_FILES = 40;
// The longest the main loop may leave the window unanswered, and the longest an undone
// entry's row may take to change after the undo's reply.
const STALL_LIMIT_MS = 50;
const ROW_LIMIT_MS = 500;
const NEWEST = "holiday-plan.txt";

// A logbook of `lines` entries, one run of ten a minute, oldest first: moves from Downloads
// into Documents, with a staged entry every 50th line (the newest STAGED_FILES of them have
// their file in staging). The newest entry's file is really in Documents, so it can be undone.
function writeLogbook(desktop, lines) {
  const documents = join(desktop.home, "Documents");
  const staging = join(desktop.data, "staging", "2026-01-01");
  mkdirSync(staging, { recursive: true });
  const now = Math.floor(Date.now() / 1000);
  const stagedLines = [];
  for (let i = lines - 2; i >= 0 && stagedLines.length < STAGED_FILES; --i) {
    if (i % 50 === 0) stagedLines.push(i);
  }
  const kept = new Set(stagedLines);
  const fd = openSync(join(desktop.data, "undo-log.jsonl"), "w");
  let chunk = [];
  for (let i = 0; i < lines; ++i) {
    const newest = i === lines - 1;
    const name = newest ? NEWEST : `report-${String(i).padStart(6, "0")}.pdf`;
    const staged = !newest && i % 50 === 0;
    const to = staged ? join(staging, name) : join(documents, name);
    if (staged && kept.has(i)) writeFileSync(to, "staged\n");
    chunk.push(JSON.stringify({
      id: `entry-${i}`, ts: now - (lines - i) * 6, rule: "clean-downloads",
      kind: staged ? "staged" : "moved", from: join(desktop.downloads, name), to,
      undone: false, redone: false, purged: false, run: `run-${Math.floor(i / 10)}`,
    }));
    if (chunk.length === 5000 || i === lines - 1) {
      writeSync(fd, `${chunk.join("\n")}\n`);
      chunk = [];
    }
  }
  closeSync(fd);
  writeFileSync(join(documents, NEWEST), "plan\n");
}

describe(`the window with a logbook of ${LINES} lines`, { timeout: 110000 }, () => {
  let desktop;
  let page;
  const figures = { lines: LINES };

  before(async () => {
    desktop = await Desktop.start();
    writeLogbook(desktop, LINES);
    page = await desktop.launch();
    await page.waitShown('#tab-recipes .card[data-id="clean-downloads"]');
    await (await page.waitShown("#ask-background")).click();
    // The start's own reads are over once the tab shows how many files wait in staging.
    await waitFor("the staging count", async () =>
      (await page.execute('return document.getElementById("staging-count").textContent')) === String(STAGED_FILES),
      { timeout: 30000 });
  });

  after(async () => {
    writeFileSync(join(SCREENSHOTS, "main-loop.json"), `${JSON.stringify(figures, null, 2)}\n`);
    if (desktop) await desktop.stop();
  });

  // Pings the main loop while `work` runs; the longest gap in ms.
  async function longestStall(work) {
    await desktop.startProbe(MAIN);
    let probe;
    try {
      await work();
    } finally {
      probe = await desktop.stopProbe();
    }
    assert.ok(probe.answers > 10, `only ${probe.answers} answers`);
    return probe.longest_ms;
  }

  it("opening the Logbook leaves the window answering", async (t) => {
    const stall = await longestStall(async () => {
      await (await page.find("#tabbtn-activity")).click();
      await waitFor("the Logbook's rows", () =>
        page.execute('return document.querySelectorAll("#tab-activity tr.entry").length >= 300'),
        { timeout: 30000, every: 50 });
    });
    figures.logbook_ms = stall;
    t.diagnostic(`longest main-loop stall opening the Logbook: ${stall.toFixed(1)} ms`);
    await desktop.shot("main-loop-logbook");
    assert.ok(stall < STALL_LIMIT_MS, `the window did not answer for ${stall} ms`);
  });

  it("opening Staging leaves the window answering", async (t) => {
    const stall = await longestStall(async () => {
      await (await page.find("#tabbtn-staging")).click();
      await waitFor("the staged rows", async () =>
        (await page.execute('return document.querySelectorAll("#tab-staging tr.staged").length')) === STAGED_FILES,
        { timeout: 30000, every: 50 });
    });
    figures.staging_ms = stall;
    t.diagnostic(`longest main-loop stall opening Staging: ${stall.toFixed(1)} ms`);
    assert.ok(stall < STALL_LIMIT_MS, `the window did not answer for ${stall} ms`);
  });

  it("an undone entry's row changes at once, and the window keeps answering", async (t) => {
    await (await page.find("#tabbtn-activity")).click();
    await waitFor("the newest row", () => page.execute(`
      return [...document.querySelectorAll("#tab-activity tr.entry .log-name")].some((n) => n.textContent === arguments[0]);`, NEWEST),
      { timeout: 30000, every: 50 });
    // The page notes when the undo's reply comes, when the row offers Redo, and how many of
    // its calls wait for a reply.
    const undo = await page.execute(`
      const name = arguments[0];
      const rowOf = () => [...document.querySelectorAll("#tab-activity tr.entry")]
        .find((r) => r.querySelector(".log-name").textContent === name);
      window.__undo = { reply: 0, row: 0, waiting: 0 };
      const channel = window.webkit.messageHandlers.tidyloom;
      const post = channel.postMessage;
      channel.postMessage = function (message) {
        const answer = post.call(this, message);
        window.__undo.waiting += 1;
        const done = () => { window.__undo.waiting -= 1; };
        answer.then(done, done);
        if (String(message).includes('"cmd":"undo_action"')) {
          answer.then(() => { window.__undo.reply = performance.now(); }, () => {});
        }
        return answer;
      };
      new MutationObserver((records, observer) => {
        const row = rowOf();
        if (row && row.querySelector("button.redo")) {
          window.__undo.row = performance.now();
          observer.disconnect();
        }
      }).observe(document.getElementById("tab-activity"), { childList: true, subtree: true });
      return rowOf().querySelector("button.undo");`, NEWEST);
    let timing;
    const stall = await longestStall(async () => {
      await page.elementFrom(undo).click();
      timing = await waitFor("the row to offer Redo", async () => {
        const seen = await page.execute("return window.__undo");
        return seen.reply && seen.row ? seen : null;
      }, { timeout: 30000, every: 50 });
      // What the page asks for after the undo is answered meanwhile.
      await waitFor("the page's calls to be answered", async () =>
        (await page.execute("return window.__undo.waiting")) === 0, { timeout: 30000, every: 50 });
    });
    const latency = timing.row - timing.reply;
    figures.undo_row_ms = latency;
    figures.undo_stall_ms = stall;
    t.diagnostic(`row changed ${latency.toFixed(1)} ms after the undo's reply; longest stall ${stall.toFixed(1)} ms`);
    await desktop.shot("main-loop-undone");
    assert.ok(existsSync(join(desktop.downloads, NEWEST)), "the file is back in Downloads");
    assert.ok(latency < ROW_LIMIT_MS, `the row changed ${latency} ms after the reply`);
    assert.ok(stall < STALL_LIMIT_MS, `the window did not answer for ${stall} ms`);
  });
});
