// The Logbook tab over the page host with real files.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { readFile, symlink } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";

import { countHandledReplies, repliesHandled, screenshot } from "./harness.mjs";
import { DAY, entry, nowSeconds, openTab, statusText, touch, withTabs, writeLog } from "./tabs-fixture.mjs";

const count = (page) => page.locator("#log-count").textContent();
// The list draws its first screenful at once and the rest over the next frames.
const settled = (page) => page.locator("#log-body:not([aria-busy])").waitFor();
async function rowCount(page) {
  await settled(page);
  return page.locator("#log-body tr.entry").count();
}

test("450 entries draw 300 rows under run heads; filters narrow them and the count line follows", async () => {
  await withTabs({
    prepare: async ({ home, dataDir }) => {
      const now = nowSeconds();
      const log = [];
      for (let i = 0; i < 450; i += 1) {
        const staged = i % 50 === 0;
        const to = staged ? path.join(dataDir, "staging", "2026-01-01", `file-${i}.pdf`)
          : path.join(home, i === 5 ? "Archive Box" : "Documents", `file-${i}.pdf`);
        if (staged) await touch(to);
        log.push(entry({
          ts: now - (450 - i) * 60, run: `run-${Math.floor(i / 10)}`,
          rule: i % 2 ? "Keep Downloads clean" : "Collect invoices and receipts",
          from: path.join(home, "Downloads", `file-${i}.pdf`), to,
          kind: staged ? "staged" : "moved", undone: i === 449,
        }));
      }
      await writeLog(dataDir, log);
    },
  }, async ({ page }) => {
    await openTab(page, "activity");
    assert.equal(await rowCount(page), 300);
    assert.equal(await count(page), "Showing the newest 300 of 450. Search or filter to find older ones.");
    // Runs of the same recipe with other run ids get heads of their own; the newest run is cut to 10.
    const heads = await page.locator("#log-body tr.run-head").allTextContents();
    assert.equal(heads.length, 30);
    assert.match(heads[0], /^"Keep Downloads clean" · 10 files · /);
    assert.equal(await page.locator("#log-clear").isHidden(), true);

    // A keystroke draws only what changed: a row that stays shown is the same element.
    await page.evaluate(() => { document.querySelector("#log-body tr.entry").dataset.mark = "kept"; });
    for (const typed of ["file-4", "file-44", "file-449", "file-44", ""]) {
      await page.fill("#log-q", typed);
      assert.equal(await page.locator('#log-body tr.entry[data-mark="kept"]').count(), 1, typed);
    }
    assert.equal(await rowCount(page), 300);
    assert.equal(await page.locator("#log-body tr.entry").first().getAttribute("data-mark"), "kept");
    assert.match(await page.locator("#log-body tr.entry .log-name").nth(1).textContent(), /file-448/);

    // The query matches folders as well as names, case-insensitively; not the recipe name.
    await page.fill("#log-q", "ARCHIVE box");
    assert.equal(await rowCount(page), 1);
    assert.equal(await count(page), "1 of 450 actions matches.");
    assert.equal(await page.locator("#log-clear").isVisible(), true);
    await page.fill("#log-q", "invoices");
    assert.equal(await page.locator("#log-body p.empty").textContent(), "No action matches these filters.");
    assert.equal(await page.locator("#log-export").isDisabled(), true);
    await page.fill("#log-q", "   ");
    assert.equal(await rowCount(page), 300);

    await page.selectOption("#log-rule", "Collect invoices and receipts");
    assert.equal(await count(page), "225 of 450 actions match.");
    await page.selectOption("#log-state", "staging");
    assert.equal(await rowCount(page), 9);
    await page.click("#log-clear");
    assert.equal(await page.inputValue("#log-rule"), "");
    assert.equal(await page.inputValue("#log-state"), "all");
    assert.equal(await rowCount(page), 300);

    // The week line counts the whole log and filters by state; its staging count is what the
    // Staging tab lists, read beside the log.
    await page.waitForFunction(() => !document.getElementById("week").textContent.includes("\u2026"));
    const week = await page.locator("#week").textContent();
    assert.equal(week, "Moved this week: 440. Put back: 1. In Staging: 9.");
    await page.locator("#week .week-n").nth(1).click();
    assert.equal(await page.inputValue("#log-state"), "put_back");
    assert.notEqual(await page.inputValue("#log-since"), "");
    assert.equal(await rowCount(page), 1);
    assert.equal(await page.locator("#log-body .redo").count(), 1);
  });
});

test("hostile names are shown as text and keep the layout", async () => {
  const evil = `<img src=x onerror="window.__pwned=1">\u202Egnp.exe`;
  const long = `${"a-very-long-file-name-".repeat(20)}.txt`;
  await withTabs({
    viewport: { width: 800, height: 600 },
    prepare: async ({ home, dataDir }) => {
      await writeLog(dataDir, [
        entry({ from: path.join(home, "Desktop", evil), to: path.join(home, "Documents", evil), why: "<b>x</b>" }),
        entry({ from: path.join(home, "Downloads", long), to: path.join(home, "Documents", "deep", "er", long) }),
      ]);
    },
  }, async ({ page, errors }) => {
    await openTab(page, "activity");
    const names = await page.locator("#log-body .log-name").allTextContents();
    assert.deepEqual(names, [long, `<img src=x onerror="window.__pwned=1">\u2039U+202E\u203agnp.exe`]);
    assert.equal(await page.locator("#tab-activity img, #tab-activity b").count(), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.match(await page.locator("#log-body .why").textContent(), /<b>x<\/b>/);
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
    assert.ok(overflow <= 0, `the page is ${overflow}px too wide`);
    assert.deepEqual(errors, []);
    assert.equal(await page.evaluate(() => window.__tidyloomError), undefined);
  });
});

test("undo and redo move the file back and forth and pin it", async () => {
  await withTabs({
    prepare: async ({ home, dataDir }) => {
      const to = path.join(home, "Documents", "PDFs", "report.pdf");
      await touch(to, "report");
      await writeLog(dataDir, [entry({ id: "u1", from: path.join(home, "Downloads", "report.pdf"), to })]);
    },
  }, async ({ page, home, control }) => {
    const from = path.join(home, "Downloads", "report.pdf");
    const to = path.join(home, "Documents", "PDFs", "report.pdf");
    await openTab(page, "activity");
    await page.click("#log-body button.undo");
    await page.locator("#log-body button.redo").waitFor();
    assert.equal(existsSync(from), true);
    assert.equal(existsSync(to), false);
    assert.match(await statusText(page), /^Put back in \u2068.*report\.pdf\u2069\.$/);
    // The row changes with the reply; the pinned list once the logbook is read again.
    await page.locator("#pinned li").first().waitFor();
    assert.equal(await page.locator("#pinned li").count(), 1);
    assert.match(await page.locator("#log-body tr.entry").textContent(), /put back/);
    assert.equal(await page.locator("#log-body button.reveal").getAttribute("title"), from);
    await page.click("#log-body button.reveal");
    await control.waitFor((s) => s.revealed.length === 1, { what: "the file shown in its folder" });
    assert.match(await statusText(page), /^Shown in its folder: /);

    await page.click("#log-body button.redo");
    await page.locator("#log-body button.undo").waitFor();
    assert.equal(existsSync(from), false);
    assert.equal(existsSync(to), true);
    assert.match(await statusText(page), /^Filed again in \u2068.*report\.pdf\u2069\.$/);
    await page.waitForFunction(() => !document.getElementById("pinned"));
    assert.equal(await page.locator("#pinned").count(), 0);

    // A failed undo says why in the status line.
    await touch(from, "someone else");
    await page.click("#log-body button.undo");
    await page.waitForFunction(() => document.getElementById("status").classList.contains("warn"));
    assert.match(await statusText(page), /^Could not undo: /);
    assert.equal(await readFile(to, "utf8"), "report");
  });
});

test("the until date ends at the next local midnight across a clock change", async () => {
  // 2026-10-25 is 25 hours long in Paris.
  const at = (text) => Date.parse(text) / 1000;
  await withTabs({
    timezoneId: "Europe/Paris",
    prepare: async ({ dataDir }) => {
      await writeLog(dataDir, [
        entry({ id: "d24", ts: at("2026-10-24T12:00:00+02:00"), from: "/x/one.txt" }),
        entry({ id: "d25", ts: at("2026-10-25T23:30:00+01:00"), from: "/x/two.txt" }),
        entry({ id: "d26", ts: at("2026-10-26T00:10:00+01:00"), from: "/x/three.txt" }),
      ]);
    },
  }, async ({ page }) => {
    await openTab(page, "activity");
    await page.fill("#log-until", "2026-10-25");
    assert.deepEqual(await page.locator("#log-body .log-name").allTextContents(), ["two.txt", "one.txt"]);
    await page.fill("#log-since", "2026-10-25");
    assert.deepEqual(await page.locator("#log-body .log-name").allTextContents(), ["two.txt"]);
    await page.fill("#log-until", "");
    assert.deepEqual(await page.locator("#log-body .log-name").allTextContents(), ["three.txt", "two.txt"]);
  });
});

test("the CSV export writes the BOM, the English header, guarded cells and French labels", async () => {
  await withTabs({
    language: "fr",
    prepare: async ({ dataDir }) => {
      await writeLog(dataDir, [
        entry({ ts: Date.parse("2026-03-05T08:09:10Z") / 1000, from: "/h/In, box/=calc.csv", to: '/h/Out/say "hi".csv' }),
        entry({ ts: Date.parse("2026-03-05T08:09:11Z") / 1000, from: "/h/a.txt", to: "/h/b.txt", undone: true,
                rule: "Mine" }),
      ]);
    },
    timezoneId: "UTC",
  }, async ({ page, control, home }) => {
    await openTab(page, "activity");
    const target = path.join(home, "export.csv");
    await control.queueDialog(target);
    await page.click("#log-export");
    await page.waitForFunction(() => document.getElementById("status").textContent !== "");
    assert.equal(await statusText(page), `2 actions exportées vers \u2068${target}\u2069.`);
    const bytes = await readFile(target);
    assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
    const recipe = await page.evaluate(
      async () => (await import("/assets/shared.js")).recipeDisplayName("Keep Downloads clean"));
    assert.notEqual(recipe, "Keep Downloads clean");
    assert.equal(bytes.subarray(3).toString("utf8"),
      "date,time,file,from,to,recipe,state\r\n" +
      "2026-03-05,08:09:11,a.txt,/h/a.txt,/h/b.txt,Mine,Remis en place\r\n" +
      `2026-03-05,08:09:10,'=calc.csv,"/h/In, box/=calc.csv","/h/Out/say ""hi"".csv",${recipe},Déplacé\r\n`);
    // A cancelled dialog says nothing.
    await page.evaluate(() => { document.getElementById("status").textContent = ""; });
    await control.queueDialog(null);
    await countHandledReplies(page);
    await page.click("#log-export");
    await repliesHandled(page, "export_logbook");
    assert.equal(await statusText(page), "");
  });
});

test("the logbook-find event clears the filter and puts the focus in the search box", async () => {
  await withTabs({
    prepare: async ({ dataDir }) => {
      await writeLog(dataDir, [entry({ from: "/x/a.txt" }), entry({ from: "/x/b.txt", ts: nowSeconds() - 3 * DAY })]);
    },
  }, async ({ page, control }) => {
    await openTab(page, "activity");
    await page.fill("#log-q", "a.txt");
    await openTab(page, "help");
    await control.waitForListener("logbook-find");
    await control.emit("logbook-find");
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === "log-q");
    assert.equal(await page.inputValue("#log-q"), "");
    assert.equal(await rowCount(page), 2);
  });
});

test("a keystroke that brings 300 new rows draws a screenful in its own frame and the rest after", async () => {
  await withTabs({
    viewport: { width: 800, height: 600 },
    prepare: async ({ dataDir }) => {
      const now = nowSeconds();
      const log = [];
      for (let i = 0; i < 700; i += 1) {
        const name = i < 350 ? `beta-${i}.pdf` : `alpha-${i}.pdf`;
        log.push(entry({ ts: now - (700 - i) * 60, run: `run-${Math.floor(i / 6)}`, kind: i % 5 ? "moved" : "staged",
                         undone: i % 7 === 0, redone: i % 11 === 0, from: `/x/in/${name}`, to: `/x/out/${name}` }));
      }
      await writeLog(dataDir, log);
    },
  }, async ({ page }) => {
    await openTab(page, "activity");
    await settled(page);
    // What a keystroke leaves for its frame: typing, then the next keystroke before the rest came.
    const typed = await page.evaluate(() => {
      const box = document.getElementById("log-q");
      const type = (text) => {
        box.value = text;
        box.dispatchEvent(new Event("input", { bubbles: true }));
        const shown = [...document.querySelectorAll("#log-body tr.entry .log-name")];
        const last = shown[shown.length - 1].getBoundingClientRect();
        return { rows: shown.length, busy: document.getElementById("log-body").getAttribute("aria-busy"),
                 first: shown[0].textContent, belowWindow: last.bottom > innerHeight };
      };
      return [type("beta"), type("beta-3")];
    });
    assert.deepEqual(typed.map((t) => t.busy), ["true", "true"]);
    assert.equal(typed[0].first, "beta-349.pdf");
    assert.equal(typed[1].first, "beta-349.pdf");
    for (const t of typed) {
      assert.ok(t.rows > 0 && t.rows < 40, `part of the list at first: ${t.rows}`);
      assert.equal(t.belowWindow, true, "the first part fills the window");
    }
    const columns = () => page.evaluate(() => [...document.querySelector("#log-body tr.entry").cells]
      .map((c) => Math.round(c.getBoundingClientRect().left)));
    const before = await columns();

    // The rest comes after, for the last query only, without moving the rows drawn first.
    assert.equal(await rowCount(page), 61);
    const names = await page.locator("#log-body .log-name").allTextContents();
    assert.ok(names.every((n) => n.startsWith("beta-3")), "only rows of the last query");
    assert.deepEqual(await columns(), before);
    await page.fill("#log-q", "beta");
    assert.equal(await rowCount(page), 300);
    assert.deepEqual(await page.locator("#log-body .log-name").evaluateAll((e) => e.map((n) => n.textContent)),
                     Array.from({ length: 300 }, (_, i) => `beta-${349 - i}.pdf`));
    // Every label and button of the narrow columns fits them, as narrow as that at any page size.
    const cut = () => page.evaluate(() => [...document.querySelectorAll("#log-body tr.entry")]
      .flatMap((row) => [row.cells[0], row.cells[2]]).filter((c) => c.scrollWidth > c.clientWidth).length);
    assert.equal(await cut(), 0);
    const widths = () => page.evaluate(() => [...document.querySelectorAll("#log-body thead th")]
      .map((th) => th.getBoundingClientRect().width));
    const [what, , actions] = await widths();
    await page.evaluate(async () => (await import("/assets/shared.js")).applyZoom(150));
    await openTab(page, "help");
    await openTab(page, "activity");
    await settled(page);
    const [whatZoomed, , actionsZoomed] = await widths();
    assert.ok(Math.abs(whatZoomed - 1.5 * what) < 3 && Math.abs(actionsZoomed - 1.5 * actions) < 3,
              `${[what, actions]} at 100 %, ${[whatZoomed, actionsZoomed]} at 150 %`);
    assert.equal(await cut(), 0);
  });
});

test("an undo or redo shows its row busy at once, and a second press sends nothing", async () => {
  await withTabs({
    prepare: async ({ home, dataDir }) => {
      const to = path.join(home, "Documents", "report.pdf");
      await touch(to, "report");
      await writeLog(dataDir, [entry({ id: "u1", from: path.join(home, "Downloads", "report.pdf"), to })]);
    },
  }, async ({ page }) => {
    // The program's replies wait until the test lets them go, as with a large logbook.
    const sent = [];
    let release = null;
    await page.route("**/__tidyloom/invoke**", async (route) => {
      const { cmd } = route.request().postDataJSON();
      if (cmd !== "undo_action" && cmd !== "redo_action") return route.continue();
      sent.push(cmd);
      const response = await route.fetch();
      await new Promise((resolve) => { release = resolve; });
      return route.fulfill({ response });
    });
    await openTab(page, "activity");
    const row = page.locator("#log-body tr.entry");
    const busy = async () => ({
      row: await row.getAttribute("aria-busy"),
      pressable: await row.locator("button.undo, button.redo").isEnabled(),
    });
    for (const [which, working, after] of [["undo", "Undoing…", "redo"], ["redo", "Redoing…", "undo"]]) {
      release = null;
      await row.locator(`button.${which}`).click();
      assert.deepEqual(await busy(), { row: "true", pressable: false }, which);
      assert.equal(await statusText(page), working);
      await row.locator(`button.${which}`).click({ force: true });
      // Drawn again while the reply is on its way (another tab and back), the row stays busy,
      // whether or not the logbook read again has the action done yet.
      await openTab(page, "staging");
      await openTab(page, "activity");
      assert.deepEqual(await busy(), { row: "true", pressable: false }, `${which}, drawn again`);
      await row.locator("button.undo, button.redo").click({ force: true });
      while (release === null) await page.waitForTimeout(20);
      release();
      await row.locator(`button.${after}:not([disabled])`).waitFor();
      assert.equal(await row.getAttribute("aria-busy"), null);
    }
    assert.deepEqual(sent, ["undo_action", "redo_action"]);
  });
});

// A row busy with its undo, beside one put back, and the list filtered to moved files, in the
// page's words: English and Arabic, light and dark.
for (const language of ["en", "ar"]) {
  for (const colorScheme of ["light", "dark"]) {
    test(`screenshots of a busy row and the state filter, ${language} ${colorScheme}`, async () => {
      await withTabs({
        language, colorScheme, viewport: { width: 900, height: 760 },
        prepare: async ({ home, dataDir }) => {
          const to = path.join(home, "Documents", "report.pdf");
          await touch(to, "report");
          await writeLog(dataDir, [
            entry({ id: "moved", ts: nowSeconds() - 1200, from: path.join(home, "Desktop", "notes.txt"),
                    to: path.join(home, "Documents", "notes.txt") }),
            entry({ id: "back", ts: nowSeconds() - 600, from: path.join(home, "Downloads", "photo.jpg"),
                    to: path.join(home, "Pictures", "photo.jpg"), undone: true }),
            entry({ id: "busy", from: path.join(home, "Downloads", "report.pdf"), to }),
          ]);
        },
      }, async ({ page, errors }) => {
        await page.waitForFunction((code) => document.documentElement.lang === code, language);
        let release = null;
        await page.route("**/__tidyloom/invoke**", async (route) => {
          if (route.request().postDataJSON().cmd !== "undo_action") return route.continue();
          const response = await route.fetch();
          await new Promise((resolve) => { release = resolve; });
          return route.fulfill({ response });
        });
        await openTab(page, "activity");
        const words = await page.evaluate(async () => {
          const { translateText } = await import("/assets/shared.js");
          return { redo: translateText("activity.redo"), moved: translateText("logbook.state.moved"),
                   undoing: translateText("busy.undoing") };
        });
        await page.locator('#log-body button.undo[data-id="busy"]').click();
        assert.equal(await page.locator("#log-body tr.entry[aria-busy]").count(), 1);
        assert.equal(await page.locator('#log-body button.redo[data-id="back"]').textContent(), words.redo);
        assert.equal(await statusText(page), words.undoing);
        await screenshot(page, `logbook-busy-${language}-${colorScheme}`);
        while (release === null) await page.waitForTimeout(20);
        release();
        await page.locator('#log-body button.redo[data-id="busy"]').waitFor();
        await page.selectOption("#log-state", "moved");
        assert.equal(await page.locator("#log-state option:checked").textContent(), words.moved);
        assert.deepEqual(await page.locator("#log-body .log-name").allTextContents(), ["notes.txt"]);
        await screenshot(page, `logbook-moved-${language}-${colorScheme}`);
        assert.deepEqual(errors, []);
      });
    });
  }
}

// undo-log.jsonl made a link, which the logbook refuses: the Logbook and Staging tabs say it
// cannot be read instead of showing empty lists, with the staged file's line behind it.
test("a logbook that cannot be read is said on the Logbook and Staging tabs, never shown empty", async () => {
  const expected = {
    en: "The Logbook cannot be read: undo-log.jsonl is not a regular file",
    ar: "تعذّرت قراءة السجل: \u2068undo-log.jsonl is not a regular file\u2069",
  };
  for (const [language, colorScheme] of [["en", "light"], ["ar", "dark"]]) {
    await withTabs({
      language,
      colorScheme,
      prepare: async ({ home, dataDir }) => {
        const staged = path.join(dataDir, "staging", "2026-01-01", "b.iso");
        await touch(staged);
        const elsewhere = path.join(home, "elsewhere");
        await writeLog(elsewhere, [entry({ kind: "staged", from: path.join(home, "Downloads", "b.iso"), to: staged })]);
        await symlink(path.join(elsewhere, "undo-log.jsonl"), path.join(dataDir, "undo-log.jsonl"));
      },
    }, async ({ page, errors }) => {
      for (const tab of ["activity", "staging"]) {
        await openTab(page, tab);
        const said = page.locator(`#tab-${tab} .tab-error`);
        assert.equal(await said.textContent(), expected[language]);
        assert.equal(await said.getAttribute("role"), "alert");
        assert.equal(await page.locator(`#tab-${tab} .empty, #tab-${tab} table`).count(), 0);
        const box = await said.boundingBox();
        assert.ok(box && box.width > 200 && box.height > 10, JSON.stringify(box));
        await screenshot(page, `logbook-unreadable-${tab}-${language}-${colorScheme}`);
      }
      assert.equal(await page.locator("#staging-count").isHidden(), true);
      assert.equal(await statusText(page), "");
      assert.deepEqual(errors, []);
    });
  }
});
