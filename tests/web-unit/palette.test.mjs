// Both pages draw from one palette: every colour is named once, with its light and dark value,
// in palette.css, and the page sheets use the names only.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../web/assets");
const read = (name) => fs.readFileSync(path.join(web, name), "utf8");
const COLOUR = /#[0-9a-f]{3,8}\b|\brgba?\(|\bhsla?\(/gi;

test("the palette names each colour once, light and dark side by side", () => {
  const palette = read("palette.css");
  const names = [...palette.matchAll(/^\s*(--[a-z0-9-]+):\s*light-dark\(/gm)].map((m) => m[1]);
  assert.ok(names.length >= 30, `${names.length} colours`);
  assert.equal(new Set(names).size, names.length, "no colour twice");
  assert.equal(palette.match(COLOUR).length, names.length * 2, "every colour literal is inside a light-dark pair");
});

test("the page sheets use the palette's names and hold no colour of their own", () => {
  const sheets = fs.readdirSync(web).filter((f) => f.endsWith(".css") && f !== "palette.css");
  assert.ok(sheets.includes("main.css") && sheets.includes("pill.css"));
  for (const sheet of sheets) assert.deepEqual(read(sheet).match(COLOUR) ?? [], [], sheet);
  for (const page of ["main.css", "pill.css"]) assert.match(read(page), /^@import url\("palette\.css"\);$/m, page);
});
