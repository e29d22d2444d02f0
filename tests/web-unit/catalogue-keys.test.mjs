// The four locale tables hold one key set, every counted family complete in each language, and
// the pages carry the program's tables unchanged.
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { assetsDir } from "./staged.mjs";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const LANGS = ["en", "ar", "es", "fr"];
const FORMS = {
  en: ["one", "other"],
  ar: ["zero", "one", "two", "few", "many", "other"],
  es: ["one", "many", "other"],
  fr: ["one", "many", "other"],
};
const tables = Object.fromEntries(LANGS.map((lang) => [
  lang, JSON.parse(fs.readFileSync(path.join(ROOT, "src/i18n", `${lang}.json`), "utf8")),
]));
const english = Object.keys(tables.en);
const bases = new Set(english.filter((k) => k.endsWith(".one") && `${k.slice(0, -4)}.other` in tables.en)
  .map((k) => k.slice(0, -4)));
const baseOf = (key) => key.slice(0, key.lastIndexOf("."));
const formOf = (key) => key.slice(key.lastIndexOf(".") + 1);

test("every language holds the English keys and every form of every counted family", () => {
  const plain = english.filter((k) => !bases.has(baseOf(k)));
  for (const lang of LANGS) {
    const keys = new Set(Object.keys(tables[lang]));
    const want = new Set(plain);
    for (const base of bases) for (const form of FORMS[lang]) want.add(`${base}.${form}`);
    const missing = [...want].filter((k) => !keys.has(k));
    const stray = [...keys].filter((k) => !want.has(k));
    assert.deepEqual(missing, [], `${lang}: missing keys`);
    assert.deepEqual(stray, [], `${lang}: keys English does not have`);
  }
});

test("an Arabic counted text keeps its number away from Latin words", () => {
  // Beside a Latin name the number joins the left-to-right run and reads on the wrong side
  // of its noun ("ترك 6 Tidyloom ملفات").
  const besideLatin = /\{n\}[\s\u00a0]*[A-Za-z]|[A-Za-z][\s\u00a0]*\{n\}/;
  for (const base of bases) {
    for (const form of FORMS.ar) {
      const text = tables.ar[`${base}.${form}`];
      assert.doesNotMatch(text, besideLatin, `${base}.${form}: ${text}`);
    }
  }
});

test("no counted family's form stands alone as a plain key", () => {
  for (const key of english) {
    if (FORMS.ar.includes(formOf(key)) && !bases.has(baseOf(key)) && formOf(key) !== "other") {
      assert.ok(!(`${baseOf(key)}.other` in tables.en), `${key} lacks its family`);
    }
  }
});

const localesPath = path.join(assetsDir, "locales.js");
test("the pages' copy of the tables is the program's, key for key and text for text", {
  skip: fs.existsSync(localesPath) ? false : "the staged locales.js is made by the build",
}, async () => {
  const { TABLES } = await import(pathToFileURL(localesPath).href);
  assert.deepEqual(Object.keys(TABLES).sort(), [...LANGS].sort());
  for (const lang of LANGS) assert.deepEqual(TABLES[lang], tables[lang], lang);
});
