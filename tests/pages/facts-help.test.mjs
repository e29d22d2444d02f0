// The Folders & types and Help tabs over the page host.
import assert from "node:assert/strict";
import path from "node:path";
import { test } from "node:test";

import { openTab, withTabs } from "./tabs-fixture.mjs";

test("Folders & types shows the folders of TIDYLOOM_HOME and the seven kinds", async () => {
  await withTabs({}, async ({ page, home }) => {
    await openTab(page, "facts");
    const folders = await page.locator("#tab-facts table.folders tr").evaluateAll(
      (rows) => rows.map((row) => [row.cells[0].textContent, row.cells[1].textContent]));
    assert.deepEqual(folders, [
      ["Downloads", path.join(home, "Downloads")],
      ["Desktop", path.join(home, "Desktop")],
      ["Documents", path.join(home, "Documents")],
      ["Pictures", path.join(home, "Pictures")],
    ]);
    assert.match(await page.locator("#tab-facts .hint").first().textContent(), /desktop environment/);
    const kinds = await page.locator("#tab-facts table.kinds tr").evaluateAll(
      (rows) => rows.map((row) => [row.cells[0].textContent, row.cells[1].textContent]));
    assert.equal(kinds.length, 7);
    assert.deepEqual(kinds[0], ["Images", ".png  .jpg  .jpeg  .gif  .webp  .svg  .heic  .bmp  .tif  .tiff  .ico  .avif"]);
    assert.deepEqual(kinds[6], ["Other", "everything else"]);
    assert.equal(await page.locator("#tab-facts table.kinds em").count(), 1);
  });
});

const HELP = {
  en: { title: "What Tidyloom promises", data: "~/.local/share/com.quenmoor.tidyloom", autostart: "~/.config/autostart" },
  ar: { title: "ما يعد به Tidyloom", data: "~/.local/share/com.quenmoor.tidyloom", autostart: "~/.config/autostart" },
  es: { title: "Lo que Tidyloom te promete", data: "~/.local/share/com.quenmoor.tidyloom", autostart: "~/.config/autostart" },
  fr: { title: "Les promesses de Tidyloom", data: "~/.local/share/com.quenmoor.tidyloom", autostart: "~/.config/autostart" },
};

for (const [language, want] of Object.entries(HELP)) {
  test(`Help in ${language} speaks of Linux and has no rate section`, async () => {
    await withTabs({ language }, async ({ page }) => {
      await page.waitForFunction((code) => document.documentElement.lang === code, language);
      await openTab(page, "help");
      const help = page.locator("#tab-help");
      assert.equal(await help.locator(".section-title").first().textContent(), want.title);
      assert.equal(await help.locator(".promises li").count(), 5);
      assert.equal(await help.locator(".steps li").count(), 5);
      assert.equal(await help.locator("details.faq-entry").count(), 18);
      assert.equal(await help.locator("details.faq-entry[open]").count(), 0);
      assert.equal(await help.locator(".section-title").count(), 7);
      const answers = await help.locator("details.faq-entry .answer").allTextContents();
      const text = (await help.textContent()) + answers.join(" ");
      assert.ok(!text.includes("Windows"), "no Windows wording on Linux");
      assert.ok(text.includes(want.data) && text.includes(want.autostart));
      assert.doesNotMatch(text, /help\.|platform\./, "every key has a text");
      await help.locator('details[data-faq="17"] summary').click();
      assert.equal(await help.locator('details[data-faq="17"]').getAttribute("open"), "");
      assert.equal(await help.locator(".rate").count(), 0);
    });
  });
}
