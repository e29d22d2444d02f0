// The Logbook's and Staging's openings over a large logbook, in two builds measured one after
// the other in the same run: the longest gap between two frames the page draws, from the press
// on the tab until its list is drawn whole and half a second more (the page's frame callbacks,
// one a frame while nothing holds the page). Part of bench/pages/logbook.mjs.
import { closeSync, mkdirSync, openSync, readFileSync, writeFileSync, writeSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";

const LINES = 200000;
const STAGED_FILES = 2000;
const ROUNDS = Number(process.env.TIDYLOOM_BENCH_ROUNDS) || 5;
const TAIL_MS = 500;
const AIM_MS = 50;
const WAIT_MS = 180000;

// Moves from Downloads into Documents, ten a run, one every six seconds, every 50th line
// staged; the newest STAGED_FILES staged lines have their file in staging.
function writeLogbook(home, dataDir) {
  const staging = path.join(dataDir, "staging", "2026-01-01");
  mkdirSync(staging, { recursive: true });
  mkdirSync(path.join(home, "Documents"), { recursive: true });
  const now = Math.floor(Date.now() / 1000);
  const fd = openSync(path.join(dataDir, "undo-log.jsonl"), "w");
  let chunk = [];
  for (let i = 0; i < LINES; i += 1) {
    const name = `report-${String(i).padStart(6, "0")}.pdf`;
    const staged = i % 50 === 0;
    const to = staged ? path.join(staging, name) : path.join(home, "Documents", name);
    if (staged && i >= LINES - STAGED_FILES * 50) writeFileSync(to, "staged\n");
    chunk.push(JSON.stringify({
      id: `entry-${i}`, ts: now - (LINES - i) * 6, rule: "Keep Downloads clean", kind: staged ? "staged" : "moved",
      from: path.join(home, "Downloads", name), to, undone: false, redone: false, purged: false,
      run: `run-${Math.floor(i / 10)}`,
    }));
    if (chunk.length === 5000 || i === LINES - 1) {
      writeSync(fd, `${chunk.join("\n")}\n`);
      chunk = [];
    }
  }
  closeSync(fd);
}

// startHost of the page test harness for the build in `dir`: the harness takes its build
// folder when it is loaded, so each build loads an instance of its own.
async function hostStarterFor(dir) {
  const saved = process.env.TIDYLOOM_BUILD_DIR;
  process.env.TIDYLOOM_BUILD_DIR = dir;
  try {
    const url = new URL(`../../tests/pages/harness.mjs?build=${encodeURIComponent(dir)}`, import.meta.url);
    return (await import(url.href)).startHost;
  } finally {
    if (saved === undefined) delete process.env.TIDYLOOM_BUILD_DIR;
    else process.env.TIDYLOOM_BUILD_DIR = saved;
  }
}

// What each tab shows once it is drawn whole: all its rows, nothing in it busy.
const DRAWN = {
  activity: `document.querySelectorAll("#tab-activity tr.entry").length >= 300 &&
             !document.querySelector("#tab-activity [aria-busy]")`,
  staging: `document.querySelectorAll("#tab-staging tr.staged").length === ${STAGED_FILES} &&
            !document.querySelector("#tab-staging [aria-busy]")`,
};

// Opens `tab` (its panel emptied first, so the wait sees the new drawing) and gives
// {longest, rows, whole}: the longest frame gap, and when the first row and the whole list
// were drawn, in milliseconds from the press.
async function opening(page, tab) {
  await page.click('.tab[data-tab="help"]');
  await page.evaluate((name) => document.getElementById(`tab-${name}`).replaceChildren(), tab);
  await page.waitForTimeout(300);
  await page.evaluate(({ name, drawn }) => {
    const done = new Function(`return ${drawn}`);
    const watch = { gaps: [], rows: null, whole: null, start: performance.now(), stop: false, long: [] };
    window.__opening = watch;
    // What made each frame of more than 50 ms long, for TIDYLOOM_BENCH_DETAIL.
    new PerformanceObserver((list) => {
      for (const frame of list.getEntries()) {
        if (watch.stop) return;
        const scripts = frame.scripts.map((script) => `${script.invoker} ${Math.round(script.duration)} ms`);
        watch.long.push(`${Math.round(frame.duration)} ms: script ${scripts.join(", ") || "none"}; ` +
                        `rendering ${Math.round(frame.startTime + frame.duration - frame.renderStart)} ms`);
      }
    }).observe({ type: "long-animation-frame" });
    let last = null;
    const frame = (time) => {
      if (last !== null) watch.gaps.push(time - last);
      last = time;
      if (watch.rows === null && document.querySelector(`#tab-${name} tr.entry, #tab-${name} tr.staged`)) {
        watch.rows = time - watch.start;
      }
      if (watch.whole === null && done()) watch.whole = time - watch.start;
      if (!watch.stop) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    // The press comes after the first frame is watched.
    return new Promise((resolve) => requestAnimationFrame(() => resolve()));
  }, { name: tab, drawn: DRAWN[tab] });
  await page.evaluate(() => { window.__opening.start = performance.now(); });
  await page.click(`.tab[data-tab="${tab}"]`);
  await page.waitForFunction(() => window.__opening.whole !== null, null, { timeout: WAIT_MS, polling: 100 });
  await page.waitForTimeout(TAIL_MS);
  return page.evaluate(() => {
    const watch = window.__opening;
    watch.stop = true;
    return { longest: Math.max(...watch.gaps), rows: watch.rows, whole: watch.whole, long: watch.long };
  });
}

// The longest frame gap of the page doing nothing for two seconds: what the machine itself
// costs a page that draws nothing.
function idleGap(page) {
  return page.evaluate(() => new Promise((resolve) => {
    let last = null;
    let longest = 0;
    const end = performance.now() + 2000;
    const frame = (time) => {
      if (last !== null) longest = Math.max(longest, time - last);
      last = time;
      if (time < end) requestAnimationFrame(frame);
      else resolve(longest);
    };
    requestAnimationFrame(frame);
  }));
}

// A fresh host of the build over a copy of the logbook, a fresh page past its first question
// and done with its start's readings: the Logbook's and Staging's openings.
async function openingsOfBuild(browser, startHost) {
  const root = await mkdtemp(path.join(tmpdir(), "tidyloom-bench-openings-"));
  const home = path.join(root, "home");
  const dataDir = path.join(root, "data");
  writeLogbook(home, dataDir);
  const host = await startHost({ home, dataDir });
  const context = await browser.newContext({ viewport: { width: 800, height: 600 } });
  try {
    const page = await context.newPage();
    await page.goto(host.pageUrl("index.html"));
    await page.waitForFunction(() => document.getElementById("app-version").textContent.startsWith("v"));
    if (await page.locator("#close-ask").isVisible()) await page.click("#ask-background");
    await page.waitForFunction((n) => document.getElementById("staging-count").textContent === String(n),
                                STAGED_FILES, { timeout: WAIT_MS });
    return { idle: await idleGap(page), activity: await opening(page, "activity"), staging: await opening(page, "staging") };
  } finally {
    await context.close();
    await host.stop();
    await rm(root, { recursive: true, force: true });
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (x) => `${Math.round(x)} ms`;

export async function openingsOf(browser, { base, current }) {
  const builds = { base: await hostStarterFor(base), now: await hostStarterFor(current) };
  const figures = { base: [], now: [] };
  const load = () => readFileSync("/proc/loadavg", "utf8").split(" ")[0];
  console.log(`openings over ${LINES} lines, ${STAGED_FILES} files in staging; base ${base}; ` +
              `machine load average ${load()}`);
  for (let round = 1; round <= ROUNDS; round += 1) {
    for (const which of ["base", "now"]) {
      const got = await openingsOfBuild(browser, builds[which]);
      figures[which].push(got);
      console.log(`round ${round}, ${which}: idle page ${ms(got.idle)}; ` + ["activity", "staging"].map((tab) =>
        `${tab === "activity" ? "Logbook" : "Staging"} longest frame gap ${ms(got[tab].longest)} ` +
        `(first rows ${ms(got[tab].rows)}, whole ${ms(got[tab].whole)})`).join("; "));
      if (process.env.TIDYLOOM_BENCH_DETAIL) {
        for (const tab of ["activity", "staging"]) for (const frame of got[tab].long) console.log(`  ${tab} frame ${frame}`);
      }
    }
  }
  for (const tab of ["activity", "staging"]) {
    const longest = (which) => figures[which].map((got) => got[tab].longest);
    const whole = (which) => figures[which].map((got) => got[tab].whole);
    console.log(`${tab === "activity" ? "Logbook" : "Staging"}: longest frame gap, median of ${ROUNDS} ` +
                `${ms(median(longest("now")))} against ${ms(median(longest("base")))} (ratio ` +
                `${(median(longest("now")) / median(longest("base"))).toFixed(2)}), worst ${ms(Math.max(...longest("now")))} ` +
                `against ${ms(Math.max(...longest("base")))} (aim: under ${AIM_MS} ms); drawn whole, median ` +
                `${ms(median(whole("now")))} against ${ms(median(whole("base")))}`);
  }
  console.log(`machine load average ${load()}`);
}
