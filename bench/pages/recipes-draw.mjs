// Draw times of the Recipes tab and of the editor's dry-run list in headless Chromium.
//   node bench/pages/recipes-draw.mjs      (after the build: page host and staged pages)
// Prints one figure a line, each with its ratio to a baseline measured in the same run:
// the tab against the bare get_config + get_conflicts round trip it needs, and the dry-run
// list against the preview_rule reply it draws.
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";

import { launchBrowser, startHost } from "../../tests/pages/harness.mjs";
import { freshConfig, ownRecipe } from "../../tests/pages/recipes-support.mjs";

const OWN_RECIPES = 200;
const DRY_RUN_FILES = 10000;
const ROUNDS = 5;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  const root = await mkdtemp(path.join(tmpdir(), "tidyloom-bench-"));
  const home = path.join(root, "home");
  const inbox = path.join(home, "Inbox");
  await mkdir(inbox, { recursive: true });
  for (const place of ["Downloads", "Desktop", "Documents", "Pictures"]) {
    await mkdir(path.join(home, place), { recursive: true });
  }
  for (let i = 0; i < DRY_RUN_FILES; i += 1) await writeFile(path.join(inbox, `file ${i}.txt`), "");

  const config = await freshConfig(home);
  for (let i = 1; i <= OWN_RECIPES; i += 1) {
    config.rules.push(ownRecipe(`custom-${i}`, {
      name: `Own recipe ${i}`,
      conditions: { name_patterns: [`*report ${i}*`], older_than_days: i % 30 },
      action: { kind: "move_to", dest: `{documents}/Reports/${i}/{year}` },
    }));
  }
  config.rules.push(ownRecipe("inbox", { name: "Inbox", watches: [inbox] }));

  const host = await startHost({ home, dataDir: path.join(root, "data"), config });
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
    await page.goto(host.pageUrl());
    await page.locator("#tab-recipes .card").first().waitFor();

    const tab = await page.evaluate(async (rounds) => {
      const bridge = window.__TIDYLOOM__;
      const recipes = await import("/assets/tab-recipes.js");
      const panel = document.getElementById("tab-recipes");
      const draws = [];
      const trips = [];
      for (let i = 0; i < rounds; i += 1) {
        // Let the previous draw's would lines finish their dry runs first.
        await new Promise((resolve) => setTimeout(resolve, 1500));
        let t0 = performance.now();
        await Promise.all([bridge.invoke("get_config", {}), bridge.invoke("get_conflicts", {})]);
        trips.push(performance.now() - t0);
        t0 = performance.now();
        await recipes.render(panel);
        await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
        draws.push(performance.now() - t0);
      }
      return { draws, trips, cards: panel.querySelectorAll(".card").length };
    }, ROUNDS);

    const dry = await page.evaluate(async ([rounds, inboxPath]) => {
      const bridge = window.__TIDYLOOM__;
      const { drawDryRun } = await import("/assets/tab-editor.js");
      const config = await bridge.invoke("get_config", {});
      const rule = config.rules.find((r) => r.id === "inbox");
      const replies = [];
      const draws = [];
      let entries = 0;
      for (let i = 0; i < rounds; i += 1) {
        let t0 = performance.now();
        const report = await bridge.invoke("preview_rule", { rule });
        replies.push(performance.now() - t0);
        entries = report.entries.length;
        const area = document.createElement("div");
        document.body.append(area);
        t0 = performance.now();
        drawDryRun(area, report, "/");
        void area.offsetHeight;
        draws.push(performance.now() - t0);
        area.remove();
      }
      return { replies, draws, entries, inboxPath };
    }, [ROUNDS, inbox]);

    const tabDraw = median(tab.draws);
    const tabTrip = median(tab.trips);
    const dryDraw = median(dry.draws);
    const dryReply = median(dry.replies);
    console.log(`recipes tab draw (${tab.cards} cards): ${tabDraw.toFixed(1)} ms, ` +
      `${(tabDraw / tabTrip).toFixed(2)}x its get_config+get_conflicts round trip (${tabTrip.toFixed(1)} ms)`);
    console.log(`dry-run list draw (${dry.entries} entries): ${dryDraw.toFixed(2)} ms, ` +
      `${(dryDraw / dryReply).toFixed(3)}x its preview_rule reply (${dryReply.toFixed(1)} ms)`);
  } finally {
    await browser.close();
    await host.stop();
    await rm(root, { recursive: true, force: true });
  }
}

await main();
