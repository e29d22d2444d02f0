// A large logbook for the end-to-end tests, written before the program starts: `lines`
// entries, one run of ten a minute, oldest first: moves from Downloads into Documents, with
// a staged entry every 50th line (the newest `stagedFiles` of them have their file in
// staging). The newest entry (`newest`) has its file really in Documents, so it can be undone.
// `startOverLargeLogbook` starts the program over one, ready to be looked at.
import { closeSync, mkdirSync, openSync, writeFileSync, writeSync } from "node:fs";
import { join } from "node:path";

import { Desktop } from "./harness.mjs";
import { PATIENCE_MS, waitFor } from "./webdriver.mjs";

// Counts the page's calls that wait for a reply (window.__calls.waiting) and notes when
// each command last replied (window.__calls.replied[cmd], the page's clock).
const WATCH_CALLS = `
  window.__calls = { waiting: 0, replied: {} };
  const channel = window.webkit.messageHandlers.tidyloom;
  const post = channel.postMessage;
  channel.postMessage = function (message) {
    const answer = post.call(this, message);
    const { cmd } = JSON.parse(message);
    window.__calls.waiting += 1;
    const done = () => {
      window.__calls.waiting -= 1;
      window.__calls.replied[cmd] = performance.now();
    };
    answer.then(done, done);
    return answer;
  };`;

export function writeLogbook(desktop, lines, { stagedFiles, newest }) {
  const documents = join(desktop.home, "Documents");
  const staging = join(desktop.data, "staging", "2026-01-01");
  mkdirSync(staging, { recursive: true });
  const now = Math.floor(Date.now() / 1000);
  const stagedLines = [];
  for (let i = lines - 2; i >= 0 && stagedLines.length < stagedFiles; --i) {
    if (i % 50 === 0) stagedLines.push(i);
  }
  const kept = new Set(stagedLines);
  const fd = openSync(join(desktop.data, "undo-log.jsonl"), "w");
  let chunk = [];
  for (let i = 0; i < lines; ++i) {
    const last = i === lines - 1;
    const name = last ? newest : `report-${String(i).padStart(6, "0")}.pdf`;
    const staged = !last && i % 50 === 0;
    const to = staged ? join(staging, name) : join(documents, name);
    if (staged && kept.has(i)) writeFileSync(to, "staged\n");
    chunk.push(JSON.stringify({
      id: `entry-${i}`, ts: now - (lines - i) * 6, rule: "clean-downloads",
      kind: staged ? "staged" : "moved", from: join(desktop.downloads, name), to,
      undone: false, redone: false, purged: false, run: `run-${Math.floor(i / 10)}`,
    }));
    if (chunk.length === 5000 || last) {
      writeSync(fd, `${chunk.join("\n")}\n`);
      chunk = [];
    }
  }
  closeSync(fd);
  writeFileSync(join(documents, newest), "plan\n");
}

// The program started over a logbook of `lines` lines, its page past the first start's
// question and done with the start's own reads (the Recipes tab shows how many files wait
// in staging), its calls counted: {desktop, page}.
export async function startOverLargeLogbook(lines, { stagedFiles, newest }) {
  const desktop = await Desktop.start();
  writeLogbook(desktop, lines, { stagedFiles, newest });
  const page = await desktop.launch();
  await page.waitShown('#tab-recipes .card[data-id="clean-downloads"]');
  await (await page.waitShown("#ask-background")).click();
  // Reading the whole logbook on a busy machine may take longer than one wait.
  await waitFor("the staging count", async () =>
    (await page.execute('return document.getElementById("staging-count").textContent')) === String(stagedFiles),
    { timeout: 2 * PATIENCE_MS });
  await page.execute(WATCH_CALLS);
  return { desktop, page };
}
