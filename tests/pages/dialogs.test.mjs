// The Logbook's Export as CSV goes through the page's dialog guard (whose cases
// tests/web-unit/dialog-guard.test.mjs tries): clicked again while its dialog is open, the
// program is asked once more (the desktop brings the open dialog forward), and the page acts
// only on the first click's answer.
import assert from "node:assert/strict";
import { access } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";

import { countHandledReplies, repliesHandled } from "./harness.mjs";
import { entry, openTab, statusText, withTabs, writeLog } from "./tabs-fixture.mjs";

test("Export as CSV clicked again while its dialog is open: the page acts on the first click's answer alone", async () => {
  await withTabs({
    prepare: async ({ dataDir }) => { await writeLog(dataDir, [entry({})]); },
  }, async ({ page, control, home }) => {
    await openTab(page, "activity");
    await control.holdDialogs(true);
    await countHandledReplies(page);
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
    // The page has done with the second click's reply: it wrote nothing of it.
    await repliesHandled(page, "export_logbook", 2);
    await access(target);
    assert.equal(await statusText(page), "Could not export: the dialog broke");
    await control.holdDialogs(false);
  });
});
