// Folder paths in the Logbook keep their own direction on a page of either direction: a path
// of Arabic folder names reads right to left with its folders in order, a Latin one left to
// right; the search box follows its text. Measured where the page draws each part; pictures
// in English and Arabic at 100 % and 150 %.
import assert from "node:assert/strict";
import path from "node:path";
import { test } from "node:test";

import { screenshot } from "./harness.mjs";
import { looksFaults } from "./looks.mjs";
import { entry, nowSeconds, openTab, withTabs, writeLog } from "./tabs-fixture.mjs";

const ARABIC = ["المستندات", "ملفات PDF"];
const LATIN = ["Documents", "Invoices 2026"];

// Left edges of the parts of each folder path in one row's from → to line, as drawn:
// {arabic: ["…", folder, folder, "PDF"], latin: ["…", folder, folder]}.
function drawnOrder(page, name) {
  const line = `#log-body tr.entry:has(.log-name:text-is("${name}")) .log-path`;
  return page.locator(line).evaluate((element, paths) => {
    const text = element.firstChild;
    const leftOf = (at, length) => {
      const range = document.createRange();
      range.setStart(text, at);
      range.setEnd(text, at + length);
      return Math.round(range.getBoundingClientRect().left);
    };
    // Each part of a path, found in the line's text, where it is drawn.
    const partsOf = (parts) => {
      const whole = parts.join("/");
      const start = text.data.indexOf(whole);
      let at = start;
      return parts.flatMap((part) => {
        const edges = part.split(" ").map((word) => {
          const found = text.data.indexOf(word, at);
          return leftOf(found, word.length);
        });
        at += part.length + 1;
        return edges;
      });
    };
    return { arabic: partsOf(["\u2026", ...paths.arabic]), latin: partsOf(["\u2026", ...paths.latin]) };
  }, { arabic: ARABIC, latin: LATIN });
}

for (const language of ["en", "ar"]) {
  test(`paths keep their own direction in the Logbook, ${language}`, async () => {
    await withTabs({
      language,
      viewport: { width: 800, height: 600 },
      prepare: async ({ home, dataDir }) => {
        await writeLog(dataDir, [
          // From Arabic folders to Latin ones, and back.
          entry({ ts: nowSeconds() - 60, from: path.join(home, ...ARABIC, "تقرير.pdf"),
                  to: path.join(home, ...LATIN, "تقرير.pdf") }),
          entry({ from: path.join(home, ...LATIN, "file-5.pdf"), to: path.join(home, ...ARABIC, "file-5.pdf") }),
        ]);
      },
    }, async ({ page, errors }) => {
      await page.waitForFunction((code) => document.documentElement.lang === code, language);
      await openTab(page, "activity");
      for (const name of ["تقرير.pdf", "file-5.pdf"]) {
        const { arabic, latin } = await drawnOrder(page, name);
        // Right to left: "…" at the right, then the outer folder, then the inner one's words.
        const fromRight = arabic.every((x, i) => i === 0 || x < arabic[i - 1]);
        assert.ok(fromRight, `${name}: Arabic path drawn at ${arabic}`);
        const fromLeft = latin.every((x, i) => i === 0 || x > latin[i - 1]);
        assert.ok(fromLeft, `${name}: Latin path drawn at ${latin}`);
      }

      // The search box follows its text: a Latin query reads left to right on the Arabic page.
      await page.fill("#log-q", "file-5.");
      assert.equal(await page.locator("#log-q").evaluate((box) => box.matches(":dir(ltr)")), true);
      await page.fill("#log-q", "تقرير.");
      assert.equal(await page.locator("#log-q").evaluate((box) => box.matches(":dir(rtl)")), true);
      await page.fill("#log-q", "");

      for (const zoom of [100, 150]) {
        await page.evaluate(async (percent) => (await import("/assets/shared.js")).applyZoom(percent), zoom);
        await openTab(page, "help");
        await openTab(page, "activity");
        await page.fill("#log-q", "file-5.");
        await page.locator("#log-body:not([aria-busy])").waitFor();
        await page.fill("#log-q", "");
        await page.locator("#log-body:not([aria-busy])").waitFor();
        await page.locator("#log-q").evaluate((box) => { box.value = "file-5."; });
        // The rows in view, under the bars that stick to the top: a chunk of rows out of view is
        // not laid out, and keeps the height it had until it is.
        await page.locator("#log-body").evaluate(async (list) => {
          list.scrollIntoView({ block: "end" });
          for (let frame = 0; frame < 2; frame += 1) await new Promise(requestAnimationFrame);
        });
        assert.deepEqual(await looksFaults(page, {
          whole: ["#log-body td"], inside: [[".log-path", "#log-body"]], legible: [".log-path", "#log-q"],
        }), []);
        await screenshot(page, `paths-logbook-${language}-${zoom}`);
      }
      assert.deepEqual(errors, []);
    });
  });
}
