// Shared steps of the Recipes tab and editor tests: configurations made from the program's
// own fresh one, real files under a temporary home, and command calls from the page.
import { execFileSync } from "node:child_process";
import { mkdir, mkdtemp, rm, utimes, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";

import { buildDir, withPage } from "./harness.mjs";

const DAY_MS = 24 * 60 * 60 * 1000;
export const PLACES = ["Downloads", "Desktop", "Documents", "Pictures"];

// The configuration a first start makes for `home`, from the command layer's own driver.
export async function freshConfig(home) {
  const dataDir = await mkdtemp(path.join(tmpdir(), "tidyloom-fresh-"));
  try {
    const out = execFileSync(path.join(buildDir, "bin", "tidyloom-invoke"), {
      input: '{"cmd": "get_config", "args": {}}\n',
      env: { PATH: process.env.PATH, TIDYLOOM_HOME: home, TIDYLOOM_DATA_DIR: dataDir, HOME: home,
             XDG_CONFIG_HOME: path.join(home, ".config"), LANGUAGE: "en" },
    }).toString();
    return JSON.parse(out.split("\n").find((l) => l.startsWith('{"ok"'))).ok;
  } finally {
    await rm(dataDir, { recursive: true, force: true });
  }
}

// Writes a file under the home, `days` old.
export async function oldFile(home, relative, days = 10, text = "x") {
  const file = path.join(home, relative);
  await mkdir(path.dirname(file), { recursive: true });
  await writeFile(file, text);
  const when = new Date(Date.now() - days * DAY_MS);
  await utimes(file, when, when);
  return file;
}

export function invoke(page, command, args = {}) {
  return page.evaluate(([c, a]) => window.__TIDYLOOM__.invoke(c, a), [command, args]);
}

export async function storedRule(page, id) {
  const config = await invoke(page, "get_config");
  return config.rules.find((r) => r.id === id);
}

export function card(page, id) {
  return page.locator(`#tab-recipes .card[data-id="${id}"]`);
}

// Opens the main page on a fresh home with the four places. `setup({home})` runs first
// (files, folders); `edit(config, {home})` changes the fresh configuration before start.
export async function withRecipes(t, options, fn) {
  const { setup, edit, ...pageOptions } = options;
  const root = await mkdtemp(path.join(tmpdir(), "tidyloom-recipes-"));
  const home = path.join(root, "home");
  const dataDir = path.join(root, "data");
  try {
    for (const place of PLACES) await mkdir(path.join(home, place), { recursive: true });
    if (setup) await setup({ home });
    let config;
    if (edit) {
      config = await freshConfig(home);
      edit(config, { home });
    }
    return await withPage(t, { home, dataDir, config, answerCloseQuestion: true, ...pageOptions },
                          async (ctx) => {
      await ctx.page.locator("#tab-recipes .card").first().waitFor();
      return fn({ ...ctx, home, dataDir });
    });
  } finally {
    await rm(root, { recursive: true, force: true });
  }
}

// An own recipe as add_rule makes it, with changes.
export function ownRecipe(id, { conditions = {}, ...changes } = {}) {
  return {
    id, name: id, enabled: false, watches: ["{downloads}"],
    conditions: { extensions: [], categories: [], name_patterns: [], exclude_patterns: [],
                  older_than_days: null, ...conditions },
    action: { kind: "move_to", dest: "{documents}/Out" },
    mode: "watch", include_junk: false, preset: null, ...changes,
  };
}

// The page's errors, less a style sheet of another tab that the tree may not hold yet.
export function ownErrors(errors) {
  return errors.filter((e) => !/\/assets\/tabs\.css/.test(e));
}
