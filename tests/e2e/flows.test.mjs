// The real program end to end, as a user meets it: its own window engine and bridge,
// real folders under a temporary home, the tray read and clicked through a test tray host.
// The steps build on each other and run in order; each leaves a picture of the screen in
// build/screenshots/e2e.
import assert from "node:assert/strict";
import { existsSync, readFileSync, readdirSync, renameSync, utimesSync, writeFileSync } from "node:fs";
import { join, relative } from "node:path";
import { after, before, describe, it } from "node:test";

import { Desktop, catalogueText } from "./harness.mjs";
import { darkPixels, decodePng, lightPixels } from "./png.mjs";
import { PATIENCE_MS, sleep, waitFor } from "./webdriver.mjs";

const MAIN = "Tidyloom";
const NOTICE = "Tidyloom notice";
const DAY = 24 * 60 * 60;

// Every file under `folder`, as paths relative to it.
function filesUnder(folder) {
  const out = [];
  for (const entry of readdirSync(folder, { withFileTypes: true, recursive: true })) {
    if (entry.isFile()) out.push(relative(folder, join(entry.path, entry.name)));
  }
  return out.sort();
}

// A file written elsewhere, dated `days` ago, then moved into `folder` as a file manager
// would drop it there.
function drop(desktop, folder, name, days) {
  const made = join(desktop.outside, name);
  writeFileSync(made, `${name}\n`);
  const when = Date.now() / 1000 - days * DAY;
  utimesSync(made, when, when);
  renameSync(made, join(folder, name));
}

// The web process of the main window: the program's first (the notice's comes later).
function mainWebProcess(programPid) {
  const children = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      const comm = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      // fields[1] is the parent, fields[19] the start time.
      if (Number(fields[1]) === programPid && comm.startsWith("WebKitWebProces")) {
        children.push({ pid: Number(name), start: Number(fields[19]) });
      }
    } catch {
      // Gone meanwhile.
    }
  }
  children.sort((a, b) => a.start - b.start || a.pid - b.pid);
  return children.length ? children[0].pid : null;
}

function boxOf(page, id) {
  return page.execute(`const b = document.getElementById(arguments[0]).getBoundingClientRect();
    return { x: b.x, y: b.y, width: b.width, height: b.height };`, id);
}

// The ink drawn in an element's box on a page picture.
// The ink in an element's box on the driver's pictures of the page, taken again for up to
// `ms` until there is some: a new view's first frames come late on a software renderer.
async function shotInkOf(desktop, page, name, id, ms = PATIENCE_MS) {
  const box = await boxOf(page, id);
  const end = Date.now() + ms;
  let ink = 0;
  do {
    ink = darkPixels(decodePng(readFileSync(await desktop.shot(name))), box);
    if (ink > 50) break;
    await sleep(200);
  } while (Date.now() < end);
  return ink;
}

// The ink drawn in an element's box of a window at `where`, on pictures of the whole screen
// taken for up to `ms` until there is some: what the user sees once the page has changed. A
// box not yet painted (no light background in most of it) has no ink.
async function screenInkOf(desktop, page, name, where, id, ms = PATIENCE_MS) {
  const box = await boxOf(page, id);
  const onScreen = { ...box, x: box.x + where.x, y: box.y + where.y };
  const end = Date.now() + ms;
  let ink = 0;
  do {
    const picture = decodePng(readFileSync(await desktop.screen(name)));
    const painted = lightPixels(picture, onScreen) > (box.width * box.height) / 2;
    ink = painted ? darkPixels(picture, onScreen) : 0;
  } while (ink <= 50 && Date.now() < end);
  return ink;
}

function waitFiled(desktop, name) {
  return waitFor(`${name} to be filed`, () => {
    const found = filesUnder(desktop.downloads).find((p) => p.endsWith(`/${name}`));
    return found && !existsSync(join(desktop.downloads, name)) ? found : null;
  });
}

describe("the real program", { timeout: 15 * PATIENCE_MS }, () => {
  let desktop;
  let page;

  before(async () => {
    desktop = await Desktop.start();
    // An old file waits in Downloads before the first start.
    drop(desktop, desktop.downloads, "old-notes.txt", 30);
    page = await desktop.launch();
  });

  after(async () => {
    if (desktop) await desktop.stop();
  });

  const pageLooks = (script, ...args) => page.execute(script, ...args);

  it("first start shows the Recipes tab and asks what closing should do", async () => {
    const main = await desktop.waitWindow(MAIN, (w) => w.found && w.viewable, "the main window");
    assert.ok(main.width >= 720 && main.height >= 520, JSON.stringify(main));
    await page.waitShown('#tab-recipes .card[data-id="clean-downloads"]');
    const ask = await page.waitShown("#close-ask");
    assert.equal(await (await page.find("#ask-title")).text(), catalogueText("en", "close_ask.first_title"));
    assert.equal(await (await page.find("#ask-later")).displayed(), true);
    assert.equal(await (await page.find("#tabbtn-recipes")).attribute("aria-selected"), "true");
    assert.equal(await pageLooks("return document.getElementById('tab-activity').hidden"), true);
    // Nothing is switched on yet: the old file stays where it is.
    assert.ok(existsSync(join(desktop.downloads, "old-notes.txt")));
    const menu = await desktop.trayMenu();
    assert.deepEqual(menu.filter((e) => e.type !== "separator").map((e) => e.label),
                     ["tray.open", "tray.find", "tray.run", "tray.quit"].map((k) => catalogueText("en", k)));
    assert.ok(await shotInkOf(desktop, page, "01-first-start", "ask-title") > 50, "the question is drawn");
    await (await page.find("#ask-background")).click();
    await waitFor("the question to go", async () => !(await ask.displayed()));
  });

  it("switching on Keep Downloads clean files the old file", async () => {
    const toggle = await page.find('#tab-recipes .card[data-id="clean-downloads"] .toggle');
    assert.equal(await toggle.property("checked"), false);
    await toggle.click();
    const filed = await waitFiled(desktop, "old-notes.txt");
    await waitFor("the card to show it is on", () =>
      pageLooks(`return document.querySelector('#tab-recipes .card[data-id="clean-downloads"]').classList.contains("on")`));
    const status = await (await page.find("#status")).text();
    assert.match(status, new RegExp(catalogueText("en", "recipe.clean_downloads.name")));
    await desktop.shot("02-recipe-on");
    assert.ok(filed.split("/").length >= 2, filed);
  });

  // The notice comes while the main window is out of the way: minimised here.
  let pillHandle;
  let noticeInk = 0;
  // The notice hides by itself 8 s after it was stored (the shell's own tests hold that to
  // the millisecond on the main loop's time): it was stored after the file was dropped, so
  // it cannot go sooner than 8 s after the drop.
  it("a file dropped into Downloads is filed and the notice shows at the bottom-right, then hides", async (t) => {
    await desktop.minimiseWindow(MAIN);
    await desktop.waitWindow(MAIN, (w) => !w.viewable, "the main window to be minimised");
    const droppedAt = Date.now();
    drop(desktop, desktop.downloads, "invoice-copy.txt", 10);
    let shownAt = 0;
    const [filed, shown] = await Promise.all([
      waitFiled(desktop, "invoice-copy.txt"),
      desktop.waitWindow(NOTICE, (w) => w.found && w.viewable && (shownAt = Date.now()), "the notice"),
    ]);
    // Watched while the pictures are taken.
    let hiddenAt = 0;
    const hidden = desktop.waitWindow(NOTICE, (w) => !w.viewable && (hiddenAt = Date.now()),
                                      "the notice to hide");
    hidden.catch(() => {});
    const area = desktop.workarea;
    assert.equal(shown.x + shown.width, area.x + area.width - 24, JSON.stringify({ shown, area }));
    assert.equal(shown.y + shown.height, area.y + area.height - 24, JSON.stringify({ shown, area }));
    assert.equal(shown.active, false, "the notice never takes the focus");
    pillHandle = (await page.windowHandles()).find((h) => h !== desktop.mainHandle);
    assert.ok(pillHandle, "the notice's page is a window of the session");
    await page.switchToWindow(pillHandle);
    // Looked at as soon as the page has its title: the screen shows it a frame or so later.
    const title = await waitFor("the notice's title", () =>
      pageLooks("return document.getElementById('pill-title').textContent"), { every: 20 });
    // The notice is drawn without the engine's compositor, which the driver cannot picture:
    // the screen is.
    noticeInk = await screenInkOf(desktop, page, "03-notice", shown, "pill-title");
    assert.match(title, /invoice-copy\.txt/);
    await page.waitShown("#pill");
    await hidden;
    t.diagnostic(`shown ${(shownAt - droppedAt) / 1000} s after the drop, hidden ${(hiddenAt - shownAt) / 1000} s later`);
    assert.ok(hiddenAt - droppedAt >= 8000, `hid ${(hiddenAt - droppedAt) / 1000} s after the drop`);
    assert.ok(filed.endsWith("invoice-copy.txt"));
  });

  it("the notice draws its title as it shows", () => {
    assert.ok(noticeInk > 50, `ink in the title's box: ${noticeInk}`);
  });

  it("clicking the notice opens the Logbook", async () => {
    drop(desktop, desktop.downloads, "holiday-plan.txt", 10);
    await waitFiled(desktop, "holiday-plan.txt");
    await desktop.waitWindow(NOTICE, (w) => w.viewable, "the notice again");
    await page.switchToWindow(pillHandle);
    await (await page.waitShown("#pill")).click();
    await desktop.waitWindow(NOTICE, (w) => !w.viewable, "the notice to go");
    await desktop.waitWindow(MAIN, (w) => w.viewable && w.active, "the main window in front");
    await page.switchToWindow(desktop.mainHandle);
    await page.waitShown("#tab-activity");
    assert.equal(await (await page.find("#tabbtn-activity")).attribute("aria-selected"), "true");
    await waitFor("the Logbook to list the file", () =>
      pageLooks(`return [...document.querySelectorAll("#tab-activity .log-name")].some((n) => n.textContent === "holiday-plan.txt")`));
    await desktop.shot("04-logbook");
  });

  it("Undo puts the file back, and it stays there", async () => {
    const undo = await page.execute(`
      const row = [...document.querySelectorAll("#tab-activity tr.entry")]
        .find((r) => r.querySelector(".log-name").textContent === "holiday-plan.txt");
      return row.querySelector("button.undo");`);
    await page.elementFrom(undo).click();
    await waitFor("the file back in Downloads", () => existsSync(join(desktop.downloads, "holiday-plan.txt")));
    await waitFor("the row to offer Redo", () => pageLooks(`
      const row = [...document.querySelectorAll("#tab-activity tr.entry")]
        .find((r) => r.querySelector(".log-name").textContent === "holiday-plan.txt");
      return row && row.querySelector("button.redo") !== null;`));
    await desktop.shot("05-undone");
    // A file dropped after it is filed by a pass that also met the file put back, which
    // stays: it is not filed again.
    drop(desktop, desktop.downloads, "after-undo.txt", 10);
    await waitFiled(desktop, "after-undo.txt");
    assert.ok(existsSync(join(desktop.downloads, "holiday-plan.txt")));
    assert.equal(filesUnder(desktop.downloads).filter((p) => p.endsWith("holiday-plan.txt")).length, 1);
  });

  it("a second start brings the window to the front", async () => {
    await desktop.minimiseWindow(MAIN);
    await desktop.waitWindow(MAIN, (w) => !w.viewable, "the main window to be minimised");
    assert.equal(await desktop.startAgain(), 0);
    await desktop.waitWindow(MAIN, (w) => w.viewable && w.active, "the main window in front");
    assert.equal(desktop.program.exitCode, null, "the first start runs on");
    await desktop.screen("06-second-start");
    await desktop.shot("06-second-start");
  });

  it("choosing Arabic mirrors the page and relabels the tray menu", async () => {
    await (await page.find("#tabbtn-settings")).click();
    await (await page.waitShown('#tab-settings input[name="language"][value="ar"]')).click();
    await waitFor("the page in Arabic", () =>
      pageLooks("return document.documentElement.lang === 'ar' && document.documentElement.dir === 'rtl'"));
    assert.equal(await (await page.find("#tabbtn-settings")).text(), catalogueText("ar", "tabs.settings"));
    // Mirrored: the first tab sits at the right end of the tab row.
    const [first, last] = await pageLooks(`
      const tabs = [...document.querySelectorAll("#tabs .tab")].map((t) => t.getBoundingClientRect().left);
      return [tabs[0], tabs[tabs.length - 1]];`);
    assert.ok(first > last, `tabs from ${first} to ${last}`);
    const wanted = ["tray.open", "tray.find", "tray.run", "tray.quit"].map((k) => catalogueText("ar", k));
    await waitFor("the tray menu in Arabic", async () =>
      JSON.stringify((await desktop.trayMenu()).filter((e) => e.type !== "separator").map((e) => e.label)) ===
      JSON.stringify(wanted));
    await desktop.shot("07-arabic");
  });

  it("closing to the tray and opening again from the tray menu keeps the page as it was", async () => {
    // The tab shows what it drew before until it is drawn anew: the search box typed into
    // is the new one.
    await pageLooks('document.getElementById("tab-activity").replaceChildren()');
    await (await page.find("#tabbtn-activity")).click();
    const search = await page.waitShown("#log-q");
    await search.type("holiday");
    await pageLooks("window.__untouched = true;");
    await desktop.closeWindow(MAIN);
    await desktop.waitWindow(MAIN, (w) => !w.viewable, "the window to go to the tray");
    // The tray menu, read from the program's main loop after it handled the close.
    assert.ok((await desktop.trayMenu()).length > 0);
    assert.equal(desktop.program.exitCode, null, "the program runs on in the tray");
    await desktop.screen("08-in-tray");
    await desktop.clickTray(0);
    await desktop.waitWindow(MAIN, (w) => w.viewable && w.active, "the window back from the tray");
    const kept = await pageLooks(`return {
      untouched: window.__untouched === true,
      tab: document.querySelector("#tabs .tab.active").dataset.tab,
      query: document.getElementById("log-q").value,
      dir: document.documentElement.dir,
    };`);
    assert.deepEqual(kept, { untouched: true, tab: "activity", query: "holiday", dir: "rtl" });
    await desktop.shot("08-back-from-tray");
  });

  // The page comes back by itself; how soon is a figure of the run, not a limit of the test.
  it("a killed page comes back by itself, and closing still works", async (t) => {
    await pageLooks("window.__beforeKill = true;");
    const killed = mainWebProcess(desktop.program.pid);
    assert.ok(killed, "no web process of the program");
    const at = Date.now();
    process.kill(killed, "SIGKILL");
    // The driver's session ends with the page's web process: a new one looks at the page
    // once the page is back.
    await waitFor("the page to come back", async () => {
      try {
        return await pageLooks(`return document.readyState === "complete" && window.__beforeKill === undefined &&
          document.querySelector('#tab-recipes .card[data-id="clean-downloads"]') !== null`);
      } catch (error) {
        if (/invalid session id/.test(error.message)) page = await desktop.reattach(1000);
        throw error;
      }
    }, { every: 50 });
    t.diagnostic(`the page was back ${(Date.now() - at) / 1000} s after its web process was killed`);
    await desktop.shot("09-page-back");
    await desktop.closeWindow(MAIN);
    await desktop.waitWindow(MAIN, (w) => !w.viewable, "the window to go to the tray");
    await desktop.clickTray(0);
    await desktop.waitWindow(MAIN, (w) => w.viewable, "the window back from the tray");
  });

  it("Quit in the tray menu ends the program; without the switch no driver gets in", async () => {
    const menu = await desktop.trayMenu();
    assert.equal(menu[4].label, catalogueText("ar", "tray.quit"));
    // The program may end before it answers the click.
    await desktop.clickTray(4).catch(() => {});
    const ended = await desktop.programEnded();
    assert.deepEqual(ended, { code: 0, signal: null });
    const refused = await desktop.launch({ automation: false, sessionTimeout: 4000 }).then(
      () => null, (error) => error);
    assert.ok(refused, "a session was opened without the switch");
    assert.match(refused.message, /timed out waiting for a WebDriver session/);
  });
});
