// Screenshots of the Logbook, Staging, Folders & types, Help and Settings tabs in English and
// Arabic, light and dark, under build/screenshots/ (tabs-<lang>-<theme>-<tab>.png), each
// measured for what it is meant to show: the tab chosen, in the page's language, direction
// and colours, its rows drawn, its texts whole, apart and legible.
import assert from "node:assert/strict";
import path from "node:path";
import { test } from "node:test";

import { screenshot } from "./harness.mjs";
import { looksFaults } from "./looks.mjs";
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

// What each tab's picture shows, measured: its texts whole, apart and legible, and what the
// picture is of (rows drawn, a name that looks like markup drawn as text, a choice made).
const looks = {
  activity: {
    whole: ["#log-count", ".week"],
    inside: [[".log-name", "td.col-file"], [".log-path", "td.col-file"], [".row-actions .btn", "td.row-actions"]],
    apart: [["td.col-file", "td.row-actions"], ["td.col-what", "td.col-file"], ["#log-q", "#log-rule"]],
    legible: [".week", ".log-name", ".log-path", "td.col-what", "tr.run-head td", ".why", ".row-actions .btn"],
  },
  staging: {
    whole: ["td.when", "td.held", "#purge", ".pick-ready"],
    inside: [[".file-name", "td.file"], [".pill", "td.held"], [".row-actions .btn", "td.row-actions"]],
    apart: [["td.file", "td.when"], ["td.when", "td.held"], ["#purge", ".pick-ready"], ["#purge", ".purge-note"]],
    legible: [".file-name", "td.when", "td.held", ".pill", "#purge", ".pick-ready", ".purge-note"],
  },
  facts: {
    whole: [".facts-table th", ".extensions"],
    inside: [[".facts-table td", ".facts-table"], [".extensions", ".facts-table td"]],
    apart: [[".facts-table th", ".facts-table td"]],
    legible: [".section-title", ".hint", ".facts-table th", ".path", ".extensions", ".everything-else"],
  },
  help: {
    whole: [".section-title", ".step-title"],
    inside: [["details[open] > .answer", "details[open]"], [".step-body", ".step"]],
    apart: [[".step-title", ".step-body"]],
    legible: [".section-title", ".promises li", ".step-title", ".step-body", "summary", "details[open] > .answer"],
  },
  settings: {
    whole: ["legend.field-label", "label.check", "#hide-now", "#quit-now", "#update-check"],
    inside: [["label.check", "fieldset.field"]],
    apart: [["#hide-now", "#quit-now"], ["#update-check", "#update-install"], ["label.check", "label.check"]],
    legible: [".section-title", ".hint", "legend.field-label", "label.check span", "#hide-now", "#update-line"],
  },
};

// What a tab's picture is of, beyond its looks.
const shows = {
  activity: (page) => page.evaluate(() => ({
    rows: document.querySelectorAll("#tab-activity tr.entry").length > 20,
    markupAsText: [...document.querySelectorAll("#tab-activity .log-name")].some((n) => n.textContent.startsWith("<img"))
      && document.querySelectorAll("#tab-activity img").length === 0,
  })),
  staging: (page) => page.evaluate(() => ({
    rows: document.querySelectorAll("#tab-staging tr.staged").length === 4,
    firstPicked: document.querySelector("#tab-staging input.pick").checked && document.getElementById("pick-all").indeterminate,
  })),
  facts: (page) => page.evaluate(() => ({
    folders: document.querySelectorAll("#tab-facts .folders tr").length === 4,
    kinds: document.querySelectorAll("#tab-facts .kinds tr").length === 7,
  })),
  help: (page) => page.evaluate(() => ({
    faqOpen: document.querySelector('#tab-help details[data-faq="12"]').open,
  })),
  settings: (page) => page.evaluate(() => ({
    language: document.querySelector('#tab-settings input[name="language"]:checked') !== null,
    colours: document.querySelector('#tab-settings input[name="theme"]:checked') !== null,
  })),
};

for (const language of ["en", "ar"]) {
  for (const theme of ["light", "dark"]) {
    test(`screenshots ${language} ${theme}`, async () => {
      await withTabs({ language, colorScheme: theme, viewport: { width: 900, height: 760 }, prepare }, async ({ page, errors }) => {
        await page.waitForFunction((code) => document.documentElement.lang === code, language);
        for (const tab of ["activity", "staging", "facts", "help", "settings"]) {
          const what = `${tab}, ${language} ${theme}`;
          await openTab(page, tab);
          if (tab === "help") await page.locator('#tab-help details[data-faq="12"] summary').click();
          if (tab === "staging") await page.locator("#tab-staging input.pick").first().check();
          await page.evaluate(() => window.scrollTo(0, 0));
          await screenshot(page, `tabs-${language}-${theme}-${tab}`);
          assert.deepEqual(await page.evaluate((name) => ({
            dir: document.documentElement.dir,
            scheme: getComputedStyle(document.documentElement).colorScheme,
            chosen: document.getElementById(`tabbtn-${name}`).getAttribute("aria-selected"),
          }), tab), { dir: language === "ar" ? "rtl" : "ltr", scheme: theme, chosen: "true" }, what);
          assert.deepEqual(await looksFaults(page, looks[tab]), [], what);
          const shown = await shows[tab](page);
          assert.deepEqual(shown, Object.fromEntries(Object.keys(shown).map((k) => [k, true])), what);
        }
        assert.deepEqual(errors, []);
      });
    });
  }
}
