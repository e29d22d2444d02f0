// The pages' copy of the locale tables, imported as the pages import it, holds every
// table of the program key for key and text for text, in the tables' own order.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath, pathToFileURL } from "node:url";
import { assetsDir } from "./staged.mjs";

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const { TABLES } = await import(pathToFileURL(path.join(assetsDir, "locales.js")));

test("the generated locale module equals the program's tables", async () => {
  assert.deepEqual(Object.keys(TABLES), ["en", "ar", "es", "fr"]);
  for (const code of Object.keys(TABLES)) {
    const source = JSON.parse(await readFile(path.join(repoRoot, "src/i18n", `${code}.json`), "utf8"));
    assert.deepEqual(Object.keys(TABLES[code]), Object.keys(source), code);
    assert.deepEqual(TABLES[code], source, code);
    assert.equal(Object.getPrototypeOf(TABLES[code]), Object.prototype, code);
  }
});
