// The Logbook as a user meets it, in headless chromium over the page host.
//
// Typing: a fresh page, the Logbook opened once, then "report" typed into the search box one
// key at a time. Each keystroke is timed from its keydown to the end of the next frame the
// page draws, on the first pass (every row the keystroke shows is made then). Three runs over
// a logbook of 20,000 actions, each against the same typing over 300 actions measured in the
// same run.
//
// Openings (with --base): the longest gap between two frames of the page while the Logbook
// and then Staging open over a logbook of 200,000 lines with 2,000 files in staging, from the
// press on the tab to the list drawn whole and half a second more. Five rounds, each a fresh
// page of this build and one of the base build (another build folder, made from an older
// commit) over the same logbook, one after the other.
//   node bench/pages/logbook.mjs [--base BUILD_DIR] [--openings]   (after the build: page host
//   and pages; --openings: the openings alone; TIDYLOOM_BENCH_ROUNDS: rounds of openings)
import { readFileSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";

import { buildDir, launchBrowser, startHost } from "../../tests/pages/harness.mjs";
import { writeLog } from "../../tests/pages/tabs-fixture.mjs";
import { openingsOf } from "./openings.mjs";

const BIG = 20000;
const BASE = 300;
const RUNS = 3;
const TYPED = "report";
const AIM_MS = 50;

// A logbook like a real one: many kinds of names in a few folders, newest last. Reports
// are one action in 23, so that "re" and "rep" each bring rows the list did not show yet.
function logOf(count) {
  const now = Math.floor(Date.now() / 1000);
  const names = [
    (i) => `invoice ${i} from supplier.pdf`, (i) => `Screenshot 2026-03-${String(i % 28 + 1).padStart(2, "0")} at 09.${i % 60}.png`,
    (i) => `holiday photo ${i}.jpg`, (i) => `setup-tool-${i}.deb`, (i) => `meeting notes ${i}.md`,
    (i) => `scan_${i}.pdf`, (i) => `receipt ${i}.pdf`, (i) => `podcast episode ${i}.mp3`,
  ];
  const rules = ["Keep Downloads clean", "Collect invoices and receipts", "Sweep screenshots off the Desktop"];
  const entries = [];
  for (let i = 0; i < count; i += 1) {
    const name = i % 23 === 0 ? `quarterly report ${i}.pdf` : names[i % names.length](i);
    entries.push({
      id: `e${i}`, ts: now - (count - i) * 600, rule: rules[i % 3], kind: i % 9 === 0 ? "staged" : "moved",
      from: `/home/ana/${i % 2 ? "Downloads" : "Desktop"}/${name}`,
      to: `/home/ana/Documents/Sorted/${2026 - (i % 4)}/${name}`,
      undone: i % 17 === 0, redone: false, purged: false, run: `run-${Math.floor(i / 7)}`,
    });
  }
  return entries;
}

// One run: a fresh host and page, the Logbook opened, the word typed. Returns the
// milliseconds from each keydown to the end of the frame after it.
async function typeOnFreshPage(browser, entries) {
  const root = await mkdtemp(path.join(tmpdir(), "tidyloom-bench-logbook-"));
  const host = await startHost({ home: path.join(root, "home"), dataDir: path.join(root, "data") });
  const context = await browser.newContext({ viewport: { width: 800, height: 600 } });
  try {
    await writeLog(host.dataDir, entries);
    const page = await context.newPage();
    await page.goto(host.pageUrl("index.html"));
    await page.waitForFunction(() => document.getElementById("app-version").textContent.startsWith("v"));
    if (await page.locator("#close-ask").isVisible()) await page.click("#ask-background");
    await page.click('.tab[data-tab="activity"]');
    await page.locator("#log-body .log-list").waitFor();
    await page.locator("#log-body:not([aria-busy])").waitFor();
    await page.evaluate(() => {
      window.__keyTimes = [];
      // Frames of more than 50 ms while typing, the later batches of rows included.
      window.__longFrames = [];
      new PerformanceObserver((list) => {
        for (const frame of list.getEntries()) window.__longFrames.push(frame.duration);
      }).observe({ type: "long-animation-frame" });
      document.getElementById("log-q").addEventListener("keydown", (event) => {
        const start = event.timeStamp;
        // The frame callback runs before the frame is drawn; the message after it, once it is.
        requestAnimationFrame(() => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => window.__keyTimes.push(performance.now() - start);
          channel.port2.postMessage(null);
        });
      }, { capture: true });
    });
    await page.focus("#log-q");
    for (const key of TYPED) {
      const seen = await page.evaluate(() => window.__keyTimes.length);
      await page.keyboard.press(key);
      await page.waitForFunction((n) => window.__keyTimes.length > n, seen);
      // A user takes a moment before the next key; the rest of the list is drawn meanwhile.
      await page.locator("#log-body:not([aria-busy])").waitFor();
      await page.waitForTimeout(150);
    }
    return await page.evaluate(() => ({ keys: window.__keyTimes, long: window.__longFrames }));
  } finally {
    await context.close();
    await host.stop();
    await rm(root, { recursive: true, force: true });
  }
}

const browser = await launchBrowser();
try {
  if (!process.argv.includes("--openings")) await typing(browser);
  const at = process.argv.indexOf("--base");
  if (at < 0) {
    console.log("openings: not measured (give --base BUILD_DIR, a build of the commit to compare with)");
  } else {
    await openingsOf(browser, { base: path.resolve(process.argv[at + 1]), current: buildDir });
  }
} finally {
  await browser.close();
}

async function typing(browser) {
  const big = logOf(BIG);
  const base = logOf(BASE);
  await typeOnFreshPage(browser, base); // warm-up of the browser and the host
  const [load] = readFileSync("/proc/loadavg", "utf8").split(" ");
  console.log(`machine load average ${load}`);
  const ms = (x) => `${x.toFixed(1)} ms`;
  let slowest = 0;
  for (let run = 1; run <= RUNS; run += 1) {
    const small = (await typeOnFreshPage(browser, base)).keys;
    const { keys: times, long } = await typeOnFreshPage(browser, big);
    slowest = Math.max(slowest, ...times);
    const line = [...TYPED].map((key, i) => `${key} ${ms(times[i])}`).join(", ");
    console.log(`run ${run}, keydown to next frame, ${BIG} actions: ${line}; slowest ${ms(Math.max(...times))}, ` +
                `ratio to ${BASE} actions ${(Math.max(...times) / Math.max(...small)).toFixed(2)}; ` +
                `frames over 50 ms while typing: ${long.length}${long.length ? `, longest ${ms(Math.max(...long))}` : ""}`);
  }
  console.log(`slowest keystroke over ${RUNS} runs: ${ms(slowest)} (aim: under ${AIM_MS} ms)`);
}
