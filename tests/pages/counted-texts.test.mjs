// Every counted Arabic text of the pages and the program, drawn right to left for the counts
// that pick each of its forms: a picture to read, and the number beside its noun.
import assert from "node:assert/strict";
import { test } from "node:test";

import { screenshot, withPage } from "./harness.mjs";

const COUNTS = [0, 1, 2, 3, 11, 100];

for (const colorScheme of ["light", "dark"]) {
  test(`every counted Arabic text, one line per form (${colorScheme})`, async (t) => {
    await withPage(t, { page: "pill.html", colorScheme, viewport: { width: 900, height: 600 } },
                   async ({ page }) => {
      const lines = await page.evaluate(async (counts) => {
        const shared = await import("/assets/shared.js");
        const { TABLES } = await import("/assets/locales.js");
        shared.setPageLanguage("ar");
        document.documentElement.lang = "ar";
        document.documentElement.dir = "rtl";
        const bases = Object.keys(TABLES.en).filter((k) => k.endsWith(".one") && `${k.slice(0, -4)}.other` in TABLES.en)
          .map((k) => k.slice(0, -4));
        const sheet = document.createElement("div");
        sheet.style.cssText = "padding:12px;background:var(--card);color:var(--ink);font-size:15px;line-height:1.7;user-select:text";
        const drawn = [];
        for (const base of bases) {
          const head = document.createElement("div");
          head.style.cssText = "margin-top:6px;color:var(--muted);direction:ltr;text-align:right;font-size:12px";
          head.textContent = base;
          sheet.append(head);
          for (const n of counts) {
            const text = shared.translatePlural(base, n, {
              // Values as the pages fill them; the Arabic templates isolate them.
              recipe: "تنظيف التنزيلات", when: "\u206816/12/2026\u2069", where: "/home/ana/a.csv",
              total: 450, names: "\"a.pdf\"، \"b.pdf\"", drawn: 300,
            });
            const line = document.createElement("div");
            line.textContent = text;
            sheet.append(line);
            drawn.push({ base, n, text });
          }
        }
        document.body.replaceChildren(sheet);
        document.body.style.cssText = "overflow:auto;height:auto";
        document.documentElement.style.height = "auto";
        return drawn;
      }, COUNTS);
      assert.ok(lines.length >= 24 * COUNTS.length);
      for (const { base, n, text } of lines) {
        // The number, when the form writes it, is never next to a Latin word.
        assert.doesNotMatch(text, new RegExp(`(^|\\s)${n}\\s+[A-Za-z]|[A-Za-z]\\s+${n}(\\s|$)`), `${base} ${n}: ${text}`);
      }
      const file = await screenshot(page, `counted-ar-${colorScheme}`);
      await page.screenshot({ path: file, fullPage: true });
    });
  });
}
