// A control clicked again while its dialog is open: the program is asked once more (the
// desktop brings the open dialog forward), and the page acts only on the first click's
// answer.
import assert from "node:assert/strict";
import { access } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";

import { entry, openTab, statusText, withTabs, writeLog } from "./tabs-fixture.mjs";

async function waitForFile(file) {
  for (;;) {
    try {
      await access(file);
      return;
    } catch {
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
  }
}

test("Export as CSV clicked again while its dialog is open: the page acts on the first click's answer alone", async () => {
  await withTabs({
    prepare: async ({ dataDir }) => { await writeLog(dataDir, [entry({})]); },
  }, async ({ page, control, home }) => {
    await openTab(page, "activity");
    await control.holdDialogs(true);
    await page.click("#log-export");
    await control.waitFor((s) => s.dialogsOpen === 1, { what: "the export dialog" });
    await page.click("#log-export");
    await control.waitFor((s) => s.dialogs.length === 2, { what: "the second ask" });

    // The first click's dialog fails; the second ask is answered with a file, which the
    // program writes; the page shows only the first click's outcome.
    await control.queueDialog({ error: "the dialog broke" });
    await page.waitForFunction(() => document.getElementById("status").textContent !== "");
    assert.equal(await statusText(page), "Could not export: the dialog broke");
    const target = path.join(home, "second.csv");
    await control.queueDialog(target);
    await control.waitFor((s) => s.dialogsOpen === 0, { what: "the second answer" });
    await waitForFile(target);
    await page.waitForTimeout(300);
    assert.equal(await statusText(page), "Could not export: the dialog broke");
    await control.holdDialogs(false);
  });
});
