// The main page's frame: run reports and skipped files, flash and status timing, the close
// question, the crash line and the language menu, against the page host.
import assert from "node:assert/strict";
import { readdir, readFile } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";

import { PATIENCE_MS, withPage } from "./harness.mjs";

const plain = (text) => String(text).replace(/[\u2068\u2069]/g, "");

// Waits until the page has applied the program's language and listens for the close request.
async function ready(page, control) {
  await page.waitForSelector('#globe-menu [aria-checked="true"]', { state: "attached" });
  await control.waitForListener("close-requested", "main");
}

// Runs fn(shell, arg) inside the page with the page's own modules of its frame: the flash and
// status lines and the run report.
function inShell(page, fn, arg) {
  return page.evaluate(async ([source, value]) => {
    const shell = {};
    for (const name of ["flash", "status-line", "run-report"]) Object.assign(shell, await import(`/assets/${name}.js`));
    // eslint-disable-next-line no-new-func
    return new Function("shell", "value", `return (${source})(shell, value);`)(shell, value);
  }, [fn.toString(), arg]);
}

// Stops the fake clock a little ahead of the page's time; from then on time moves only when
// the test says so. A slow machine may pass the mark first: then a later one.
async function pauseClock(page) {
  for (let attempt = 0; ; ++attempt) {
    try {
      await page.clock.pauseAt(await page.evaluate(() => Date.now() + 500));
      return;
    } catch (error) {
      if (attempt === 4) throw error;
    }
  }
}

async function storedSettings(host) {
  const config = JSON.parse(await readFile(path.join(host.dataDir, "config.json"), "utf8"));
  return config.settings;
}

// Waits until the stored settings satisfy `test`; returns them.
async function settledSettings(host, test) {
  const end = Date.now() + PATIENCE_MS;
  for (;;) {
    const settings = await storedSettings(host);
    if (test(settings) || Date.now() > end) return settings;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

async function statusLine(page) {
  return page.evaluate(() => {
    const status = document.getElementById("status");
    return { text: status.textContent, kind: status.className, shown: getComputedStyle(status).display !== "none" };
  });
}

async function backgroundStatusServed(page) {
  return page.evaluate(() => window.__TIDYLOOM__.invoke("background_status").then(() => true, () => false));
}

const skip = (what, rule, reason, sentence) => ({ what, rule, reason, sentence, detail: "" });

test("run reports: summary, kind and the skipped-files section", async (t) => {
  await withPage(t, { answerCloseQuestion: true }, async ({ page, control }) => {
    await ready(page, control);
    const wrap = (summary) => `Ran all recipes. ${summary}`;

    await inShell(page, (shell) => shell.showRunReport({ entries: [], missing: [], skipped: [] },
                                                       (s) => `Ran all recipes. ${s}`));
    assert.deepEqual(await statusLine(page),
                     { text: wrap("Everything was already in order."), kind: "status ok", shown: true });
    assert.equal(await page.isHidden("#skips"), true);

    const locked = "The file is open in another program.";
    await inShell(page, (shell, r) => shell.showRunReport(r, (s) => s),
                  { entries: [], missing: [], skipped: [skip("a.txt", "Tidy Desktop overnight", "source_locked", locked)] });
    const one = await statusLine(page);
    assert.equal(plain(one.text), "Nothing was filed. Left 1 file alone.");
    assert.equal(one.kind, "status warn");
    assert.equal(await page.textContent("#skips-title"), "1 file left alone");

    await inShell(page, (shell, r) => shell.showRunReport(r, (s) => s),
                  { entries: [{}, {}], missing: ["Downloads", "Desktop"], skipped: [] });
    assert.equal(plain((await statusLine(page)).text), "Filed 2 files. Could not find Downloads or Desktop.");
    assert.equal(await page.isHidden("#skips"), true);

    // The program's sentence when the logbook did not take the run's lines.
    const unwritten = "Tidyloom could not write its Logbook, so it files nothing more until it can. " +
      "Reason: There is no space left on the drive.";
    await inShell(page, (shell, r) => shell.showRunReport(r, (s) => s),
                  { entries: [{}], missing: [], skipped: [], logbook_failure: unwritten });
    assert.deepEqual(await statusLine(page), { text: `Filed 1 file. ${unwritten}`, kind: "status warn", shown: true });

    // Five files with one reason, one with another in between; a name that looks like markup.
    const records = [
      skip("<b>x</b>.txt", "Keep Downloads clean", "source_locked", locked),
      skip("scan.pdf", "File PDFs into Documents", "pdf_no_text", "This PDF has no text to read."),
      skip("c.pdf", "Keep Downloads clean", "source_locked", locked),
      skip("d.pdf", "Keep Downloads clean", "source_locked", locked),
      skip("e.pdf", "Keep Downloads clean", "source_locked", locked),
      skip("f.pdf", "Keep Downloads clean", "source_locked", locked),
    ];
    await inShell(page, (shell, r) => shell.showRunReport(r, (s) => s), { entries: [], missing: [], skipped: records });
    assert.equal(plain((await statusLine(page)).text), "Nothing was filed. Left 6 files alone.");
    assert.equal(await page.textContent("#skips-title"), "6 files left alone");
    const items = await page.$$eval("#skips-list > li", (lis) => lis.map((li) => ({
      text: li.textContent,
      what: li.querySelector(".what").textContent,
      rule: li.querySelector(".rule").textContent,
      elements: li.querySelectorAll("*").length,
    })));
    assert.equal(items.length, 2);
    assert.equal(plain(items[0].what), "<b>x</b>.txt, c.pdf, d.pdf and 2 more");
    assert.equal(plain(items[0].text),
                 `<b>x</b>.txt, c.pdf, d.pdf and 2 more: ${locked} (recipe "Keep Downloads clean")`);
    assert.equal(items[0].elements, 2, "only the name and recipe elements, nothing from the file name");
    assert.equal(plain(items[1].what), "scan.pdf");
    assert.equal(plain(items[1].rule), '(recipe "File PDFs into Documents")');

    // "Run all now" with every recipe off: a notice, no run.
    await page.click("#run-all");
    assert.equal(await page.textContent("#flash-text"), "No recipe is switched on yet. Switch one on below, then run it.");
    assert.equal(await page.getAttribute("#flash", "class"), "flash info");
    assert.equal(await page.evaluate(() => window.__tidyloomError), undefined);
  });
});

test("flash and status lines keep to their timers; a bad flash outlives tab switches", async (t) => {
  await withPage(t, { clock: true, answerCloseQuestion: true }, async ({ page, control }) => {
    await ready(page, control);
    await pauseClock(page);
    const flashShown = () => page.isVisible("#flash");

    await inShell(page, (shell) => shell.showFlash("Saved."));
    await page.clock.runFor(6999);
    assert.equal(await flashShown(), true);
    await page.clock.runFor(1);
    assert.equal(await flashShown(), false);
    assert.equal(await page.textContent("#flash-text"), "");

    await inShell(page, (shell) => shell.showFlash("Could not save.", "bad"));
    await page.clock.runFor(60000);
    await page.click('.tab[data-tab="activity"]');
    await page.click('.tab[data-tab="settings"]');
    assert.equal(await flashShown(), true);
    assert.equal(await page.getAttribute("#flash", "class"), "flash bad");
    await page.click("#flash-x");
    assert.equal(await flashShown(), false);

    await inShell(page, (shell) => shell.showFlash("Switched on."));
    await page.click('.tab[data-tab="recipes"]');
    assert.equal(await flashShown(), false, "an ok flash goes at the next tab switch");

    await inShell(page, (shell) => shell.showFlash("Moved 3 files.", "ok",
                                                   { label: "Undo", run: () => { window.__undone = true; } }));
    await page.clock.runFor(20000);
    assert.equal(await flashShown(), true, "a flash with an action stays");
    assert.equal(await page.textContent("#flash-act"), "Undo");
    await page.click("#flash-act");
    assert.equal(await flashShown(), false);
    assert.equal(await page.evaluate(() => window.__undone), true);

    // The same text twice within 8 s goes 8 s after the first time.
    await inShell(page, (shell) => shell.setStatus("Saved."));
    await page.clock.runFor(4000);
    await inShell(page, (shell) => shell.setStatus("Saved."));
    await page.clock.runFor(3999);
    assert.equal((await statusLine(page)).text, "Saved.");
    await page.clock.runFor(1);
    assert.deepEqual(await statusLine(page), { text: "", kind: "status ok", shown: false });

    // A newer text is not cleared by the older timer.
    await inShell(page, (shell) => shell.setStatus("First."));
    await page.clock.runFor(4000);
    await inShell(page, (shell) => shell.setStatus("Second.", "warn"));
    await page.clock.runFor(4000);
    assert.equal((await statusLine(page)).text, "Second.");
    await page.clock.runFor(4000);
    assert.equal((await statusLine(page)).text, "");
  });
});

test("the close question in close mode: keep running hides, quit ends", async (t) => {
  await withPage(t, {}, async ({ page, control, host }) => {
    await ready(page, control);
    await control.closeWindow("main");
    await page.waitForSelector("#close-ask", { state: "visible" });
    assert.equal(await page.textContent("#ask-title"), "Keep Tidyloom running in the background?");
    assert.equal(await page.isVisible("#ask-quit"), true);
    assert.equal(await page.isVisible("#ask-later"), false);
    if (await backgroundStatusServed(page)) {
      assert.match(await page.textContent("#ask-body"), /desktop's notification area/);
      assert.match(await page.textContent("#close-ask .check"), /sign in to my desktop/);
    }
    await page.keyboard.press("Escape");
    await page.mouse.click(5, 5);
    assert.equal(await page.isVisible("#close-ask"), true, "no way out but the buttons");

    await page.check("#ask-login");
    await page.click("#ask-background");
    assert.equal(await page.isVisible("#close-ask"), false);
    await control.waitFor((s) => s.windows.main && s.windows.main.visible === false, { what: "the hidden window" });
    const settings = await storedSettings(host);
    assert.equal(settings.close_to_tray, true);
    assert.equal(settings.close_prompted, true);
    assert.equal(await page.evaluate(() => window.__tidyloomError), undefined,
                 "a refused or failed sign-in change is ignored");
    if (await backgroundStatusServed(page)) {
      const autostart = path.join(host.home, ".config", "autostart");
      const end = Date.now() + PATIENCE_MS;
      while (!(await readdir(autostart).catch(() => [])).length && Date.now() < end) {
        await new Promise((resolve) => setTimeout(resolve, 25));
      }
      assert.equal((await readdir(autostart)).length, 1, "the tick box asked for start at sign-in");
    }
  });

  await withPage(t, {}, async ({ page, control, host }) => {
    await ready(page, control);
    await control.emit("close-requested", null, "main");
    await page.waitForSelector("#ask-quit", { state: "visible" });
    await page.click("#ask-quit");
    await control.waitFor((s) => s.exits.length > 0, { what: "the quit" });
    assert.deepEqual((await control.state()).exits, [0]);
    const settings = await storedSettings(host);
    assert.equal(settings.close_to_tray, false);
    assert.equal(settings.close_prompted, true);
  });
});

// The start-up reading of the close answer may come after the window was closed: the
// close question asked meanwhile stays the close question.
test("a start-up reading that comes late leaves the close question as it is", async (t) => {
  await withPage(t, { page: null }, async ({ page, control, host }) => {
    let held;
    await page.route("**/__tidyloom/invoke*", (route) => {
      if (!held && route.request().postData().includes('"background_status"')) held = route;
      else route.continue();
    });
    await page.goto(host.pageUrl("index.html"));
    await ready(page, control);
    assert.ok(held, "the start-up reading was held");
    await control.closeWindow("main");
    await page.waitForSelector("#close-ask", { state: "visible" });
    await held.continue();
    // The reading's version is drawn in the same step that would ask the first-run question.
    await page.waitForFunction(() => document.getElementById("app-version").textContent !== "");
    assert.equal(await page.textContent("#ask-title"), "Keep Tidyloom running in the background?");
    assert.equal(await page.isVisible("#ask-quit"), true);
  });
});

test("the close question in first-run mode: not now, then keep running", async (t) => {
  await withPage(t, {}, async ({ page, control, host }) => {
    await ready(page, control);
    if (!(await backgroundStatusServed(page))) {
      t.skip("the program does not serve background_status yet");
      return;
    }
    await page.waitForSelector("#close-ask", { state: "visible" });
    assert.equal(await page.textContent("#ask-title"), "Keep filing after you close the window?");
    assert.equal(await page.isVisible("#ask-quit"), false);
    assert.equal(await page.isVisible("#ask-later"), true);
    assert.match(await page.textContent("#ask-body"), /desktop's notification area/);
    await page.click("#ask-later");
    assert.equal(await page.isVisible("#close-ask"), false);
    await page.waitForFunction(() => document.getElementById("flash-text").textContent !== "");
    assert.equal(await page.textContent("#flash-text"), "You can change this at any time in Settings.");
    assert.equal(await page.getAttribute("#flash", "class"), "flash info");
    const settings = await storedSettings(host);
    assert.equal(settings.close_to_tray, false);
    assert.equal(settings.close_prompted, true);
    // Answered: the next close ends the program without asking.
    await control.closeWindow("main");
    await control.waitFor((s) => s.exits.length > 0, { what: "the end on close" });
  });

  await withPage(t, {}, async ({ page, control, host }) => {
    await ready(page, control);
    if (!(await backgroundStatusServed(page))) return;
    await page.waitForSelector("#ask-background", { state: "visible" });
    await page.click("#ask-background");
    assert.equal(await page.isVisible("#close-ask"), false);
    const settings = await settledSettings(host, (stored) => stored.close_prompted);
    assert.equal(settings.close_to_tray, true);
    assert.equal(settings.close_prompted, true);
    const state = await control.state();
    assert.equal(state.windows.main.visible, true, "first-run mode leaves the window shown");
    assert.equal(await page.isVisible("#flash"), false, "and shows no message");
  });
});

test("the crash line: the first uncaught error or unhandled failure, kept over tab switches", async (t) => {
  await withPage(t, { answerCloseQuestion: true }, async ({ page, control }) => {
    await ready(page, control);
    assert.equal(await page.evaluate(() => window.__tidyloomError), undefined, "a clean start");
    await page.evaluate(() => setTimeout(() => { throw new Error("first fault"); }, 0));
    await page.waitForFunction(() => window.__tidyloomError === "first fault");
    assert.deepEqual(await statusLine(page).then((s) => ({ ...s, text: plain(s.text) })),
                     { text: "Something went wrong on this page: first fault", kind: "status warn", shown: true });
    await page.evaluate(() => setTimeout(() => { throw new Error("second fault"); }, 0));
    await page.click('.tab[data-tab="help"]');
    assert.equal(await page.evaluate(() => window.__tidyloomError), "first fault");
    assert.match(await page.textContent("#status"), /first fault/);
    await inShell(page, (shell) => shell.setStatus("Next message."));
    assert.equal(await page.textContent("#status"), "Next message.");
  });

  await withPage(t, { answerCloseQuestion: true }, async ({ page, control }) => {
    await ready(page, control);
    await page.evaluate(async () => {
      const shared = await import("/assets/shared.js");
      shared.invokeCommand("no_such_command");
    });
    await page.waitForFunction(() => typeof window.__tidyloomError === "string");
    const what = await page.evaluate(() => window.__tidyloomError);
    assert.match(what, /no_such_command/);
    assert.equal(plain(await page.textContent("#status")), `Something went wrong on this page: ${what}`);
  });
});

test("the language menu: marks, Escape and focus; Arabic turns the page right to left", async (t) => {
  await withPage(t, { answerCloseQuestion: true }, async ({ page, control, host }) => {
    await ready(page, control);
    await page.click("#globe");
    assert.equal(await page.getAttribute("#globe", "aria-expanded"), "true");
    const entries = await page.$$eval("#globe-menu .lang-item", (items) => items.map((i) => [
      i.dataset.value, i.textContent, i.getAttribute("aria-checked"), i.getAttribute("role")]));
    assert.deepEqual(entries, [
      ["system", "Follow the system (English)", "true", "menuitemradio"],
      ["en", "English", "false", "menuitemradio"],
      ["ar", "العربية", "false", "menuitemradio"],
      ["es", "Español", "false", "menuitemradio"],
      ["fr", "Français", "false", "menuitemradio"],
    ]);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.value), "system");
    await page.keyboard.press("Escape");
    assert.equal(await page.isVisible("#globe-menu"), false);
    assert.equal(await page.evaluate(() => document.activeElement.id), "globe");
    assert.equal(await page.getAttribute("#globe", "aria-expanded"), "false");

    await page.click("#globe");
    await page.click("#main");
    assert.equal(await page.isVisible("#globe-menu"), false, "a click elsewhere closes it");

    await page.click("#globe");
    await page.click('#globe-menu [data-value="ar"]');
    await page.waitForFunction(() => document.documentElement.dir === "rtl");
    assert.equal(await page.getAttribute("html", "lang"), "ar");
    assert.equal(await page.textContent('.tab[data-tab="recipes"]'), "الوصفات");
    assert.equal(await page.getAttribute("#globe", "aria-label"), "اللغة");
    assert.equal(await page.textContent("#flash-text"), "أصبحت لغة Tidyloom الآن العربية.");
    assert.equal((await storedSettings(host)).language, "ar");
    await page.click("#globe");
    assert.equal(await page.evaluate(() => document.activeElement.dataset.value), "ar");
    await page.keyboard.press("Escape");

    // The current language again: still confirmed.
    await page.click("#flash-x");
    await page.click("#globe");
    await page.click('#globe-menu [data-value="ar"]');
    await page.waitForFunction(() => document.getElementById("flash-text").textContent !== "");
    assert.equal(await page.textContent("#flash-text"), "أصبحت لغة Tidyloom الآن العربية.");

    await page.click("#globe");
    await page.click('#globe-menu [data-value="system"]');
    await page.waitForFunction(() => document.documentElement.dir === "ltr");
    assert.equal(await page.textContent("#flash-text"), "Tidyloom now follows the system language (English).");
    assert.equal(await page.evaluate(() => window.__tidyloomError), undefined);
  });
});

test("the rating idle timer: once per focus period, after 3 s without input", async (t) => {
  await withPage(t, { clock: true, page: null }, async ({ page, control, host }) => {
    const calls = [];
    page.on("request", (request) => {
      if (request.url().includes("/__tidyloom/invoke") && JSON.parse(request.postData()).cmd === "rating_moment") {
        calls.push(request);
      }
    });
    await page.goto(host.pageUrl("index.html"));
    await ready(page, control);
    await pauseClock(page);
    let base = 0;
    // The calls sent so far. The page sends its calls in the order it makes them: once a later
    // call of the test's own has gone out, every call the page made before it has too.
    const count = async () => {
      const later = page.waitForRequest((request) => request.url().includes("/__tidyloom/invoke") &&
        JSON.parse(request.postData()).cmd === "theme_pref");
      await page.evaluate(() => { window.__TIDYLOOM__.invoke("theme_pref").catch(() => {}); });
      await later;
      return calls.length - base;
    };
    const focusAgain = () => page.evaluate(() => {
      window.dispatchEvent(new Event("blur"));
      window.dispatchEvent(new Event("focus"));
    });

    await focusAgain();
    base = await count();  // the start-up's own call, when the start took 3 s
    await page.clock.runFor(2000);
    await page.keyboard.press("Shift");
    await page.clock.runFor(2999);
    assert.equal(await count(), 0, "input starts the 3 s again");
    await page.clock.runFor(1);
    assert.equal(await count(), 1);
    await page.keyboard.press("Shift");
    await page.mouse.wheel(0, 40);
    await page.clock.runFor(60000);
    assert.equal(await count(), 1, "not again in the same focus period");

    await page.evaluate(() => window.dispatchEvent(new Event("blur")));
    await page.clock.runFor(60000);
    assert.equal(await count(), 1, "not while out of focus");
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await page.clock.runFor(3000);
    assert.equal(await count(), 2, "once more after the focus came back");
    assert.equal(await page.evaluate(() => window.__tidyloomError), undefined, "a refusal is ignored");
  });
});

test("the crash line has no timer, and a failed background status at start-up reaches it", async (t) => {
  await withPage(t, { clock: true, page: null }, async ({ page, host }) => {
    await page.route("**/__tidyloom/invoke**", (route) => {
      if (route.request().postDataJSON().cmd !== "background_status") return route.continue();
      return route.fulfill({ contentType: "application/json", body: JSON.stringify({ err: "no status today" }) });
    });
    await page.goto(host.pageUrl("index.html"));
    await page.waitForFunction(() => window.__tidyloomError === "no status today");
    await pauseClock(page);
    await page.clock.runFor(60000);
    assert.deepEqual(await statusLine(page).then((s) => ({ ...s, text: plain(s.text) })),
                     { text: "Something went wrong on this page: no status today", kind: "status warn", shown: true });
    await page.click('.tab[data-tab="help"]');
    await page.clock.runFor(60000);
    assert.match(await page.textContent("#status"), /no status today/);
  });
});

test("keys: Tab stays inside the close question; the tab row follows Left, Right, Home and End", async (t) => {
  await withPage(t, {}, async ({ page, control }) => {
    await ready(page, control);
    await control.emit("close-requested", null, "main");
    await page.waitForSelector("#ask-quit", { state: "visible" });
    const focused = () => page.evaluate(() => document.activeElement.id);
    assert.equal(await focused(), "ask-background");
    const seen = [];
    for (let i = 0; i < 5; i += 1) {
      await page.keyboard.press("Tab");
      seen.push(await focused());
    }
    assert.deepEqual(seen, ["ask-quit", "ask-login", "ask-background", "ask-quit", "ask-login"]);
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    assert.equal(await focused(), "ask-login");
    await page.click("#ask-background");
    await page.waitForSelector("#close-ask", { state: "hidden" });

    const tabIndexes = () => page.$$eval(".tab[data-tab]", (tabs) => tabs.map((b) => b.tabIndex));
    assert.deepEqual(await tabIndexes(), [0, -1, -1, -1, -1, -1], "only the shown tab is a Tab stop");
    await page.focus("#tabbtn-recipes");
    const walk = [];
    for (const key of ["ArrowRight", "ArrowRight", "End", "ArrowRight", "ArrowLeft", "Home", "ArrowLeft"]) {
      await page.keyboard.press(key);
      walk.push(await focused());
    }
    assert.deepEqual(walk, ["tabbtn-activity", "tabbtn-staging", "tabbtn-settings", "tabbtn-recipes",
                            "tabbtn-settings", "tabbtn-recipes", "tabbtn-settings"]);
    assert.equal(await page.isVisible("#tab-recipes"), true, "moving along the row shows nothing yet");
    await page.keyboard.press("Enter");
    await page.waitForSelector("#tab-settings", { state: "visible" });
    assert.deepEqual(await tabIndexes(), [-1, -1, -1, -1, -1, 0]);
    // Right to left, Left goes on along the row.
    await page.evaluate(() => { document.documentElement.dir = "rtl"; });
    await page.keyboard.press("ArrowLeft");
    assert.equal(await focused(), "tabbtn-recipes");
    await page.keyboard.press("ArrowRight");
    assert.equal(await focused(), "tabbtn-settings");
  });
});

test("at every page size on an 800-pixel window, every tab and header control shows whole", async (t) => {
  await withPage(t, { answerCloseQuestion: true, viewport: { width: 800, height: 600 } }, async ({ page, control }) => {
    await ready(page, control);
    const cut = () => page.evaluate(() => {
      const found = [];
      const inside = (inner, outer) => inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5;
      const row = document.getElementById("tabs");
      if (row.scrollWidth > row.clientWidth) found.push("the tab row scrolls");
      const rowBox = row.getBoundingClientRect();
      for (const tab of row.querySelectorAll(".tab")) {
        if (!inside(tab.getBoundingClientRect(), rowBox) || tab.scrollWidth > tab.clientWidth) {
          found.push(tab.dataset.tab);
        }
      }
      const bar = document.getElementById("topbar").getBoundingClientRect();
      const name = document.getElementById("brand-name").getBoundingClientRect();
      for (const id of ["run-all", "globe"]) {
        const control = document.getElementById(id);
        const box = control.getBoundingClientRect();
        if (!inside(box, bar) || control.scrollWidth > control.clientWidth) found.push(id);
        if (box.left < name.right && box.right > name.left) found.push(`${id} over the name`);
      }
      if (document.documentElement.scrollWidth > document.documentElement.clientWidth) found.push("the page");
      // The list head sticks right under the header, not lower.
      const head = document.querySelector("#tab-recipes .list-head");
      const zoom = Number.parseFloat(document.documentElement.style.zoom || "100") / 100;
      const below = head.getBoundingClientRect().top - document.getElementById("appbar").getBoundingClientRect().bottom;
      if (below > 18 * zoom + 1) found.push(`a gap of ${below} px under the header`);
      return found;
    });
    for (const language of ["en", "ar", "es", "fr"]) {
      await page.click("#globe");
      await page.click(`#globe-menu [data-value="${language}"]`);
      await page.waitForFunction((code) => document.documentElement.lang === code, language);
      await page.locator("#tab-recipes .list-head").waitFor();
      for (const zoom of [90, 100, 110, 125, 150]) {
        await page.evaluate(async (z) => {
          (await import("/assets/shared.js")).applyZoom(z);
          for (let frame = 0; frame < 2; frame += 1) await new Promise(requestAnimationFrame);
        }, zoom);
        assert.deepEqual(await cut(), [], `${language} at ${zoom} %`);
      }
      await page.evaluate(async () => (await import("/assets/shared.js")).applyZoom(100));
    }
  });
});
