// A failure of the system reaches the page in the user's words: an export into a folder that
// is not there, in every language.
import assert from "node:assert/strict";
import path from "node:path";
import { test } from "node:test";

import { entry, openTab, withTabs, writeLog } from "./tabs-fixture.mjs";

const plain = (text) => String(text).replace(/[\u2068\u2069]/g, "");

test("an export into a folder that is not there says so in the page's language", async () => {
  for (const language of ["en", "ar", "es", "fr"]) {
    await withTabs({
      language,
      prepare: async ({ dataDir }) => writeLog(dataDir, [entry({ from: "/h/a.txt", to: "/h/b.txt" })]),
    }, async ({ page, control, home, errors }) => {
      await openTab(page, "activity");
      await control.queueDialog(path.join(home, "no such folder", "export.csv"));
      await page.click("#log-export");
      await page.waitForFunction(() => document.getElementById("status").classList.contains("warn"));
      const shown = await page.evaluate(async () => {
        const { translateText } = await import("/assets/shared.js");
        return {
          status: document.getElementById("status").textContent,
          expected: translateText("logbook.export_failed", { error: translateText("error.not_found") }),
        };
      });
      assert.equal(plain(shown.status), plain(shown.expected), language);
      assert.doesNotMatch(shown.status, /os error/, language);
      assert.deepEqual(errors, []);
    });
  }
});
