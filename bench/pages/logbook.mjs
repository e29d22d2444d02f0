// Measures the Logbook page in headless Chromium: drawing it with 20,000 entries and one
// keystroke of filtering over them, each against the same work over 300 entries.
// Usage: node bench/pages/logbook.mjs [staged web folder, default build/web]
import http from "node:http";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const WEB = path.resolve(process.argv[2] || path.join(ROOT, "build/web"));
const BIG = 20000;
const BASE = 300;
const KEYS = "invoice 2";
const TYPES = { ".js": "text/javascript", ".css": "text/css", ".html": "text/html", ".svg": "image/svg+xml" };

if (!fs.existsSync(path.join(WEB, "assets/locales.js"))) {
  console.error(`no staged web tree at ${WEB} (build the project first)`);
  process.exit(2);
}

function serve() {
  const server = http.createServer((req, res) => {
    let file = decodeURIComponent(new URL(req.url, "http://127.0.0.1").pathname);
    if (file === "/") file = "/index.html";
    const full = path.join(WEB, path.normalize(file));
    if (!full.startsWith(WEB) || !fs.existsSync(full) || !fs.statSync(full).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { "content-type": `${TYPES[path.extname(full)] || "application/octet-stream"}; charset=utf-8` });
    res.end(fs.readFileSync(full));
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

function logOf(count) {
  const now = Math.floor(Date.now() / 1000);
  const rules = ["Keep Downloads clean", "Collect invoices and receipts", "Sweep screenshots off the Desktop"];
  const entries = [];
  for (let i = 0; i < count; i += 1) {
    entries.push({
      id: `e${i}`, ts: now - i * 600, rule: rules[i % 3], kind: i % 9 === 0 ? "staged" : "moved",
      from: `/home/ana/Downloads/invoice ${i} from supplier.pdf`,
      to: `/home/ana/Documents/Money/${2026 - (i % 4)}/invoice ${i} from supplier.pdf`,
      undone: i % 17 === 0, redone: false, purged: false, run: `run-${Math.floor(i / 7)}`,
    });
  }
  return entries;
}

async function measure(browser, url, count) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 900 } });
  const replies = {
    get_undo_log: logOf(count), get_pinned: [], get_staging: [], language_state: { choice: "en", resolved: "en", system: "en" },
    theme_pref: "light", background_status: { close_prompted: true, zoom_percent: 100, version: "0", os: "linux" },
    browser_download_folder: null, review_page: null, get_config: { rules: [], settings: {} }, get_conflicts: [],
    get_facts: { categories: [] }, "plugin:event|listen": 1,
  };
  await page.addInitScript((data) => {
    window.__TIDYLOOM__ = {
      invoke: async (cmd) => (cmd in data ? structuredClone(data[cmd]) : null),
      transformCallback: () => 1, unregisterCallback() {}, unregisterListener() {},
    };
  }, replies);
  await page.goto(url);
  await page.waitForFunction(() => document.querySelector("#tab-recipes") !== null);
  const draw = await page.evaluate(async () => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const start = performance.now();
    document.querySelector('.tab[data-tab="activity"]').click();
    while (!document.querySelector("#log-body table")) await new Promise((r) => setTimeout(r, 0));
    document.body.getBoundingClientRect();
    await frame();
    return performance.now() - start;
  });
  const keys = await page.evaluate(async (typed) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const box = document.getElementById("log-q");
    box.focus();
    const times = [];
    for (let i = 1; i <= typed.length; i += 1) {
      await frame();
      const start = performance.now();
      box.value = typed.slice(0, i);
      box.dispatchEvent(new Event("input", { bubbles: true }));
      document.body.getBoundingClientRect();
      await frame();
      times.push(performance.now() - start);
    }
    return times;
  }, KEYS);
  await page.close();
  const sorted = [...keys].sort((a, b) => a - b);
  return { draw, keyMedian: sorted[Math.floor(sorted.length / 2)], keyMax: sorted[sorted.length - 1] };
}

const server = await serve();
const url = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync"],
});
try {
  await measure(browser, url, BASE); // warm-up
  const base = await measure(browser, url, BASE);
  const big = await measure(browser, url, BIG);
  const ms = (x) => `${x.toFixed(1)} ms`;
  console.log(`logbook draw: ${BASE} entries ${ms(base.draw)}, ${BIG} entries ${ms(big.draw)}, ratio ${(big.draw / base.draw).toFixed(2)}`);
  console.log(`keystroke (median of ${KEYS.length}): ${BASE} entries ${ms(base.keyMedian)}, ${BIG} entries ${ms(big.keyMedian)}, ratio ${(big.keyMedian / base.keyMedian).toFixed(2)}; slowest over ${BIG}: ${ms(big.keyMax)} (aim: under 100 ms)`);
} finally {
  await browser.close();
  server.close();
}
