// The window over a large logbook, opened again and again as a user would: the Logbook tab,
// the Staging tab and the tray's "Find a moved file" in turn. The program keeps running and
// gives back what each opening took. TIDYLOOM_E2E_ROUNDS sets the rounds of three openings
// (the suite runs a few; a longer run is the same file with more). The figures go to
// build/screenshots/e2e/openings.json.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { SCREENSHOTS } from "./harness.mjs";
import { startOverLargeLogbook } from "./large-logbook.mjs";
import { waitFor } from "./webdriver.mjs";

const LINES = Number(process.env.TIDYLOOM_E2E_LOGBOOK_LINES || 200000);
const ROUNDS = Number(process.env.TIDYLOOM_E2E_ROUNDS || 8);
const STAGED_FILES = 40;
// How far the program may stay above where it was after the first opening.
const KEPT_LIMIT_MB = 150;

// The program's resident memory, in MB.
function residentMb(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(/^VmRSS:\s+(\d+) kB/m.exec(status)[1]) / 1024;
}

describe(`the window opened ${ROUNDS * 3} times over a logbook of ${LINES} lines`, { timeout: 3600000 }, () => {
  let desktop;
  let page;
  const figures = { lines: LINES, openings: [] };

  before(async () => {
    ({ desktop, page } = await startOverLargeLogbook(LINES, { stagedFiles: STAGED_FILES, newest: "holiday-plan.txt" }));
  });

  after(async () => {
    writeFileSync(join(SCREENSHOTS, "openings.json"), `${JSON.stringify(figures, null, 2)}\n`);
    if (desktop) await desktop.stop();
  });

  const running = () => desktop.program.exitCode === null && desktop.program.signalCode === null;

  // Opens a tab through `open` and waits until it is drawn anew and every call answered.
  async function opening(name, drawn, open) {
    await page.execute("document.getElementById(`tab-${arguments[0]}`).replaceChildren()", name);
    await open();
    await waitFor(`the ${name} tab`, () => page.execute(drawn), { every: 50 });
    await waitFor("the page's calls to be answered", async () =>
      (await page.execute("return window.__calls.waiting")) === 0, { every: 50 });
  }

  const LOGBOOK_DRAWN = 'return document.querySelectorAll("#tab-activity tr.entry").length >= 300';
  const STAGING_DRAWN = `return document.querySelectorAll("#tab-staging tr.staged").length === ${STAGED_FILES}`;
  const ways = [
    ["logbook", "activity", LOGBOOK_DRAWN, async () => (await page.find("#tabbtn-activity")).click()],
    ["staging", "staging", STAGING_DRAWN, async () => (await page.find("#tabbtn-staging")).click()],
    ["find", "activity", LOGBOOK_DRAWN, () => desktop.clickTray(1)],
  ];

  it("keeps running through every opening, and gives back what each took", async (t) => {
    const pid = desktop.program.pid;
    for (let round = 0; round < ROUNDS; ++round) {
      for (const [way, tab, drawn, open] of ways) {
        try {
          await opening(tab, drawn, open);
        } catch (error) {
          const ended = running() ? "" : ` (the program ended: ${desktop.program.signalCode ?? desktop.program.exitCode})`;
          throw new Error(`opening ${figures.openings.length + 1} (${way}) failed${ended}: ${error.message}`);
        }
        assert.ok(running(), `the program ended at opening ${figures.openings.length + 1}`);
        figures.openings.push({ way, rss_mb: Math.round(residentMb(pid)) });
      }
    }
    const rss = figures.openings.map((o) => o.rss_mb);
    const first = rss[0];
    const highest = Math.max(...rss.slice(1));
    figures.first_mb = first;
    figures.highest_mb = highest;
    figures.last_mb = rss[rss.length - 1];
    t.diagnostic(`${rss.length} openings; resident MB after each: ${rss.join(" ")}`);
    assert.ok(figures.last_mb - first <= KEPT_LIMIT_MB,
              `the program holds ${figures.last_mb} MB after the last opening, ${first} MB after the first`);
  });
});
