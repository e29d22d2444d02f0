// The Recipes tab over the page host, with real folders under a temporary home.
import assert from "node:assert/strict";
import { access, mkdir, readFile, readdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";

import { countHandledReplies, repliesHandled } from "./harness.mjs";
import { card, oldFile, ownErrors, ownRecipe, storedRule, withRecipes } from "./recipes-support.mjs";

const BUILT_IN_ORDER = [
  "clean-downloads", "sweep-screenshots", "age-out-installers", "collect-money", "archive-old",
  "tidy-desktop", "pdfs-to-documents", "photos-out-of-downloads", "drain-incomplete", "sort-my-folder",
];

const exists = (file) => access(file).then(() => true, () => false);

test("a fresh configuration shows the ten built-in recipes, all off, with would lines from real files", async (t) => {
  const setup = async ({ home }) => {
    await oldFile(home, "Downloads/old notes.txt", 10);
    await oldFile(home, "Desktop/Screenshot 2026-01-01.png", 1);
  };
  await withRecipes(t, { setup }, async ({ page, errors }) => {
    const cards = page.locator("#tab-recipes .card");
    await assert.doesNotReject(cards.nth(9).waitFor());
    assert.deepEqual(await cards.evaluateAll((all) => all.map((c) => c.dataset.id)), BUILT_IN_ORDER);
    assert.equal(await page.locator("#tab-recipes .toggle:checked").count(), 0);

    const own = card(page, "sort-my-folder");
    assert.equal(await own.locator(".badge.manual").textContent(), "Manual");
    assert.equal(await own.locator(".toggle").count(), 0);
    assert.match(await own.locator(".card-name").textContent(), /^Create My Own \(needs setting up\)$/);
    assert.equal(await own.evaluate((c) => c.classList.contains("unset")), true);
    assert.equal(await own.locator(".remove").count(), 0);

    await page.waitForFunction(() => document.querySelectorAll("#tab-recipes .would:not([hidden])").length >= 2);
    assert.equal(await card(page, "clean-downloads").locator(".would").textContent(), "Would move 1 file now");
    assert.equal(await card(page, "sweep-screenshots").locator(".would").textContent(), "Would move 1 file now");
    assert.equal(await card(page, "archive-old").locator(".would").isHidden(), true);
    assert.equal((await card(page, "clean-downloads").locator(".card-desc").textContent()).replace(/[\u2066-\u2069]/g, ""),
      "Moves files left for more than 3 days in Downloads to Downloads/Sorted, one folder per kind of file.");
    // Run all with nothing on points at the start hint.
    assert.equal(await page.locator("#run-all").evaluate((b) => b.classList.contains("ghost")), true);
    assert.deepEqual(ownErrors(errors), []);
  });
});

test("switching on moves the file, reports it and the file left behind, and drops the card's would line", async (t) => {
  const setup = async ({ home }) => {
    await oldFile(home, "Downloads/old notes.txt", 10);
    await oldFile(home, "Downloads/bundle.zip", 10);
    // A file where the Archives folder should be: the archive cannot be filed.
    await oldFile(home, "Downloads/Sorted/Archives", 0);
  };
  await withRecipes(t, { setup }, async ({ page, home }) => {
    const clean = card(page, "clean-downloads");
    await page.waitForFunction(() => {
      const line = document.querySelector('.card[data-id="clean-downloads"] .would');
      return line && !line.hidden;
    });
    assert.equal(await clean.locator(".would").textContent(), "Would move 2 files now");

    await clean.locator(".toggle").click();
    await page.waitForFunction(() => document.querySelector("#status").textContent !== "");
    assert.equal(await exists(path.join(home, "Downloads/old notes.txt")), false);
    assert.equal(await exists(path.join(home, "Downloads/Sorted/Documents/old notes.txt")), true);
    assert.equal(await exists(path.join(home, "Downloads/bundle.zip")), true);
    assert.match(await page.locator("#status").textContent(), /^"Keep Downloads clean" is on\. .*1 file/);
    assert.equal(await page.locator("#status").evaluate((s) => s.classList.contains("warn")), true);
    assert.equal(await page.locator("#skips").isVisible(), true);
    assert.match(await page.locator("#skips-list").textContent(), /bundle\.zip/);

    // The recipe is on now: its card has no would line any more, and the nudge shows.
    await page.waitForFunction(() => !document.querySelector('.card[data-id="clean-downloads"] .would'));
    assert.equal(await clean.evaluate((c) => c.classList.contains("on")), true);
    assert.equal(await page.locator("#tab-recipes .login-nudge").isVisible(), true);
    assert.equal(await page.locator("#run-all").evaluate((b) => b.classList.contains("primary")), true);
    assert.equal(await page.locator("#tab-recipes .first-step").isHidden(), true);

    await card(page, "clean-downloads").locator(".toggle").click();
    await page.waitForFunction(() => document.querySelector("#status").textContent === '"Keep Downloads clean" is off.');
    assert.equal((await storedRule(page, "clean-downloads")).enabled, false);
  });
});

test("a clashing switch falls back to off with the clash in a bad flash; the clash box lists every clash", async (t) => {
  await withRecipes(t, {}, async ({ page }) => {
    await card(page, "clean-downloads").locator(".toggle").click();
    await page.waitForFunction(() => document.querySelector('.card[data-id="clean-downloads"]').classList.contains("on"));
    const photos = card(page, "photos-out-of-downloads").locator(".toggle");
    await photos.click();
    await page.waitForFunction(() => document.querySelector("#flash.bad:not([hidden])"));
    assert.equal(await photos.isChecked(), false);
    assert.match(await page.locator("#flash-text").textContent(),
      /"Photos out of Downloads" and "Keep Downloads clean" would both act on the same files/);
    assert.equal((await storedRule(page, "photos-out-of-downloads")).enabled, false);
  });

  const edit = (config) => {
    for (const rule of config.rules) {
      if (["clean-downloads", "photos-out-of-downloads", "age-out-installers"].includes(rule.id)) rule.enabled = true;
    }
  };
  await withRecipes(t, { edit }, async ({ page }) => {
    const items = page.locator("#tab-recipes .clash-box li");
    await items.first().waitFor();
    assert.equal(await items.count(), 2);
    assert.equal(await page.locator("#tab-recipes .clash-title").textContent(), "2 pairs of recipes want the same files");
    for (const sentence of await items.allTextContents()) assert.match(sentence, /would both act on the same files/);
    assert.equal(await page.locator("#tab-recipes .card.clashing").count(), 3);
  });
});

test("rename: 60 characters at most, blanks refused in the status line, the original name offered back", async (t) => {
  await withRecipes(t, {}, async ({ page }) => {
    const clean = card(page, "clean-downloads");
    await clean.locator(".card-head").click({ position: { x: 5, y: 5 } });
    await clean.locator(".rename").click();
    const field = clean.locator(".rename-field");
    assert.equal(await field.evaluate((f) => f === document.activeElement && f.selectionEnd === f.value.length), true);
    await field.fill("   ");
    await field.press("Enter");
    await page.waitForFunction(() => document.querySelector("#status").textContent !== "");
    assert.equal(await page.locator("#status").textContent(), "Give the recipe a name.");
    assert.equal(await page.locator("#status").evaluate((s) => s.classList.contains("warn")), true);
    assert.equal(await clean.locator(".rename-field").count(), 1);

    await field.fill("x".repeat(70));
    assert.equal((await field.inputValue()).length, 60);
    await field.fill("  My downloads  ");
    await clean.locator(".rename-save").click();
    await page.waitForFunction(() => document.querySelector("#flash-text").textContent === "Recipe renamed.");
    assert.equal(await clean.locator(".card-name").textContent(), "My downloads");
    assert.equal((await storedRule(page, "clean-downloads")).name, "My downloads");

    await clean.locator(".rename").click();
    await clean.locator(".rename-original").waitFor();
    await clean.locator(".rename-original").click();
    await page.waitForFunction(() => document.querySelector('.card[data-id="clean-downloads"] .card-name')?.textContent === "Keep Downloads clean");
    await clean.locator(".rename").click();
    await clean.locator(".rename-field").waitFor();
    assert.equal(await clean.locator(".rename-original").isHidden(), true);
    await clean.locator(".rename-field").press("Escape");
    await clean.locator(".card-name").waitFor();
  });
});

test("add opens the new recipe; remove arms for 5 seconds, then removes on a second click", async (t) => {
  await withRecipes(t, { clock: true }, async ({ page }) => {
    await page.locator("#add-rule").click();
    const added = card(page, "custom-1");
    await added.locator(".editor").waitFor();
    assert.equal(await page.locator("#flash-text").textContent(),
      '"Create My Own 2" added. Choose its folders and what it should do, then save.');
    assert.equal(await page.locator("#tab-recipes .card").last().getAttribute("data-id"), "custom-1");

    const remove = added.locator(".remove");
    await remove.click();
    assert.equal(await remove.textContent(), "Remove for good?");
    assert.equal(await remove.evaluate((b) => b.classList.contains("armed")), true);
    await page.clock.runFor(5100);
    assert.equal(await remove.textContent(), "Remove");
    await remove.click();
    assert.equal(await remove.textContent(), "Remove for good?");
    assert.equal(await page.locator("#tab-recipes .card").count(), 11);
    await remove.click();
    await page.waitForFunction(() => !document.querySelector('.card[data-id="custom-1"]'));
    assert.equal(await page.locator("#flash-text").textContent(), '"Create My Own 2" removed.');
    assert.equal(await storedRule(page, "custom-1"), undefined);
  });
});

test("export and import through the dialogs: a valid exchange file, missing folders reported, cancel shows nothing", async (t) => {
  await withRecipes(t, {}, async ({ page, control, home }) => {
    const menu = async (id) => {
      await page.locator("#more-recipes").click();
      await page.locator(`#${id}`).click();
    };
    await menu("export-recipes");
    await page.waitForFunction(() => document.querySelector("#flash.bad:not([hidden])"));
    assert.match(await page.locator("#flash-text").textContent(), /^There is nothing to export yet/);
    await page.locator("#flash-x").click();

    await page.locator("#add-rule").click();
    await card(page, "custom-1").locator(".editor").waitFor();
    const target = path.join(home, "Documents", "mine.json");
    await control.queueDialog(target);
    await menu("export-recipes");
    await page.waitForFunction(() => /^Exported/.test(document.querySelector("#flash-text").textContent));
    assert.equal(await page.locator("#flash-text").textContent(), `Exported 1 recipe to \u2068${target}\u2069.`);
    const written = JSON.parse(await readFile(target, "utf8"));
    assert.equal(written.format, "tidyloom-recipes");
    assert.equal(written.version, 1);
    assert.deepEqual(written.recipes.map((r) => r.name), ["Create My Own 2"]);

    await page.locator("#flash-x").click();
    for (const [id, cmd] of [["export-recipes", "export_recipes"], ["import-recipes", "import_recipes"]]) {
      await control.queueDialog(null);
      await countHandledReplies(page);
      await menu(id);
      await repliesHandled(page, cmd);
      assert.equal(await page.locator("#flash").isHidden(), true, id);
    }
    assert.equal(await page.locator("#tab-recipes .import-report").count(), 0);

    const file = path.join(home, "in.json");
    await writeFile(file, JSON.stringify({ format: "tidyloom-recipes", version: 1, recipes: [
      ownRecipe("x", { name: "From elsewhere", watches: ["/nowhere/inbox"] }),
    ] }));
    await control.queueDialog(file);
    await menu("import-recipes");
    await page.locator("#tab-recipes .import-report").waitFor();
    assert.equal(await page.locator("#flash-text").textContent(), "Imported 1 recipe.");
    assert.match(await page.locator("#tab-recipes .import-report").textContent(),
      /From elsewhere.*\/nowhere\/inbox\u2069 does not exist on this computer/);
    await page.locator("#import-done").click();
    await page.waitForFunction(() => !document.querySelector("#tab-recipes .import-report"));
  });
});

test("check all lists every complete recipe with its count, 0 included", async (t) => {
  const setup = ({ home }) => oldFile(home, "Downloads/old notes.txt", 10);
  await withRecipes(t, { setup }, async ({ page }) => {
    await page.locator("#more-recipes").click();
    await page.locator("#check-all").click();
    const section = page.locator("#tab-recipes .check-all");
    await section.waitFor();
    const items = await section.locator("li").allTextContents();
    assert.equal(items.length, 9);
    assert.match(items[0], /^Keep Downloads clean .*Would move 1 file now$/);
    assert.match(items[1], /Would move 0 files now$/);
    assert.equal(await page.locator("#tab-recipes .more-menu").isHidden(), true);
  });
});

// Counts the commands the page sends, by name.
function countCommands(page) {
  const counts = new Map();
  page.on("request", (request) => {
    if (!request.url().includes("/__tidyloom/invoke")) return;
    const { cmd } = request.postDataJSON();
    counts.set(cmd, (counts.get(cmd) ?? 0) + 1);
  });
  return (cmd) => counts.get(cmd) ?? 0;
}

test("a switch changes its own card and the nudge only: check-all results, an open editor and its dry run stay", async (t) => {
  const setup = async ({ home }) => {
    await oldFile(home, "Downloads/old notes.txt", 10);
    await oldFile(home, "Desktop/Screenshot 2026-01-01.png", 1);
  };
  await withRecipes(t, { setup }, async ({ page }) => {
    const sent = countCommands(page);
    const shots = card(page, "sweep-screenshots");
    await shots.locator(".card-head").click({ position: { x: 5, y: 5 } });
    await shots.locator('[data-field="dry-run"]').click();
    await shots.locator(".dryrun-title").waitFor();
    await page.locator("#more-recipes").click();
    await page.locator("#check-all").click();
    await page.locator("#tab-recipes .check-all").waitFor();
    await page.waitForFunction(() => !document.querySelector("#check-all.working"));
    const previews = sent("preview_rule");
    const configs = sent("get_config");

    const clean = card(page, "clean-downloads");
    await clean.locator(".toggle").click();
    await page.waitForFunction(() => /is on/.test(document.querySelector("#status").textContent));
    assert.equal(await clean.locator(".would").count(), 0);
    assert.equal(await page.locator("#tab-recipes .login-nudge").isVisible(), true);
    assert.equal(await page.locator("#tab-recipes .check-all").isVisible(), true);
    assert.equal(await shots.locator(".dryrun").isVisible(), true);
    assert.equal(await clean.locator(".toggle").evaluate((s) => s === document.activeElement), true);

    await clean.locator(".toggle").click();
    await page.waitForFunction(() => /is off/.test(document.querySelector("#status").textContent));
    assert.equal(await page.locator("#tab-recipes .login-nudge").count(), 0);
    await clean.locator(".would").waitFor({ state: "attached" });
    assert.equal(sent("preview_rule") - previews, 1, "one dry run, for the card switched off");
    assert.equal(await clean.locator(".would").count(), 1);
    assert.equal(sent("get_config"), configs, "the tab was not drawn again");
    assert.equal(await page.locator("#tab-recipes .check-all").isVisible(), true);
    assert.equal(await shots.locator(".dryrun").isVisible(), true);
  });
});

test("an older redraw that finishes last does not draw over a newer one", async (t) => {
  await withRecipes(t, {}, async ({ page }) => {
    let release;
    const released = new Promise((resolve) => { release = resolve; });
    let held = false;
    let asked = 0;
    await countHandledReplies(page);
    await page.route("**/__tidyloom/invoke**", async (route) => {
      if (route.request().postDataJSON().cmd === "get_config") asked += 1;
      if (held || route.request().postDataJSON().cmd !== "get_config") return route.continue();
      held = true;
      const response = await route.fetch();
      await released;
      await route.fulfill({ response });
    });
    await page.click('.tab[data-tab="recipes"]');
    while (!held) await page.waitForTimeout(20);
    await page.evaluate(async () => {
      const config = await window.__TIDYLOOM__.invoke("get_config");
      const rule = config.rules.find((r) => r.id === "clean-downloads");
      await window.__TIDYLOOM__.invoke("update_rule", { rule: { ...rule, name: "Newer name" } });
    });
    await page.click('.tab[data-tab="recipes"]');
    await page.waitForFunction(() => document.querySelector('.card[data-id="clean-downloads"] .card-name')?.textContent === "Newer name");
    release();
    // The held reply, the oldest, was handled with the rest.
    await repliesHandled(page, "get_config", asked);
    assert.equal(await card(page, "clean-downloads").locator(".card-name").textContent(), "Newer name");
  });
});

test("the More menu closes on Escape with the focus on its button; check all comes into view", async (t) => {
  await withRecipes(t, { viewport: { width: 800, height: 600 } }, async ({ page }) => {
    await page.locator("#more-recipes").click();
    await page.locator("#check-all").waitFor();
    await page.keyboard.press("Escape");
    assert.equal(await page.locator("#tab-recipes .more-menu").isHidden(), true);
    assert.equal(await page.evaluate(() => document.activeElement.id), "more-recipes");
    assert.equal(await page.getAttribute("#more-recipes", "aria-expanded"), "false");

    await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    await page.locator("#more-recipes").click();
    await page.locator("#check-all").click();
    await page.locator("#tab-recipes .check-all").waitFor();
    const place = await page.evaluate(() => {
      const head = document.querySelector("#tab-recipes .list-head").getBoundingClientRect();
      const section = document.querySelector("#tab-recipes .check-all").getBoundingClientRect();
      return { headBottom: head.bottom, top: section.top, height: innerHeight };
    });
    assert.ok(place.top >= place.headBottom - 1 && place.top < place.headBottom + 40,
              `the results start right under the list head: ${JSON.stringify(place)}`);
  });
});
