// The notice page: its texts, the events it follows and its two presses, in English and Arabic.
import assert from "node:assert/strict";
import { mkdir, symlink, utimes, writeFile } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";

import { invokeAsMain, screenshot, withPage } from "./harness.mjs";

const plain = (text) => String(text).replace(/[\u2068\u2069]/g, "");
const NOTICE_SIZE = { width: 340, height: 104 };

async function ready(page, control) {
  await control.waitForListener("pill", "pill");
  await control.waitForListener("language", "pill");
  await control.waitForListener("theme", "pill");
}

// Puts an old enough PDF in Downloads and lets a pass file it: a notice is stored. The
// recipe is switched from the main window; the notice page may not.
async function fileOnePdf(page, host, name) {
  const downloads = path.join(host.home, "Downloads");
  await mkdir(downloads, { recursive: true });
  const file = path.join(downloads, name);
  await writeFile(file, "%PDF-1.4\n");
  const hourAgo = new Date(Date.now() - 3600 * 1000);
  await utimes(file, hourAgo, hourAgo);
  await invokeAsMain(host, "set_rule_enabled", { id: "pdfs-to-documents", enabled: false });
  return invokeAsMain(host, "set_rule_enabled", { id: "pdfs-to-documents", enabled: true });
}

const texts = (page) => page.evaluate(() => ({
  title: document.getElementById("pill-title").textContent,
  body: document.getElementById("pill-body").textContent,
}));

test("the notice page shows the latest notice and follows the pill event", async (t) => {
  await withPage(t, { page: "pill.html", viewport: NOTICE_SIZE }, async ({ page, control, host, errors }) => {
    await ready(page, control);
    assert.deepEqual(await texts(page), { title: "", body: "" }, "no notice yet");
    assert.equal(await page.title(), "Tidyloom notice");
    assert.equal(await page.getAttribute("#pill-x", "aria-label"), "Dismiss");
    assert.equal(await page.getAttribute("#pill-x", "role"), "button");
    assert.equal(await page.getAttribute("#pill-mark", "aria-hidden"), "true");
    assert.equal(await page.getAttribute("body", "class"), "pill-body");

    const report = await fileOnePdf(page, host, "report.pdf");
    assert.equal(report.entries.length, 1);
    await control.emit("pill", null, "pill");
    await page.waitForFunction(() => document.getElementById("pill-title").textContent !== "");
    const first = await texts(page);
    assert.equal(plain(first.title), "Tidyloom moved report.pdf");
    assert.match(plain(first.body), /^"File PDFs into Documents" put it in /);
    await screenshot(page, "pill-en-light");

    // With the main window out of focus the program shows the notice window and tells the page.
    // A second notice replaces both texts; a name that looks like markup stays text.
    await control.setFocused("main", false);
    await fileOnePdf(page, host, "<img src=x onerror=window.__hit=1>.pdf");
    await page.waitForFunction(() => document.getElementById("pill-title").textContent.includes("<img"));
    assert.equal(plain((await texts(page)).title), "Tidyloom moved <img src=x on\u2026.pdf");
    assert.equal(await page.$$eval("#pill-title *", (found) => found.length), 0);
    assert.equal(await page.evaluate(() => window.__hit), undefined);
    assert.equal((await control.state()).windows.pill.visible, true);
    assert.deepEqual(errors, []);
  });
});

// undo-log.jsonl made a link, which the logbook refuses: the pass that files a PDF says in the
// notice that the logbook cannot be written, and the run's reply says so too.
test("a pass whose logbook takes no lines says so in the notice", async (t) => {
  const expected = {
    en: { title: "Tidyloom cannot write its Logbook",
          body: "Nothing more is filed until it can. Reason: undo-log.jsonl is not a regular file" },
    ar: { title: "يتعذّر على Tidyloom الكتابة في سجله",
          body: "لن يُرتَّب أي ملف آخر حتى تصبح الكتابة فيه ممكنة: undo-log.jsonl is not a regular file" },
    fr: { title: "Impossible d'écrire dans le Journal",
          body: "Plus rien ne sera rangé tant que ce ne sera pas possible\u00a0: undo-log.jsonl is not a regular file" },
  };
  for (const language of Object.keys(expected)) {
    await withPage(t, { page: "pill.html", viewport: NOTICE_SIZE, language }, async ({ page, control, host, errors }) => {
      await ready(page, control);
      await writeFile(path.join(host.home, "elsewhere.jsonl"), "");
      await symlink(path.join(host.home, "elsewhere.jsonl"), path.join(host.dataDir, "undo-log.jsonl"));
      const report = await fileOnePdf(page, host, "report.pdf");
      assert.match(report.logbook_failure, /undo-log\.jsonl is not a regular file/);
      await control.emit("pill", null, "pill");
      await page.waitForFunction(() => document.getElementById("pill-title").textContent !== "");
      const shown = await texts(page);
      assert.deepEqual({ title: plain(shown.title), body: plain(shown.body) }, expected[language]);
      const cut = await page.evaluate(() => {
        const title = document.getElementById("pill-title");
        const card = document.getElementById("pill").getBoundingClientRect();
        const body = document.getElementById("pill-body").getBoundingClientRect();
        return title.scrollWidth > title.clientWidth || body.bottom > card.bottom;
      });
      assert.equal(cut, false, "the texts fit the notice");
      await screenshot(page, `pill-logbook-failed-${language}-light`);
      assert.deepEqual(errors, []);
    });
  }
});

test("the notice page's presses: the cross only hides, the rest opens the Logbook", async (t) => {
  await withPage(t, { page: "pill.html", viewport: NOTICE_SIZE }, async ({ page, control, host }) => {
    await ready(page, control);
    await control.setFocused("main", false);
    await fileOnePdf(page, host, "report.pdf");
    await control.waitFor((s) => s.windows.pill.visible, { what: "the notice shown" });
    await control.clear();
    await page.click("#pill-x");
    let state = await control.waitFor((s) => !s.windows.pill.visible, { what: "the notice hidden" });
    assert.equal(state.events.some((e) => e.event === "show-activity"), false);
    assert.equal(state.windows.main.focused, false, "the main window is not brought up");

    await fileOnePdf(page, host, "second.pdf");
    await control.waitFor((s) => s.windows.pill.visible, { what: "the notice shown again" });
    await control.clear();
    await page.click("#pill-body");
    state = await control.waitFor((s) => s.events.some((e) => e.event === "show-activity"),
                                  { what: "show-activity" });
    assert.equal(state.windows.pill.visible, false);
    assert.equal(state.windows.main.visible, true);
  });
});

test("the notice page follows the language and theme events", async (t) => {
  await withPage(t, { page: "pill.html", viewport: NOTICE_SIZE }, async ({ page, control, host }) => {
    await ready(page, control);
    await control.setFocused("main", false);
    await fileOnePdf(page, host, "report.pdf");
    await control.waitFor((s) => s.windows.pill.exists, { what: "the notice window" });

    // The program's language becomes Arabic: the page turns and reads the notice again.
    await invokeAsMain(host, "set_language", { language: "ar" });
    await page.waitForFunction(() => document.documentElement.dir === "rtl");
    assert.equal(await page.getAttribute("html", "lang"), "ar");
    assert.equal(await page.title(), "إشعار من Tidyloom");
    assert.equal(await page.getAttribute("#pill-x", "aria-label"), "إخفاء");
    // A long name keeps its start and its extension, and the title shows whole on its line;
    // the texts use the card's width between the mark and the cross.
    await fileOnePdf(page, host, "تقرير الربع الأول لمجلس الإدارة عن سنة 2026.pdf");
    await page.waitForFunction(() => document.getElementById("pill-title").textContent.includes("تقرير"));
    assert.equal(plain((await texts(page)).title), "نقل Tidyloom الملف تقرير الر\u2026.pdf");
    const layout = await page.evaluate(() => {
      const box = (id) => document.getElementById(id).getBoundingClientRect();
      const title = document.getElementById("pill-title");
      return { lines: box("pill-lines").width, title: box("pill-title").width, body: box("pill-body").width,
               card: box("pill").width, cut: title.scrollWidth > title.clientWidth };
    });
    assert.equal(layout.cut, false, "the title is not cut");
    assert.ok(layout.lines > layout.card - 90, `the texts take the card's width (${layout.lines} of ${layout.card})`);
    assert.equal(layout.title, layout.lines);
    assert.equal(layout.body, layout.lines);
    await screenshot(page, "pill-ar-light");
    await control.emit("theme", "dark", "pill");
    await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
    await screenshot(page, "pill-ar-dark");

    // A code outside the four gives English; the texts on screen stay until a new notice.
    const before = await texts(page);
    await control.emit("language", "de", "pill");
    await page.waitForFunction(() => document.documentElement.dir === "ltr");
    assert.equal(await page.getAttribute("html", "lang"), "en");
    assert.equal(await page.title(), "Tidyloom notice");
    assert.deepEqual(await texts(page), before);

    // Theme: "light" and "system" apply; anything else changes nothing.
    await control.emit("theme", "light", "pill");
    await page.waitForFunction(() => document.documentElement.dataset.theme === "light");
    await control.emit("theme", "purple", "pill");
    await control.emit("theme", "system", "pill");
    await page.waitForFunction(() => !document.documentElement.hasAttribute("data-theme"));
    await control.emit("theme", 42, "pill");
    // Events come in order: once a later one has been applied, so has the 42.
    await control.emit("language", "ar", "pill");
    await page.waitForFunction(() => document.documentElement.dir === "rtl");
    assert.equal(await page.evaluate(() => document.documentElement.hasAttribute("data-theme")), false);
  });
});

test("the notice page starts in the stored language and theme", async (t) => {
  await withPage(t, { page: null, viewport: NOTICE_SIZE, colorScheme: "light" },
                 async ({ page, control, host }) => {
    await page.goto(host.pageUrl("index.html"));
    await page.evaluate(async () => {
      await window.__TIDYLOOM__.invoke("set_language", { language: "ar" });
      await window.__TIDYLOOM__.invoke("set_theme", { theme: "dark" });
    });
    await page.goto(host.pageUrl("pill.html"));
    await ready(page, control);
    await page.waitForFunction(() => document.documentElement.dir === "rtl"
                               && document.documentElement.dataset.theme === "dark");
    assert.equal(await page.title(), "إشعار من Tidyloom");
    await fileOnePdf(page, host, "report.pdf");
    await control.emit("pill", null, "pill");
    await page.waitForFunction(() => document.getElementById("pill-title").textContent !== "");
    assert.match(plain((await texts(page)).title), /report\.pdf/);
  });
});

// Every notice body of every language, filled as the program fills it, on the card at its
// real size in the real fonts: at most three lines, inside the card, no letter cut, and the
// words that say what to do always whole.
test("every notice body fits the card in every language, its letters and its last sentence whole", async (t) => {
  await withPage(t, { page: "pill.html", viewport: NOTICE_SIZE }, async ({ page, control }) => {
    await ready(page, control);
    const unclipped = "#pill-body, .pill-lines, .pill { overflow: visible !important; max-height: none !important; }";
    const show = (bodyKey, names, folder, error) => page.evaluate(async ([family, ruleNames, where, why]) => {
      const { joinList, translateText, recipeDisplayName } = await import("/assets/shared.js");
      const { TABLES } = await import("/assets/locales.js");
      const lang = document.documentElement.lang;
      // A counted body by the number of recipes, as the program picks it.
      const form = `${family}.${new Intl.PluralRules(lang).select(ruleNames.length)}`;
      const key = family in TABLES[lang] ? family : (form in TABLES[lang] ? form : `${family}.other`);
      const shown = ruleNames.map(recipeDisplayName);
      // Each name quoted and set apart, as the program's list has it.
      const quoted = (name) => `"\u2068${name}\u2069"`;
      const body = translateText(key, {
        rule: shown[0],
        rules: joinList(shown.map(quoted)),
        folder: `${translateText("place.documents")}/${where}`,
        error: why,
      });
      (await import("/assets/pill.js")).showNotice({
        title: translateText("pill.moved_one.title", { name: "quarterly report.pdf" }), body,
      });
      await document.fonts.ready;
      const text = document.getElementById("pill-body");
      const card = document.getElementById("pill");
      const style = getComputedStyle(card);
      const inner = card.getBoundingClientRect();
      const top = inner.top + Number.parseFloat(style.borderTopWidth) + Number.parseFloat(style.paddingTop);
      const bottom = inner.bottom - Number.parseFloat(style.borderBottomWidth) - Number.parseFloat(style.paddingBottom);
      const lines = document.getElementById("pill-lines").getBoundingClientRect();
      const template = TABLES[lang][key];
      return {
        body, shown: text.textContent, tooltip: text.title,
        // The template's words after its last value: its last sentence, which says what to do.
        last: template.slice(template.lastIndexOf("}") + 1),
        lines: text.getBoundingClientRect().height / Number.parseFloat(getComputedStyle(text).lineHeight),
        inside: lines.top >= top - 0.5 && lines.bottom <= bottom + 0.5,
      };
    }, [bodyKey, names, folder, error]);
    // Recipe names, folders and the system's words: short ones, which show whole; longer ones,
    // which may give way; ones far longer than usual, which must.
    const short = [["Keep Downloads clean", "File PDFs into Documents"], "PDFs", "No space left on device (os error 28)"];
    const longer = [["Collect invoices and receipts", "Sweep screenshots off the Desktop"], "Money/2026-05",
      "undo-log.jsonl is not a regular file"];
    const long = "Move every scanned invoice from the shared office printer folder";
    const longest = [[`${long} A`, `${long} B`], `Invoices/${long}/2026-05`,
      `${long}: Input/output error (os error 5), and then some more of the same words again`];
    const seen = [];
    for (const language of ["en", "ar", "es", "fr"]) {
      await control.emit("language", language, "pill");
      await page.waitForFunction((code) => document.documentElement.lang === code, language);
      const keys = await page.evaluate(async (code) => Object.keys((await import("/assets/locales.js")).TABLES[code])
        .filter((key) => /^pill\.[a-z_]+\.body/.test(key)), language);
      for (const key of keys) {
        for (const [names, folder, error] of [short, longer, longest]) {
          const shown = await show(key, names, folder, error);
          const what = `${key} in ${language} with ${names[0]}`;
          assert.ok(shown.lines <= 3.01, `${what}: ${shown.lines} lines`);
          assert.equal(shown.inside, true, `${what} stays inside the card`);
          assert.ok(shown.shown.endsWith(shown.last), `${what}: ${shown.shown}`);
          assert.equal(shown.tooltip, shown.shown === shown.body ? "" : shown.body, what);
          if (names === short[0]) seen.push([language, key, shown.shown === shown.body]);
          // Only the names and the folder give way, each to "…".
          if (shown.shown !== shown.body) assert.match(shown.shown, /\u2026/, what);
          if (names !== longest[0]) continue;
          assert.notEqual(shown.shown, shown.body, what);
          // Nothing that clips the card's texts hides a part of a letter.
          const before = await page.locator("#pill").screenshot();
          const style = await page.addStyleTag({ content: unclipped });
          const after = await page.locator("#pill").screenshot();
          await style.evaluate((node) => node.remove());
          assert.ok(before.equals(after), `${what}: a letter is cut`);
        }
      }
      // The last body, with names far longer than usual.
      await screenshot(page, `pill-longest-${language}-light`);
      await control.emit("theme", "dark", "pill");
      await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
      await screenshot(page, `pill-longest-${language}-dark`);
      await control.emit("theme", "light", "pill");
      await page.waitForFunction(() => document.documentElement.dataset.theme === "light");
      // An ordinary filing notice, as most are, and two recipes of longer names.
      await show("pill.moved_one.body", ...longer);
      await screenshot(page, `pill-ordinary-${language}-light`);
      await show("pill.moved_many.body_many_recipes", ...longer);
      await screenshot(page, `pill-two-recipes-${language}-light`);
    }
    // With short recipe names every body shows whole, but for a few Spanish and French ones
    // whose whole words (the confirmation Staging waits for, two recipes and what they do) leave
    // no room for two long names: there a name gives way.
    const namesGiveWay = new Set(["es pill.moved_one.body_staged", "fr pill.moved_one.body_staged",
      ...["one", "many", "other"].flatMap((form) => [`es pill.moved_many.body_many_recipes.${form}`,
        `es pill.ungranted.body_many_recipes.${form}`, `fr pill.ungranted.body_many_recipes.${form}`])]);
    assert.deepEqual(seen.filter(([language, key, whole]) => !whole && !namesGiveWay.has(`${language} ${key}`)), []);
  });
});
