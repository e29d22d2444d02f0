// The window keeps answering while the pages read a large logbook: the real program with a
// logbook of 200,000 lines, its main loop pinged back to back while the Logbook and Staging
// tabs open and while an entry is undone. The figures go to build/screenshots/e2e/main-loop.json.
import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { SCREENSHOTS } from "./harness.mjs";
import { startOverLargeLogbook } from "./large-logbook.mjs";
import { waitFor } from "./webdriver.mjs";

const MAIN = "Tidyloom";
const LINES = Number(process.env.TIDYLOOM_E2E_LOGBOOK_LINES || 200000);
const STAGED_FILES = 40;
// The longest the main loop may leave the window unanswered (beyond what the display and
// the machine cost a window that answers at once, and not counting the time a busy machine
// kept the main thread waiting for a processor: see ping_probe.hpp). An undone entry's row
// changes after the undo's reply in less than half the time the Logbook takes to be read and
// drawn on the same machine in the same run: a row that waited for the logbook to be read
// again would take about all of it.
const STALL_LIMIT_MS = 50;
const NEWEST = "holiday-plan.txt";

// The Logbook row of the newest entry.
const NEWEST_ROW = `[...document.querySelectorAll("#tab-activity tr.entry")]
  .find((r) => r.querySelector(".log-name").textContent === ${JSON.stringify(NEWEST)})`;

describe(`the window with a logbook of ${LINES} lines`, { timeout: 400000 }, () => {
  let desktop;
  let page;
  const figures = { lines: LINES };

  before(async () => {
    ({ desktop, page } = await startOverLargeLogbook(LINES, { stagedFiles: STAGED_FILES, newest: NEWEST }));
  });

  after(async () => {
    writeFileSync(join(SCREENSHOTS, "main-loop.json"), `${JSON.stringify(figures, null, 2)}\n`);
    if (desktop) await desktop.stop();
  });

  const settled = () => waitFor("the page's calls to be answered", async () =>
    (await page.execute("return window.__calls.waiting")) === 0, { every: 50 });

  // The program's main thread so far: its time on a processor and its time waiting for one
  // (ms, from /proc's schedstat).
  function mainThreadTimes() {
    const { pid } = desktop.program;
    const [run, queued] = readFileSync(`/proc/${pid}/task/${pid}/schedstat`, "utf8").split(" ").map(Number);
    return { cpu: run / 1e6, queued: queued / 1e6 };
  }

  // Pings the main loop while `work` runs: {longest_ms, unqueued_ms, reference_ms, wall_ms,
  // cpu_ms, queued_ms}, the last two the main thread's own time on a processor and waiting
  // for one during the `wall_ms` the work took, which tell a main loop that worked from one
  // that waited (answering the pings costs it a little too).
  async function probe(work) {
    await desktop.startProbe(MAIN);
    const before = mainThreadTimes();
    const start = performance.now();
    let figures;
    try {
      await work();
    } finally {
      const after = mainThreadTimes();
      const wall = performance.now() - start;
      figures = await desktop.stopProbe();
      Object.assign(figures, { wall_ms: wall, cpu_ms: after.cpu - before.cpu, queued_ms: after.queued - before.queued });
    }
    assert.ok(figures.answers > 10, `only ${figures.answers} answers`);
    return figures;
  }

  // Three runs of `work`, each watched on its own. A main loop held by the work is held
  // every time; a busy machine that keeps one program off the processor now and then rarely
  // does so in all three.
  async function stallsOf(work) {
    const stalls = [];
    for (let i = 0; i < 3; ++i) stalls.push(await probe(() => work(i)));
    return stalls;
  }

  const shown = (stalls) =>
    stalls.map((s) => `${s.longest_ms.toFixed(1)} (less its wait for a processor: ${s.unqueued_ms.toFixed(1)}; ` +
                      `any window: ${s.reference_ms.toFixed(1)}; ` +
                      `in ${s.wall_ms.toFixed(0)}, the main thread on a processor ${s.cpu_ms.toFixed(1)}, ` +
                      `waiting for one ${s.queued_ms.toFixed(1)})`).join(", ");

  const report = (t, name, stalls) => {
    figures[name] = stalls.map(({ longest_ms, unqueued_ms, reference_ms, wall_ms, cpu_ms, queued_ms }) =>
      ({ longest_ms, unqueued_ms, reference_ms, wall_ms, cpu_ms, queued_ms }));
    t.diagnostic(`${name}: longest main-loop gaps ${shown(stalls)} ms`);
  };

  function assertAnswering(stalls) {
    const own = stalls.map((s) => Math.max(0, s.unqueued_ms - s.reference_ms));
    assert.ok(Math.min(...own) < STALL_LIMIT_MS, `the window went unanswered for ${shown(stalls)} ms`);
  }

  // Shows a tab drawn anew, opened by `open` (its tab button by default): its panel is
  // emptied first, so the wait sees the new drawing.
  async function openTab(name, drawn, open = async () => (await page.find(`#tabbtn-${name}`)).click()) {
    await page.execute("document.getElementById(`tab-${arguments[0]}`).replaceChildren()", name);
    await open();
    await waitFor(`the ${name} tab`, () => page.execute(drawn), { every: 50 });
    await settled();
  }

  it("opening the Logbook, from its tab or the tray's Find a moved file, leaves the window answering", async (t) => {
    const ways = [["logbook_ms", undefined], ["logbook_from_tray_ms", () => desktop.clickTray(1)]];
    for (const [name, open] of ways) {
      const stalls = await stallsOf(() =>
        openTab("activity", 'return document.querySelectorAll("#tab-activity tr.entry").length >= 300', open));
      report(t, name, stalls);
      assertAnswering(stalls);
    }
    await desktop.shot("main-loop-logbook");
  });

  it("opening Staging leaves the window answering", async (t) => {
    const stalls = await stallsOf(() =>
      openTab("staging", `return document.querySelectorAll("#tab-staging tr.staged").length === ${STAGED_FILES}`));
    report(t, "staging_ms", stalls);
    assertAnswering(stalls);
  });

  it("an undone or redone entry's row changes at once, and the window keeps answering", async (t) => {
    const opening = Date.now();
    await openTab("activity", `return ${NEWEST_ROW} !== undefined`);
    const drawMs = Date.now() - opening;
    figures.logbook_drawn_ms = drawMs;
    const latencies = [];
    const stalls = await stallsOf(async (i) => {
      const which = i % 2 === 0 ? "undo" : "redo";
      const after = which === "undo" ? "redo" : "undo";
      // The page notes when the row offers the other action; the tab is drawn anew after
      // the reply, in a new list. Pressed from the page: the status line may cover the row.
      await page.execute(`
        window.__row = 0;
        document.getElementById("log-body").dataset.old = "";
        new MutationObserver((records, observer) => {
          const row = ${NEWEST_ROW};
          if (row && row.querySelector("button.${after}")) {
            window.__row = performance.now();
            observer.disconnect();
          }
        }).observe(document.getElementById("tab-activity"), { childList: true, subtree: true });
        ${NEWEST_ROW}.querySelector("button.${which}").click();`);
      const { reply, row } = await waitFor(`the row to offer ${after}`, () => page.execute(`
        const reply = window.__calls.replied["${which}_action"];
        return window.__row && reply ? { reply, row: window.__row } : null;`), { every: 50 });
      latencies.push(row - reply);
      await waitFor("the tab drawn anew", () => page.execute(
        'return document.getElementById("log-body")?.dataset.old === undefined'), { every: 50 });
      await settled();
    });
    figures.row_after_reply_ms = latencies;
    report(t, "undo_redo_ms", stalls);
    t.diagnostic(`rows changed ${latencies.map((l) => l.toFixed(1)).join(", ")} ms after the replies; ` +
                 `the Logbook was read and drawn in ${drawMs} ms`);
    await desktop.shot("main-loop-undone");
    assert.ok(existsSync(join(desktop.downloads, NEWEST)), "the file is back in Downloads");
    assert.ok(Math.max(...latencies) < drawMs / 2,
              `the rows changed ${latencies} ms after the replies; the Logbook took ${drawMs} ms`);
    assertAnswering(stalls);
  });
});
