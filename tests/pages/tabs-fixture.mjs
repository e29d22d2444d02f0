// Helpers of the Logbook, Staging, Folders & types, Help and Settings page tests: a host over
// real files prepared before the page loads, and the logbook lines that describe them.
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";

import { PATIENCE_MS, sharedBrowser, startHost } from "./harness.mjs";

export const DAY = 86400;
export const nowSeconds = () => Math.floor(Date.now() / 1000);

let serial = 0;
export function entry(fields) {
  serial += 1;
  return {
    id: `t${serial}-${Math.random().toString(16).slice(2, 10)}`, ts: nowSeconds(), rule: "Keep Downloads clean",
    kind: "moved", from: "/nowhere/a.txt", to: "/nowhere/b.txt", undone: false, redone: false, purged: false,
    ...fields,
  };
}

export async function touch(file, text = "x") {
  await mkdir(path.dirname(file), { recursive: true });
  await writeFile(file, text);
}

// Writes the logbook, oldest first as the program keeps it.
export async function writeLog(dataDir, entries) {
  await mkdir(dataDir, { recursive: true });
  await writeFile(path.join(dataDir, "undo-log.jsonl"), entries.map((e) => JSON.stringify(e)).join("\n") + "\n");
}

// Runs fn({page, host, control, home, dataDir, errors}) with a host over folders that
// `prepare({home, dataDir})` filled first. opts: prepare, env, language (system language),
// timezoneId, colorScheme, viewport, config, route (called with the page before it loads).
// `errors` collects the page's uncaught errors.
export async function withTabs(opts, fn) {
  const root = await mkdtemp(path.join(tmpdir(), "tidyloom-tabs-"));
  const home = path.join(root, "home");
  const dataDir = path.join(root, "data");
  await mkdir(home, { recursive: true });
  await mkdir(dataDir, { recursive: true });
  let host;
  let context;
  try {
    if (opts.prepare) await opts.prepare({ home, dataDir });
    host = await startHost({ home, dataDir, env: opts.env ?? {}, language: opts.language ?? "en", config: opts.config });
    const browser = await sharedBrowser();
    context = await browser.newContext({
      viewport: opts.viewport ?? { width: 900, height: 700 },
      colorScheme: opts.colorScheme ?? "light",
      locale: "en-US",
      timezoneId: opts.timezoneId,
    });
    context.setDefaultTimeout(PATIENCE_MS);
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(String(error)));
    if (opts.route) await opts.route(page);
    await page.goto(host.pageUrl("index.html"));
    // Ready once the program's background status arrived.
    await page.waitForFunction(() => document.getElementById("app-version").textContent.startsWith("v"));
    // A fresh data folder asks what closing the window does: keep running.
    if (await page.locator("#close-ask").isVisible()) {
      await page.click("#ask-background");
      await page.locator("#close-ask").waitFor({ state: "hidden" });
    }
    return await fn({ page, host, control: host.control, home, dataDir, errors });
  } finally {
    if (context) await context.close();
    if (host) await host.stop();
    await rm(root, { recursive: true, force: true });
  }
}

// Shows a tab drawn anew (its panel is emptied first, so the wait sees the new drawing), with
// every row of its list drawn: a list is drawn over several frames, aria-busy meanwhile.
export async function openTab(page, name) {
  await page.evaluate((tab) => document.getElementById(`tab-${tab}`).replaceChildren(), name);
  await page.click(`.tab[data-tab="${name}"]`);
  await page.waitForFunction((tab) => {
    const panel = document.getElementById(`tab-${tab}`);
    return !panel.hidden && panel.childElementCount > 0 && !panel.querySelector("#log-body[aria-busy], .chunked[aria-busy]");
  }, name);
}

export const statusText = (page) => page.locator("#status").textContent();
