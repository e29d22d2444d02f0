// The style sheets: light and dark colours, the system preference, the Arabic type and
// right-to-left mirroring; both pages in both languages and themes, pictured and measured.
import assert from "node:assert/strict";
import { test } from "node:test";

import { invokeAsMain, screenshot, withPage } from "./harness.mjs";
import { cutFaults, looksFaults } from "./looks.mjs";

const LIGHT = { page: "rgb(245, 246, 248)", card: "rgb(255, 255, 255)", ink: "rgb(28, 36, 48)" };
const DARK = { page: "rgb(18, 22, 28)", card: "rgb(27, 33, 42)", ink: "rgb(232, 236, 242)" };

async function ready(page, control, label = "main") {
  if (label === "main") await page.waitForSelector('#globe-menu [aria-checked="true"]', { state: "attached" });
  await control.waitForListener(label === "main" ? "close-requested" : "pill", label);
}

const mainColours = (page) => page.evaluate(() => ({
  page: getComputedStyle(document.body).backgroundColor,
  card: getComputedStyle(document.getElementById("topbar")).backgroundColor,
  ink: getComputedStyle(document.body).color,
  scheme: getComputedStyle(document.documentElement).colorScheme,
}));

const setTheme = (page, theme) => page.evaluate(async (value) => {
  (await import("/assets/shared.js")).applyTheme(value);
}, theme);

test("colours follow data-theme, else the system preference", async (t) => {
  await withPage(t, { colorScheme: "light" }, async ({ page, control }) => {
    await ready(page, control);
    assert.deepEqual(await mainColours(page), { ...LIGHT, scheme: "light" });
    await page.emulateMedia({ colorScheme: "dark" });
    assert.deepEqual(await mainColours(page), { ...DARK, scheme: "dark" }, "system theme follows the system");
    await setTheme(page, "light");
    assert.deepEqual(await mainColours(page), { ...LIGHT, scheme: "light" });
    await page.emulateMedia({ colorScheme: "light" });
    await setTheme(page, "dark");
    assert.deepEqual(await mainColours(page), { ...DARK, scheme: "dark" });
    await setTheme(page, "system");
    assert.deepEqual(await mainColours(page), { ...LIGHT, scheme: "light" });
    assert.equal(await page.evaluate(async () => (await import("/assets/shared.js")).effectiveTheme("system")),
                 "light");
    await page.emulateMedia({ colorScheme: "dark" });
    assert.equal(await page.evaluate(async () => (await import("/assets/shared.js")).effectiveTheme("system")),
                 "dark");
  });

  await withPage(t, { page: "pill.html", colorScheme: "dark", viewport: { width: 340, height: 104 } },
                 async ({ page, control }) => {
    await ready(page, control, "pill");
    const pill = () => page.evaluate(() => ({
      card: getComputedStyle(document.getElementById("pill")).backgroundColor,
      bar: getComputedStyle(document.getElementById("pill")).borderInlineStartColor,
      page: getComputedStyle(document.body).backgroundColor,
    }));
    assert.deepEqual(await pill(), { card: DARK.card, bar: "rgb(47, 91, 60)", page: "rgba(0, 0, 0, 0)" });
    await setTheme(page, "light");
    assert.deepEqual(await pill(), { card: LIGHT.card, bar: "rgb(168, 216, 185)", page: "rgba(0, 0, 0, 0)" });
  });
});

test("messages: the status toast, its kinds and the empty line", async (t) => {
  await withPage(t, {}, async ({ page, control }) => {
    await ready(page, control);
    const toast = () => page.evaluate(() => {
      const status = document.getElementById("status");
      const style = getComputedStyle(status);
      const box = status.getBoundingClientRect();
      return { display: style.display, background: style.backgroundColor, color: style.color,
               left: Math.round(box.left),
               bottom: Math.round(innerHeight - box.bottom) };
    });
    assert.equal((await toast()).display, "none", "an empty line takes no space");
    await page.evaluate(async () => (await import("/assets/status-line.js")).setStatus("Careful.", "warn"));
    const warn = await toast();
    assert.equal(warn.background, "rgb(253, 240, 213)");
    assert.equal(warn.color, "rgb(146, 96, 10)");
    assert.equal(warn.bottom, 24);
  });
});

test("Arabic: larger Arabic type and a mirrored page", async (t) => {
  await withPage(t, { answerCloseQuestion: true }, async ({ page, control }) => {
    await ready(page, control);
    await page.click("#globe");
    await page.click('#globe-menu [data-value="ar"]');
    await page.waitForFunction(() => document.documentElement.dir === "rtl");
    await page.evaluate(async () => (await import("/assets/status-line.js")).setStatus("تم.", "ok"));
    await page.click("#globe");
    const layout = await page.evaluate(() => {
      const root = getComputedStyle(document.documentElement);
      const box = (id) => document.getElementById(id).getBoundingClientRect();
      const status = box("status");
      const switchEl = document.createElement("button");
      switchEl.className = "switch on";
      document.getElementById("tab-recipes").append(switchEl);
      const knob = getComputedStyle(switchEl, "::after").transform;
      switchEl.remove();
      return {
        size: root.fontSize,
        family: root.fontFamily,
        statusLeft: Math.round(status.left),
        menuLeft: Math.round(box("globe-menu").left),
        globeLeft: Math.round(box("globe").left),
        brandRight: Math.round(box("brand").right),
        knob,
      };
    });
    assert.equal(layout.size, "17px");
    assert.match(layout.family, /"Noto Naskh Arabic"/);
    assert.equal(layout.statusLeft, 24, "the toast sits at the bottom left");
    assert.equal(layout.menuLeft, layout.globeLeft, "the menu lines up with the globe's left edge");
    assert.ok(layout.brandRight > 700, "the brand is on the right");
    assert.equal(layout.knob, "matrix(1, 0, 0, 1, -18, 0)", "a switched-on knob sits on the left");
  });

  await withPage(t, { answerCloseQuestion: true }, async ({ page, control }) => {
    await ready(page, control);
    const english = await page.evaluate(() => getComputedStyle(document.documentElement).fontSize);
    assert.equal(english, "15px");
  });
});

// The looks of both pages, in both languages and themes: each picture is saved for a person
// to look at, and what it is meant to show is measured in the page (nothing cut off, sticking
// out or overlapping, text that stands out from its ground, the page mirrored in Arabic).
test("both pages in both languages and themes look as meant", async (t) => {
  const records = [
    { what: "<b>x</b>.txt", rule: "Keep Downloads clean", reason: "source_locked",
      sentence: "The file is open in another program. Tidyloom will try again on the next pass.", detail: "" },
    { what: "scan-0042.pdf", rule: "File PDFs into Documents", reason: "pdf_no_text",
      sentence: "This PDF has no text to read (it is a scan or a picture), so it was judged by its name.",
      detail: "" },
    ...["b.zip", "c.iso", "d.tmp", "e.part"].map((what) => ({
      what, rule: "Keep Downloads clean", reason: "source_locked", sentence: "x", detail: "" })),
  ];
  // Left edges of the boxes, and which way the page reads.
  const edges = (page, ids) => page.evaluate((list) => Object.fromEntries(list.map((id) => {
    const box = document.getElementById(id).getBoundingClientRect();
    return [id, { left: Math.round(box.left), right: Math.round(box.right), bottom: Math.round(box.bottom) }];
  })), ids);
  const scheme = (page) => page.evaluate(() => getComputedStyle(document.documentElement).colorScheme);

  for (const language of ["en", "ar"]) {
    for (const colorScheme of ["light", "dark"]) {
      const what = `${language}, ${colorScheme}`;
      const rtl = language === "ar";
      await withPage(t, { colorScheme }, async ({ page, control }) => {
        await ready(page, control);
        if (rtl) {
          await page.evaluate(() => window.__TIDYLOOM__.invoke("set_language", { language: "ar" }));
          await page.reload();
          await ready(page, control);
          await page.waitForFunction(() => document.documentElement.dir === "rtl");
        }
        // A fresh data folder asks the first-run close question; answered, the page shows.
        await page.waitForSelector("#close-ask", { state: "visible" });
        await screenshot(page, `close-${language}-${colorScheme}`);
        assert.equal(await scheme(page), colorScheme, what);
        assert.deepEqual(await looksFaults(page, {
          whole: [".modal-card", ".modal-card .btn", ".modal-card .check"],
          inside: [[".modal-card > *", ".modal-card"], [".modal-card .btn", ".modal-buttons"],
                   [".modal-card", "#close-ask"]],
          apart: [["#ask-background", "#ask-quit"], ["#ask-background", "#ask-later"], ["#ask-quit", "#ask-later"],
                  [".modal-title", ".modal-text"], [".modal-text", ".modal-card .check"]],
          legible: [".modal-title", ".modal-text", ".modal-card .check span", ".modal-card .btn", ".modal-hint"],
        }), [], `the close question, ${what}`);
        const question = await edges(page, ["ask-background", "ask-later", "ask-title"]);
        // The answer to keep it running comes first, on the side the page reads from.
        assert.equal(question["ask-background"].left < question["ask-later"].left, !rtl, what);

        await page.click("#ask-background");
        await page.waitForSelector("#close-ask", { state: "hidden" });
        await page.evaluate(async (skipped) => {
          const { showRunReport } = await import("/assets/run-report.js");
          const { showFlash } = await import("/assets/flash.js");
          const shared = await import("/assets/shared.js");
          showRunReport({ entries: [], missing: [], skipped },
                        (summary) => shared.translateText("status.ran_all", { summary }));
          showFlash(shared.translateText("close_ask.later"), "info");
        }, records);
        await screenshot(page, `main-${language}-${colorScheme}`);
        assert.deepEqual(await looksFaults(page, {
          whole: ["#flash-text", "#skips", "#skips-list li", "#status"],
          inside: [["#flash-text", "#flash"], ["#flash-x", "#flash"], ["#flash", "#appbar"],
                   ["#skips-list li", "#skips"], ["#status", "body"]],
          apart: [["#flash-text", "#flash-x"], ["#skips-title", "#skips-list"], ["#appbar", "#skips"]],
          legible: ["#flash-text", "#skips-title", "#skips-list li", "#status", ".brand-name", ".tab"],
        }), [], `the main page, ${what}`);
        // The names are the files' own, as text: no markup of a file name reaches the page.
        assert.equal(await page.locator("#skips-list b b").count(), 0);
        assert.match(await page.locator("#skips-list").textContent(), /<b>x<\/b>\.txt/);
        const main = await edges(page, ["flash-text", "flash-x", "status", "skips-title", "skips"]);
        const width = page.viewportSize().width;
        // Mirrored in Arabic: the dismiss mark after the text, the heading at the start, the
        // toast at the end side, 24 px in.
        assert.equal(main["flash-x"].left > main["flash-text"].left, !rtl, `the flash's cross, ${what}`);
        assert.ok(rtl ? main["skips"].right - main["skips-title"].right < 40
                      : main["skips-title"].left - main["skips"].left < 40, `the heading's side, ${what}`);
        assert.equal(rtl ? main.status.left : width - main.status.right, 24, `the toast's side, ${what}`);
      });

      await withPage(t, { page: "pill.html", colorScheme, viewport: { width: 340, height: 104 } },
                     async ({ page, control, host }) => {
        await ready(page, control, "pill");
        if (rtl) {
          await invokeAsMain(host, "set_language", { language: "ar" });
          await page.reload();
          await page.waitForFunction(() => document.documentElement.dir === "rtl");
        }
        await page.evaluate((ar) => {
          document.getElementById("pill-title").textContent = ar ? "نقل Tidyloom \u2068report.pdf\u2069"
            : "Tidyloom moved report.pdf";
          document.getElementById("pill-body").textContent = ar
            ? "وضعته الوصفة \"نقل ملفات PDF إلى المستندات\" في المستندات. افتح Tidyloom للتراجع عن ذلك."
            : "\"File PDFs into Documents\" put it in Documents › PDFs. Open Tidyloom to undo it.";
        }, rtl);
        await screenshot(page, `pill-${language}-${colorScheme}-sample`);
        assert.equal(await scheme(page), colorScheme, what);
        assert.deepEqual(await looksFaults(page, {
          whole: ["#pill-title", "#pill-body"],
          inside: [["#pill > *", "#pill"], ["#pill-title", "#pill-lines"], ["#pill-body", "#pill-lines"]],
          apart: [["#pill-mark", "#pill-lines"], ["#pill-lines", "#pill-x"], ["#pill-title", "#pill-body"]],
          legible: ["#pill-title", "#pill-body"],
        }), [], `the notice, ${what}`);
        assert.deepEqual(await cutFaults(page, "#pill", ["#pill-title", "#pill-body", "#pill-lines"]), [],
                         `the notice's texts, ${what}`);
        const notice = await edges(page, ["pill-mark", "pill-lines", "pill-x"]);
        // The mark at the start, the cross at the end.
        assert.equal(notice["pill-mark"].left < notice["pill-lines"].left, !rtl, what);
        assert.equal(notice["pill-x"].left > notice["pill-lines"].left, !rtl, what);
      });
    }
  }
});
