// The recipe editor over the page host: every block, the dry run, saving and its mends.
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";

import { buildDir, countHandledReplies, repliesHandled } from "./harness.mjs";
import { looksFaults } from "./looks.mjs";
import { card, invoke, oldFile, ownRecipe, storedRule, withRecipes } from "./recipes-support.mjs";

async function openCard(page, id) {
  const c = card(page, id);
  await c.locator(".card-head").click({ position: { x: 5, y: 5 } });
  await c.locator(".editor").waitFor();
  return c;
}

async function saveAndWait(page, c) {
  const saved = await page.evaluate(async () => (await import("/assets/shared.js")).translateText("recipes.saved"));
  await c.locator('[data-field="save"]').click();
  await page.waitForFunction((text) => document.querySelector("#flash-text").textContent === text, saved);
  await page.locator("#flash-x").click();
}

const withOwn = (rules) => (config) => { config.rules.push(...rules); };
// A sentence without the marks that set its paths apart.
const plain = async (locator) => (await locator.textContent()).replace(/[\u2066-\u2069]/g, "");

test("kinds: an extension without a kind stays until all kinds are chosen; some kinds ticks Documents", async (t) => {
  await withRecipes(t, {}, async ({ page }) => {
    const c = await openCard(page, "pdfs-to-documents");
    assert.equal(await c.locator('[data-field="types"][value="some"]').isChecked(), true);
    assert.equal(await c.locator('[data-field="kind"]:checked').count(), 0);
    await saveAndWait(page, c);
    assert.deepEqual((await storedRule(page, "pdfs-to-documents")).conditions.extensions, ["pdf"]);

    await c.locator('[data-field="types"][value="all"]').check();
    assert.equal(await c.locator('[data-field="kind"]:disabled').count(), 7);
    await saveAndWait(page, c);
    const saved = (await storedRule(page, "pdfs-to-documents")).conditions;
    assert.deepEqual([saved.extensions, saved.categories], [[], []]);

    await c.locator('[data-field="types"][value="some"]').check();
    assert.deepEqual(await c.locator('[data-field="kind"]:checked').evaluateAll((b) => b.map((x) => x.value)), ["Documents"]);
    await c.locator('[data-field="kind"][value="Video"]').check();
    await saveAndWait(page, c);
    assert.deepEqual((await storedRule(page, "pdfs-to-documents")).conditions.categories, ["Documents", "Video"]);
  });
});

test("name patterns show in the simple form when they can, else as written", async (t) => {
  await withRecipes(t, {}, async ({ page }) => {
    const shots = await openCard(page, "sweep-screenshots");
    assert.equal(await shots.locator('[data-field="name-mode"]').inputValue(), "starts");
    assert.equal(await shots.locator('[data-field="name-words"]').inputValue(), "screenshot, screen shot");
    await shots.locator('[data-field="name-mode"]').selectOption("contains");
    await shots.locator('[data-field="name-words"]').fill("capture, , snap ");
    await shots.locator('[data-field="name-words"]').press("Enter");
    assert.match(await shots.locator(".preview-text").textContent(), /whose name contains .*capture.* or .*snap/);
    await saveAndWait(page, shots);
    assert.deepEqual((await storedRule(page, "sweep-screenshots")).conditions.name_patterns, ["*capture*", "*snap*"]);

    const drain = await openCard(page, "drain-incomplete");
    const raw = drain.locator('[data-field="name-raw"]');
    assert.match(await raw.inputValue(), /\*\.crdownload, \*\.part/);
    assert.equal(await drain.locator(".field-name code").textContent(), "*");
  });
});

test("age: the field shows the days used: 0 names no age, 4.7 is 4, a negative or empty age 0", async (t) => {
  await withRecipes(t, { edit: withOwn([ownRecipe("custom-1")]) }, async ({ page }) => {
    const c = await openCard(page, "custom-1");
    const days = c.locator('[data-field="days"]');
    assert.equal(await days.isDisabled(), true);
    await c.locator('[data-field="age"][value="wait"]').check();
    // The unit agrees with the number as it is typed.
    for (const [typed, unit] of [["1", "day"], ["7", "days"], ["0", "days"]]) {
      await days.fill(typed);
      assert.equal(await c.locator(".field-age .unit").textContent(), unit, typed);
    }
    // The field shows the number of days that the preview and the saved recipe use.
    for (const [typed, saved, preview] of [["0", 0, /^Moves files in Downloads to/], ["4.7", 4, /for more than 4 days/],
                                           ["-3", 0, /^Moves files in Downloads to/], ["", 0, /^Moves files in Downloads to/]]) {
      await days.fill(typed);
      await days.press("Enter");
      assert.equal(await days.inputValue(), String(saved), typed);
      assert.equal(await c.locator(".field-age .unit").textContent(), saved === 1 ? "day" : "days", typed);
      assert.match(await plain(c.locator(".preview-text")), preview, typed);
      await saveAndWait(page, c);
      assert.equal((await storedRule(page, "custom-1")).conditions.older_than_days, saved, typed);
      assert.equal(await days.inputValue(), String(saved), `${typed}, after saving`);
    }
    assert.equal((await c.locator(".card-desc").textContent()).replace(/[\u2066-\u2069]/g, ""),
                 "Moves files in Downloads to Documents/Out.");
  });
});

test("folders: chips, places, the folder dialog and the browser's own download folder", async (t) => {
  const setup = async ({ home }) => {
    await mkdir(path.join(home, "Web"), { recursive: true });
    const prefs = path.join(home, ".config/google-chrome/Default/Preferences");
    await mkdir(path.dirname(prefs), { recursive: true });
    await writeFile(prefs, JSON.stringify({ download: { default_directory: path.join(home, "Web") } }));
  };
  await withRecipes(t, { setup, edit: withOwn([ownRecipe("custom-1")]) }, async ({ page, control, home }) => {
    await page.waitForFunction(() => true);
    const c = await openCard(page, "custom-1");
    assert.deepEqual(await c.locator(".chip .chip-text").allTextContents(), ["Downloads"]);
    const hint = c.locator(".browser-hint");
    assert.match(await hint.textContent(), new RegExp(`Chrome.*saves downloads in ${home}/Web, not in your Downloads folder`));
    await hint.locator('[data-field="browser-use"]').click();
    await c.locator(".browser-hint").filter({ hasText: "this recipe watches that folder too" }).waitFor();

    await c.locator('[data-field="watch-place"]').selectOption("{desktop}");
    await control.queueDialog(path.join(home, "Inbox"));
    await c.locator('[data-field="watch-choose"]').click();
    await c.locator(".chip").nth(3).waitFor();
    await control.queueDialog(null);
    await countHandledReplies(page);
    await c.locator('[data-field="watch-choose"]').click();
    await repliesHandled(page, "plugin:dialog|open");
    assert.deepEqual(await c.locator(".chip .chip-text").allTextContents(),
      ["Downloads", "\u2026/home/Web", "Desktop", "\u2026/home/Inbox"]);

    // Without Downloads the hint still tells the truth: the browser's folder is watched, and
    // once it is not, where the browser's downloads go, the path set apart.
    await c.locator('.chip-x').first().click();
    await c.locator(".browser-hint").filter({ hasText: "this recipe watches that folder too" }).waitFor();
    for (let i = 0; i < 3; i += 1) await c.locator('.chip-x').first().click();
    assert.deepEqual(await c.locator(".chip").allTextContents(), ["No folder yet"]);
    assert.equal(await plain(c.locator(".browser-hint")), `Chrome saves downloads in ${home}/Web. `
      + "Add that folder to this recipe if you want those downloads sorted too.");
    assert.equal(await c.locator(".browser-hint code.path").textContent(), `${home}/Web`);
    assert.equal(await c.locator('.browser-hint [data-field="browser-use"]').count(), 0);
    await saveAndWait(page, c);
    assert.deepEqual((await storedRule(page, "custom-1")).watches, []);
    assert.match(await c.locator(".card-name").textContent(), /needs setting up/);
  });
});

test("without a browser folder of its own, the Linux wording says Downloads catches the downloads", async (t) => {
  await withRecipes(t, { edit: withOwn([ownRecipe("custom-1")]) }, async ({ page }) => {
    const c = await openCard(page, "custom-1");
    assert.equal(await c.locator(".browser-hint").textContent(),
      "Your browsers save downloads in your Downloads folder, so watching Downloads catches them.");
  });
});

test("destination: a plain line for {home}/Archive, its sub-folder, and a place chosen in the drop-down", async (t) => {
  const recipe = ownRecipe("custom-1", { action: { kind: "move_to", dest: "{home}/Archive" } });
  await withRecipes(t, { edit: withOwn([recipe]) }, async ({ page, control, home }) => {
    const c = await openCard(page, "custom-1");
    const select = c.locator('[data-field="dest-place"]');
    assert.equal(await plain(select.locator("option:checked")), "Home/Archive");
    assert.equal(await c.locator('[data-field="dest-sub"]').inputValue(), "Archive");
    await select.selectOption("{documents}");
    assert.equal(await c.locator('[data-field="dest-sub"]').inputValue(), "Archive");
    await c.locator('[data-field="per-type"]').check();
    await c.locator('[data-field="group"][value="month"]').check();
    assert.match(await c.locator(".preview-text").textContent(),
      /to Documents\/Archive, one folder per kind and month \(\d{4}-\d{2} now\)\.$/);
    await saveAndWait(page, c);
    assert.equal((await storedRule(page, "custom-1")).action.dest, "{documents}/Archive/{category}/{year}-{month}");

    await control.queueDialog(path.join(home, "Elsewhere"));
    await c.locator('[data-field="dest-choose"]').click();
    await c.locator('[data-field="dest-sub"]').waitFor({ state: "detached" });
    await saveAndWait(page, c);
    assert.equal((await storedRule(page, "custom-1")).action.dest, `${home}/Elsewhere/{category}/{year}-{month}`);
  });
});

test("PDF words: the shipped words and the amount hint show while ticked, and stay when unticked", async (t) => {
  await withRecipes(t, {}, async ({ page }) => {
    const c = await openCard(page, "collect-money");
    const box = c.locator('[data-field="pdf"]');
    if (await box.isChecked()) await box.uncheck();
    assert.equal(await c.locator('[data-field="pdf-words"]').count(), 0);
    await box.check();
    assert.match(await c.locator('[data-field="pdf-words"]').inputValue(), /invoice/);
    assert.equal(await c.locator(".amount").count(), 1);
    await box.uncheck();
    assert.equal(await c.locator(".amount").count(), 0);
    await saveAndWait(page, c);
    const saved = (await storedRule(page, "collect-money")).conditions;
    assert.equal("pdf_text" in saved, false);
    assert.ok(saved.pdf_words.includes("invoice"));
  });
});

test("the description sentence in English and in Arabic", async (t) => {
  await withRecipes(t, {}, async ({ page }) => {
    const desc = card(page, "sweep-screenshots").locator(".card-desc");
    assert.equal((await desc.textContent()).replace(/[\u2066-\u2069]/g, ""),
      'Moves images whose name starts with "screenshot" or "screen\u00a0shot" in Desktop to Pictures/Screenshots.');
    await invoke(page, "set_language", { language: "ar" });
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dir === "rtl" && document.querySelector(".card .card-desc"));
    await page.waitForFunction(() => /الصور/.test(document.querySelector('.card[data-id="sweep-screenshots"] .card-desc').textContent));
    const arabic = (await card(page, "sweep-screenshots").locator(".card-desc").textContent()).replace(/[\u2066-\u2069]/g, "");
    assert.match(arabic, /^تنقل الصور التي يبدأ اسمها بـ .*screenshot.* في سطح المكتب إلى/);
  });
});

test("in Arabic, paths and patterns keep their own order in the fields and the drop-down", async (t) => {
  const setup = async ({ home }) => {
    await mkdir(path.join(home, "Web"), { recursive: true });
    const prefs = path.join(home, ".config/google-chrome/Default/Preferences");
    await mkdir(path.dirname(prefs), { recursive: true });
    await writeFile(prefs, JSON.stringify({ download: { default_directory: path.join(home, "Web") } }));
  };
  const recipes = [
    ownRecipe("custom-1", { watches: ["{desktop}"], action: { kind: "move_to", dest: "{pictures}/Photos {year}" } }),
    ownRecipe("custom-2", { action: { kind: "move_to", dest: "/srv/shared/office scans/Incoming" } }),
  ];
  await withRecipes(t, { setup, edit: withOwn(recipes) }, async ({ page, home }) => {
    await invoke(page, "set_language", { language: "ar" });
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dir === "rtl" && document.querySelector(".card .card-desc"));
    const ltr = (locator) => locator.evaluate((node) => node.matches(":dir(ltr)"));
    const photos = await openCard(page, "custom-1");
    const sub = photos.locator('[data-field="dest-sub"]');
    assert.equal(await sub.inputValue(), "Photos {year}");
    assert.equal(await ltr(sub), true, "the sub-folder field reads left to right");
    await sub.fill("صور {year}");
    assert.equal(await ltr(sub), false, "an Arabic sub-folder reads right to left");
    // An empty field keeps the page's direction, so its Arabic example reads right to left.
    const words = photos.locator('[data-field="name-words"]');
    assert.equal(await words.inputValue(), "");
    assert.equal(await ltr(words), false, "an empty field follows the page");
    await words.fill("invoice");
    assert.equal(await ltr(words), true);
    await words.fill("");
    assert.equal(await ltr(words), false);
    const where = photos.locator(".browser-hint code.path");
    assert.equal(await where.textContent(), `${home}/Web`);
    assert.equal(await ltr(where), true, "the browser's folder starts with its /");
    // A plain path among the places is set apart, so its "/" stays at its start.
    const scans = await openCard(page, "custom-2");
    assert.equal(await scans.locator('[data-field="dest-place"] option:checked').textContent(),
      "\u2068/srv/shared/office scans/Incoming\u2069");
  });
});

test("a built-in recipe not yet switched on shows and saves its folders as switching it on makes them", async (t) => {
  // One already switched on in English keeps the folders it has.
  const edit = (config) => { config.rules.find((r) => r.id === "collect-money").folder_lang = "en"; };
  await withRecipes(t, { edit }, async ({ page }) => {
    await invoke(page, "set_language", { language: "es" });
    await page.reload();
    await page.waitForFunction(() => document.documentElement.lang === "es" && document.querySelector(".card .card-desc"));
    const c = await openCard(page, "clean-downloads");
    assert.equal(await c.locator('[data-field="dest-sub"]').inputValue(), "Ordenados");
    assert.match(await plain(c.locator(".preview-text")), / a Descargas\/Ordenados, una carpeta por tipo\.$/);
    assert.equal(await plain(c.locator(".preview-text")), await plain(c.locator(".card-desc")));
    await c.locator('[data-field="age"][value="any"]').check();
    await saveAndWait(page, c);
    let stored = await storedRule(page, "clean-downloads");
    assert.deepEqual([stored.action.dest, stored.folder_lang], ["{watch}/Ordenados/{category}", undefined]);
    await invoke(page, "set_rule_enabled", { id: "clean-downloads", enabled: true });
    stored = await storedRule(page, "clean-downloads");
    assert.deepEqual([stored.action.dest, stored.folder_lang], ["{watch}/Ordenados/{category}", "es"]);

    const money = await openCard(page, "collect-money");
    assert.equal(await money.locator('[data-field="dest-sub"]').inputValue(), "Money");
    assert.match(await plain(money.locator(".preview-text")), / a Documentos\/Money, una carpeta por mes/);
  });
});

test("a dry run of 25 files lists 20 and one line for the rest, and moves nothing", async (t) => {
  const setup = async ({ home }) => {
    for (let i = 1; i <= 25; i += 1) await oldFile(home, `Inbox/file ${String(i).padStart(2, "0")}.txt`, 1);
  };
  const recipe = ownRecipe("custom-1", { watches: [] });
  await withRecipes(t, { setup, edit: (config, { home }) => config.rules.push({ ...recipe, watches: [path.join(home, "Inbox")] }) },
    async ({ page, home }) => {
      const c = await openCard(page, "custom-1");
      await c.locator('[data-field="dry-run"]').click();
      const area = c.locator(".dryrun");
      await area.waitFor();
      assert.equal(await area.locator(".dryrun-title").textContent(), "This recipe would handle 25 files now:");
      const lines = await area.locator("li").allTextContents();
      assert.equal(lines.length, 21);
      assert.match(lines[0].replace(/[\u2066-\u2069]/g, ""), /^file \d\d\.txt would go to \u2026\/Documents\/Out$/);
      assert.equal(lines[20], "and 5 more files");
      assert.match(await area.locator("li").first().getAttribute("title"), new RegExp(`${home}/Inbox/file \\d\\d\\.txt`));
      assert.equal(await area.locator(".hint").textContent(), "This was only a dry run: no file was moved.");
      const shown = await area.evaluate((a) => {
        const box = a.getBoundingClientRect();
        return box.bottom <= document.documentElement.clientHeight + 1
          && box.top >= document.querySelector("#tab-recipes .list-head").getBoundingClientRect().bottom - 1;
      });
      assert.equal(shown, true, "the result is scrolled into view");
      const { readdir } = await import("node:fs/promises");
      assert.equal((await readdir(path.join(home, "Inbox"))).length, 25);
      // Any change hides the result again.
      await c.locator('[data-field="types"][value="some"]').check();
      assert.equal(await c.locator(".dryrun").isHidden(), true);
    });
});

test("an incomplete form's dry run is refused in a bad flash", async (t) => {
  await withRecipes(t, {}, async ({ page }) => {
    const c = await openCard(page, "sort-my-folder");
    await c.locator('[data-field="dry-run"]').click();
    await page.waitForFunction(() => document.querySelector("#flash.bad:not([hidden])"));
    assert.equal(await page.locator("#flash-text").textContent(),
      "Pick a folder to sort and a folder to sort it into first.");
  });
});

test("the editor shows a destination as it saves it; one its parts cannot say shows whole and saves as it was", async (t) => {
  // id, stored, then what the editor shows (sub-folder, null for none; [per type, fixed];
  // [grouping, fixed]; preview) and saves. A folder the destination already makes shows as
  // chosen and cannot be chosen again.
  const cases = [
    ["custom-1", "{documents}/{year}/Invoices", "{year}/Invoices", [false, false], ["year", true],
     /to Documents\/\{year\}\/Invoices\.$/, "{documents}/{year}/Invoices"],
    ["custom-2", "{pictures}/{year}/{month}", "{year}/{month}", [false, false], ["month", true],
     /to Pictures\/\{year\}\/\{month\}\.$/, "{pictures}/{year}/{month}"],
    ["custom-3", "{documents}/{month}-{year}", "{month}-{year}", [false, false], ["month", true],
     /to Documents\/\{month\}-\{year\}\.$/, "{documents}/{month}-{year}"],
    ["custom-4", "{documents}/Photos {year}", "Photos {year}", [false, false], ["year", true],
     /to Documents\/Photos \{year\}\.$/, "{documents}/Photos {year}"],
    ["custom-5", "{documents}/Scans/{category}", "Scans", [true, false], ["none", false],
     /to Documents\/Scans, one folder per kind of file/, "{documents}/Scans/{category}"],
    ["custom-6", "{documents}/Money/{year}-{month}/{category}", "Money/{year}-{month}/{category}", [true, true],
     ["month", true], /to Documents\/Money\/\{year\}-\{month\}\/\{category\}\.$/,
     "{documents}/Money/{year}-{month}/{category}"],
    ["custom-7", "{documents}/Money/{category}/{year}-{month}", "Money", [true, false], ["month", false],
     /to Documents\/Money, one folder per kind and month/, "{documents}/Money/{category}/{year}-{month}"],
    ["custom-8", "/srv/shared/{category}/Money", null, [true, true], ["none", false],
     /to \/srv\/shared\/\{category\}\/Money\.$/, "/srv/shared/{category}/Money"],
  ];
  const rules = cases.map(([id, dest]) => ownRecipe(id, { action: { kind: "move_to", dest } }));
  await withRecipes(t, { edit: withOwn(rules) }, async ({ page }) => {
    for (const [id, dest, sub, perType, group, preview, saved] of cases) {
      const c = await openCard(page, id);
      const subField = c.locator('[data-field="dest-sub"]');
      if (sub === null) assert.equal(await subField.count(), 0, dest);
      else assert.equal(await subField.inputValue(), sub, dest);
      const box = c.locator('[data-field="per-type"]');
      assert.deepEqual([await box.isChecked(), await box.isDisabled()], perType, dest);
      const chosen = c.locator('[data-field="group"]:checked');
      assert.deepEqual([await chosen.getAttribute("value"), await chosen.isDisabled()], group, dest);
      assert.equal(await c.locator(".dest-held").isVisible(), perType[1] || group[1], dest);
      assert.match(await plain(c.locator(".preview-text")), preview, dest);
      await c.locator('[data-field="age"][value="wait"]').check();
      await saveAndWait(page, c);
      const stored = await storedRule(page, id);
      assert.equal(stored.action.dest, saved, dest);
      assert.equal(stored.conditions.older_than_days, 3);
      assert.match(await plain(c.locator(".card-desc")), preview, `${dest}, on the card`);
      await c.locator('[data-field="cancel"]').click();
      await c.locator(".editor").waitFor({ state: "detached" });
    }
    // A plain path is shown whole in the drop-down too.
    const absolute = await openCard(page, "custom-8");
    assert.equal(await plain(absolute.locator('[data-field="dest-place"] option:checked')), "/srv/shared/{category}/Money");
    await absolute.locator('[data-field="cancel"]').click();

    // A change to what the editor shows saves that, and nothing of the template it replaced.
    const c = await openCard(page, "custom-4");
    await c.locator('[data-field="dest-sub"]').fill("Photos");
    await c.locator('[data-field="dest-sub"]').press("Enter");
    assert.equal(await c.locator('[data-field="group"][value="year"]').isDisabled(), false);
    await c.locator('[data-field="group"][value="year"]').check();
    await saveAndWait(page, c);
    assert.equal((await storedRule(page, "custom-4")).action.dest, "{documents}/Photos/{year}");

    // A kind folder typed into the sub-folder of a destination that already has one per kind
    // fixes the box as it stands, and is not added twice.
    const scans = await openCard(page, "custom-5");
    await scans.locator('[data-field="dest-sub"]').fill("Scans/{category}/{year}");
    await scans.locator('[data-field="dest-sub"]').press("Enter");
    assert.equal(await scans.locator('[data-field="per-type"]').isDisabled(), true);
    assert.equal(await scans.locator('[data-field="group"][value="year"]').isChecked(), true);
    await saveAndWait(page, scans);
    assert.equal((await storedRule(page, "custom-5")).action.dest, "{documents}/Scans/{category}/{year}");
  });
});

// A press as a hand makes it: the button goes down, frames are drawn, and it comes up where
// it went down. Says whether the press reached the element as a click.
async function pressByHand(page, locator) {
  await locator.scrollIntoViewIfNeeded();
  const box = await locator.boundingBox();
  const clicked = await locator.evaluateHandle((element) => {
    const seen = { clicked: false };
    element.addEventListener("click", () => { seen.clicked = true; }, { once: true });
    return seen;
  });
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  await page.mouse.up();
  return clicked.evaluate((seen) => seen.clicked);
}

test("the first press on Save or Dry run right after typing in a field is not lost", async (t) => {
  const setup = ({ home }) => oldFile(home, "Downloads/receipt 7.txt", 1);
  await withRecipes(t, { setup, edit: withOwn([ownRecipe("custom-1")]) }, async ({ page }) => {
    const c = await openCard(page, "custom-1");
    await c.locator('[data-field="name-words"]').fill("receipt");
    assert.equal(await pressByHand(page, c.locator('[data-field="dry-run"]')), true, "the press reached Dry run");
    await c.locator(".dryrun .dryrun-title").waitFor();
    assert.equal(await c.locator(".dryrun-title").textContent(), "This recipe would handle 1 file now:");

    // Ending the field's edit hides the dry run's lines above Save once the press is over, so
    // Save stays under the pointer.
    await c.locator('[data-field="exclude-words"]').fill("draft");
    assert.equal(await pressByHand(page, c.locator('[data-field="save"]')), true, "the press reached Save");
    await page.waitForFunction(() => document.querySelector("#flash-text").textContent === "Recipe saved.");
    const saved = (await storedRule(page, "custom-1")).conditions;
    assert.deepEqual([saved.name_patterns, saved.exclude_patterns], [["*receipt*"], ["*draft*"]]);
  });
});

test("an exclusion of every file keeps its lone star through the editor", async (t) => {
  const recipe = ownRecipe("custom-1", { conditions: { exclude_patterns: ["*"] } });
  await withRecipes(t, { edit: withOwn([recipe]) }, async ({ page }) => {
    const c = await openCard(page, "custom-1");
    assert.equal(await c.locator('[data-field="exclude-raw"]').inputValue(), "*");
    await c.locator('[data-field="age"][value="wait"]').check();
    await saveAndWait(page, c);
    assert.deepEqual((await storedRule(page, "custom-1")).conditions.exclude_patterns, ["*"]);
  });
});

test("cancel drops the edits and closes the card; expand all shows a card closed with edits as it was", async (t) => {
  await withRecipes(t, { edit: withOwn([ownRecipe("custom-1")]) }, async ({ page }) => {
    let c = await openCard(page, "custom-1");
    await c.locator('[data-field="age"][value="wait"]').check();
    await c.locator(".card-head").click({ position: { x: 5, y: 5 } });
    await c.locator(".editor").waitFor({ state: "detached" });
    await page.locator("#expand-all").click();
    await c.locator(".editor").waitFor();
    assert.equal(await c.locator('[data-field="age"][value="wait"]').isChecked(), true);
    await c.locator('[data-field="cancel"]').click();
    await c.locator(".editor").waitFor({ state: "detached" });
    c = await openCard(page, "custom-1");
    assert.equal(await c.locator('[data-field="age"][value="any"]').isChecked(), true);
  });
});

test("a control used from the keyboard keeps the focus when the editor draws itself again", async (t) => {
  const recipe = ownRecipe("custom-1", { watches: ["{downloads}", "{desktop}", "{pictures}"] });
  await withRecipes(t, { edit: withOwn([recipe]) }, async ({ page }) => {
    const c = await openCard(page, "custom-1");
    const focused = () => page.evaluate(() => {
      const active = document.activeElement;
      return [active.dataset.field ?? active.tagName, active.value ?? "", active.dataset.index ?? ""];
    });
    // The control, the key that uses it, and where the focus is then.
    const cases = [
      ['[data-field="mode"][value="manual"]', "Space", ["mode", "manual", ""]],
      ['[data-field="types"][value="some"]', "Space", ["types", "some", ""]],
      ['[data-field="kind"][value="Images"]', "Space", ["kind", "Images", ""]],
      ['[data-field="age"][value="wait"]', "Space", ["age", "wait", ""]],
      ['[data-field="pdf"]', "Space", ["pdf", "pdf", ""]],
      ['[data-field="per-type"]', "Space", ["per-type", "per-type", ""]],
      ['[data-field="group"][value="none"]', "ArrowRight", ["group", "year", ""]],
      // A folder's ×: the next folder's takes the focus, then the last one's, then the drop-down.
      ['[data-field="unwatch"][data-index="1"]', "Enter", ["unwatch", "", "1"]],
      ['[data-field="unwatch"][data-index="1"]', "Enter", ["unwatch", "", "0"]],
      ['[data-field="unwatch"][data-index="0"]', "Enter", ["watch-place", "", ""]],
    ];
    for (const [selector, key, expected] of cases) {
      await c.locator(selector).focus();
      await page.keyboard.press(key);
      assert.deepEqual(await focused(), expected, `${selector} ${key}`);
    }
    assert.deepEqual(await c.locator(".chip").allTextContents(), ["No folder yet"]);
    const form = await storedRule(page, "custom-1");
    assert.deepEqual(form.watches, ["{downloads}", "{desktop}", "{pictures}"], "nothing saved");
  });
});

test("an open card that is not set up says what it still lacks, as the form stands", async (t) => {
  await withRecipes(t, {}, async ({ page }) => {
    await page.click("#add-rule");
    const c = card(page, "custom-1");
    await c.locator(".editor").waitFor();
    const preview = c.locator(".preview");
    assert.equal(await c.locator(".card-desc").count(), 0, "the head says nothing");
    assert.equal(await preview.innerText(), "Still missing: a folder to watch and a destination folder.");
    await c.locator('[data-field="watch-place"]').selectOption("{downloads}");
    await c.locator(".chip-text").first().waitFor();
    assert.equal(await plain(c.locator(".preview-text")), "Still missing: a destination folder.");
    await c.locator('[data-field="dest-place"]').selectOption("{documents}");
    assert.match(await plain(c.locator(".preview-text")), /^Moves files in Downloads to Documents\.$/);
    assert.equal(await preview.locator("b").isVisible(), true);
    // Closed, the card says how to begin.
    await c.locator('[data-field="cancel"]').click();
    await c.locator(".editor").waitFor({ state: "detached" });
    assert.equal(await c.locator(".card-desc").textContent(), "Not set up yet. Open it to choose its folders and what it does.");
  });
});

// A destination shown whole with the focus kept on a kind box, a built-in recipe's folders, and
// a new card that says what it lacks: English and Arabic, light and dark.
for (const language of ["en", "ar"]) {
  for (const colorScheme of ["light", "dark"]) {
    test(`screenshots of the editor's destination, focus and what a card lacks, ${language} ${colorScheme}`, async (t) => {
      const dest = "{documents}/Money/{year}-{month}/{category}";
      const recipe = ownRecipe("custom-1", { name: "Bills", action: { kind: "move_to", dest } });
      await withRecipes(t, { colorScheme, viewport: { width: 900, height: 900 }, edit: withOwn([recipe]) },
                        async ({ page, errors }) => {
        if (language !== "en") {
          await invoke(page, "set_language", { language });
          await page.reload();
          await page.waitForFunction((code) => document.documentElement.lang === code, language);
          await page.locator("#tab-recipes .card").first().waitFor();
        }
        const shot = (locator, name) => locator.screenshot({
          path: path.join(buildDir, "screenshots", `editor-${name}-${language}-${colorScheme}.png`) });
        const words = await page.evaluate(async () => {
          const { translateText } = await import("/assets/shared.js");
          return { archives: translateText("folder.category.archives"), sorted: translateText("folder.sorted"),
                   lacks: translateText("describe.missing.both") };
        });

        const own = await openCard(page, "custom-1");
        assert.equal(await own.locator('[data-field="dest-sub"]').inputValue(), "Money/{year}-{month}/{category}");
        await own.locator('[data-field="types"][value="some"]').focus();
        await page.keyboard.press("Space");
        await own.locator('[data-field="kind"][value="Images"]').focus();
        await page.keyboard.press("Space");
        assert.equal(await page.evaluate(() => document.activeElement.value), "Images");
        await shot(own.locator(".editor-files"), "focus");
        await shot(own.locator(".editor-dest"), "whole-destination");
        assert.match(await own.locator(".editor-dest").textContent(), new RegExp(words.archives));
        await own.locator('[data-field="cancel"]').click();

        const clean = await openCard(page, "clean-downloads");
        assert.equal(await clean.locator('[data-field="dest-sub"]').inputValue(), words.sorted);
        await shot(clean.locator(".editor-dest"), "built-in-destination");
        await clean.locator('[data-field="cancel"]').click();

        await page.click("#add-rule");
        const added = card(page, "custom-2");
        await added.locator(".editor").waitFor();
        assert.equal(await added.locator(".preview-text").textContent(), words.lacks);
        await page.locator("#flash-x").click();
        await shot(added.locator(".card-head"), "new-card-head");
        await shot(added.locator(".preview"), "new-card-lacks");
        assert.deepEqual(errors.filter((e) => !/\/assets\/tabs\.css/.test(e)), []);
      });
    });
  }
}

// Pictures of destinations that make folders of their own, at 100 % and 150 %: the options
// they hold show as set and fixed, and the whole path shows on the card and in the editor.
for (const language of ["en", "ar"]) {
  test(`screenshots of destinations that make folders of their own, ${language}`, async (t) => {
    const recipes = [
      ownRecipe("custom-1", { name: "Bills", action: { kind: "move_to", dest: "{documents}/Money/{year}-{month}/{category}" } }),
      ownRecipe("custom-2", { name: "Shared", action: { kind: "move_to", dest: "/srv/shared/{category}/Money" } }),
    ];
    await withRecipes(t, { viewport: { width: 800, height: 600 }, edit: withOwn(recipes) }, async ({ page, errors }) => {
      if (language !== "en") {
        await invoke(page, "set_language", { language });
        await page.reload();
        await page.waitForFunction((code) => document.documentElement.lang === code, language);
        await page.locator("#tab-recipes .card").first().waitFor();
      }
      await openCard(page, "custom-1");
      await openCard(page, "custom-2");
      const documents = await page.evaluate(async () => (await import("/assets/shared.js")).translateText("place.documents"));
      const wholes = { "custom-1": `${documents}/Money/{year}-{month}/{category}`, "custom-2": "/srv/shared/{category}/Money" };
      for (const zoom of [100, 150]) {
        await page.evaluate(async (z) => (await import("/assets/shared.js")).applyZoom(z), zoom);
        for (const [id, whole] of Object.entries(wholes)) {
          const c = card(page, id);
          const what = `${id}, ${language} at ${zoom} %`;
          assert.deepEqual(await c.locator('[data-field="per-type"]').evaluate((b) => [b.checked, b.disabled]), [true, true], what);
          assert.equal(await c.locator(".dest-held").isVisible(), true, what);
          assert.equal(await plain(c.locator('[data-field="dest-place"] option:checked')), whole, what);
          assert.ok((await plain(c.locator(".preview-text"))).includes(whole), what);
          assert.deepEqual(await looksFaults(page, {
            inside: [[`.card[data-id="${id}"] .editor-dest :is(select, input, button, label, p)`, `.card[data-id="${id}"]`]],
            legible: [`.card[data-id="${id}"] .dest-held`, `.card[data-id="${id}"] .preview`],
          }), [], what);
          // The window as the user sees it: the destination's part at the top, below what sticks.
          await c.locator(".editor-dest").evaluate((block) => block.scrollIntoView({ block: "start" }));
          await page.screenshot({ path: path.join(buildDir, "screenshots", `editor-held-folders-${id}-${language}-${zoom}.png`) });
        }
      }
      assert.deepEqual(errors.filter((e) => !/\/assets\/tabs\.css/.test(e)), []);
    });
  });
}
