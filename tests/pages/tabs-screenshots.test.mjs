// Screenshots of the Logbook, Staging, Folders & types, Help and Settings tabs in English and
// Arabic, light and dark, under build/screenshots/ (tabs-<lang>-<theme>-<tab>.png).
import assert from "node:assert/strict";
import path from "node:path";
import { test } from "node:test";

import { screenshot } from "./harness.mjs";
import { DAY, entry, nowSeconds, openTab, touch, withTabs, writeLog } from "./tabs-fixture.mjs";

async function prepare({ home, dataDir }) {
  const now = nowSeconds();
  const log = [];
  const names = ["invoice-0412.pdf", "Screenshot 2026-12-01 at 09.14.png", "setup-tool-2.3.deb", "holiday.jpg",
                 "notes.md", "<img src=x onerror=alert(1)>\u202Egnp.exe"];
  for (let i = 0; i < 24; i += 1) {
    const name = names[i % names.length].replace(".", `-${i}.`);
    const staged = i % 6 === 2;
    const to = staged ? path.join(dataDir, "staging", "2026-11-01", name) : path.join(home, "Documents", "Sorted", name);
    if (staged) await touch(to);
    log.push(entry({
      ts: now - (24 - i) * 5 * 3600 - (staged ? 31 * DAY : 0), run: `run-${Math.floor(i / 3)}`,
      rule: i % 4 < 2 ? "Keep Downloads clean" : "Collect invoices and receipts",
      kind: staged ? "staged" : i % 7 === 0 ? "renamed" : "moved",
      from: path.join(home, i % 2 ? "Downloads" : "Desktop", name), to,
      undone: i === 20, redone: i === 17, why: i === 23 ? "invoice" : undefined,
    }));
  }
  await touch(path.join(dataDir, "staging", "2026-12-10", "old-installer.deb"));
  log.push(entry({ kind: "staged", ts: now - 3 * DAY, from: path.join(home, "Downloads", "old-installer.deb"),
                   to: path.join(dataDir, "staging", "2026-12-10", "old-installer.deb") }));
  await writeLog(dataDir, log);
}

for (const language of ["en", "ar"]) {
  for (const theme of ["light", "dark"]) {
    test(`screenshots ${language} ${theme}`, async () => {
      await withTabs({ language, colorScheme: theme, viewport: { width: 900, height: 760 }, prepare }, async ({ page, errors }) => {
        await page.waitForFunction((code) => document.documentElement.lang === code, language);
        for (const tab of ["activity", "staging", "facts", "help", "settings"]) {
          await openTab(page, tab);
          if (tab === "help") await page.locator('#tab-help details[data-faq="12"] summary').click();
          if (tab === "staging") await page.locator("#tab-staging input.pick").first().check();
          await page.evaluate(() => window.scrollTo(0, 0));
          await screenshot(page, `tabs-${language}-${theme}-${tab}`);
        }
        assert.deepEqual(errors, []);
      });
    });
  }
}
