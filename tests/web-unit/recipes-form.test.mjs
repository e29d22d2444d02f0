// The recipe editor's form state: patterns, ages, kinds, PDF words and destinations.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { assetsDir } from "./staged.mjs";

const assets = assetsDir;
const {
  choiceFromPatterns, patternsFromChoice, splitDestination, joinDestination, formFromRecipe,
  recipeFromForm, withSubFolder, subFolderOf, isComplete, destinationChoices, GROUPS,
} = await import(pathToFileURL(path.join(assets, "recipe-form.js")).href);

function recipe(conditions = {}, action = { kind: "move_to", dest: "{documents}/Money" }) {
  return {
    id: "custom-1", name: "Mine", enabled: false, watches: ["{downloads}"],
    conditions: { extensions: [], categories: [], name_patterns: [], exclude_patterns: [],
                  older_than_days: null, ...conditions },
    action, mode: "watch", include_junk: false, preset: null,
  };
}

test("pattern lists show in the simple form only when every pattern has one shape and a plain word", () => {
  const cases = [
    [[], { mode: "contains", words: [] }],
    [["screenshot*", "screen shot*"], { mode: "starts", words: ["screenshot", "screen shot"] }],
    [["*invoice*", "**bill**"], { mode: "contains", words: ["invoice", "bill"] }],
    [["*.pdf"], { mode: "ends", words: [".pdf"] }],
    [["report"], { mode: "exact", words: ["report"] }],
    [["*.crdownload", "*.part", "*.tmp", "Unconfirmed*"], null],
    [["scan?*"], null],
    [["*a*b*"], null],
    // Stars alone match every name; the simple form would drop them.
    [["*"], null],
    [["**"], null],
  ];
  for (const [patterns, expected] of cases) {
    assert.deepEqual(choiceFromPatterns(patterns), expected, JSON.stringify(patterns));
  }
  assert.deepEqual(patternsFromChoice({ mode: "contains", words: [" tax ", "", "bill"] }), ["*tax*", "*bill*"]);
  assert.deepEqual(patternsFromChoice({ mode: "starts", words: ["IMG"] }), ["IMG*"]);
  assert.deepEqual(patternsFromChoice({ mode: "ends", words: [".tmp"] }), ["*.tmp"]);
  assert.deepEqual(patternsFromChoice({ mode: "exact", words: ["a b"] }), ["a b"]);
});

test("an exclusion of every file stays an exclusion of every file on saving", () => {
  const stored = recipe({ exclude_patterns: ["*"] });
  const form = formFromRecipe(stored);
  assert.equal(form.exclude, null);
  assert.equal(form.rawExcludes, "*");
  assert.deepEqual(recipeFromForm(stored, form, "/").conditions.exclude_patterns, ["*"]);
});

test("ages: any age is null, 0 stays 0, fractions round down, negatives and blanks become 0", () => {
  const stored = recipe({ older_than_days: 3 });
  for (const [anyAge, days, expected] of [[true, 5, null], [false, 0, 0], [false, 4.7, 4],
    [false, -2, 0], [false, Number.NaN, 0], [false, 9000, 9000]]) {
    const form = { ...formFromRecipe(stored), anyAge, days };
    assert.equal(recipeFromForm(stored, form, "/").conditions.older_than_days, expected, `${days}`);
  }
  assert.equal(formFromRecipe(recipe()).anyAge, true);
  assert.equal(formFromRecipe(recipe()).days, 3);
});

test("an extension without a kind stays until all kinds are chosen", () => {
  const stored = recipe({ extensions: ["pdf"] });
  const form = formFromRecipe(stored);
  assert.equal(form.allTypes, false);
  assert.deepEqual(form.categories, []);
  assert.deepEqual(recipeFromForm(stored, form, "/").conditions.extensions, ["pdf"]);
  const all = recipeFromForm(stored, { ...form, allTypes: true }, "/").conditions;
  assert.deepEqual([all.extensions, all.categories], [[], []]);
});

test("PDF words are kept when the box is unticked, and pdf_text is written only when ticked", () => {
  const stored = recipe({ pdf_text: true, pdf_words: ["invoice", "receipt"] });
  const form = formFromRecipe(stored);
  assert.equal(form.pdfWords, "invoice, receipt");
  const off = recipeFromForm(stored, { ...form, pdfText: false, pdfWords: "invoice, , receipt " }, "/");
  assert.equal("pdf_text" in off.conditions, false);
  assert.deepEqual(off.conditions.pdf_words, ["invoice", "receipt"]);
  const arabic = recipeFromForm(stored, { ...form, pdfWords: "فاتورة، إيصال" }, "/");
  assert.deepEqual(arabic.conditions.pdf_words, ["فاتورة", "إيصال"]);
  const none = recipeFromForm(stored, { ...form, pdfText: false, pdfWords: " , " }, "/");
  assert.equal("pdf_words" in none.conditions, false);
});

test("the form keeps everything it does not edit and trims watched folders", () => {
  const stored = { ...recipe(), enabled: true, include_junk: true, preset: "x", folder_lang: "fr" };
  const form = { ...formFromRecipe(stored), watches: [" {desktop} ", "  ", "/srv/in"], mode: "manual" };
  const sent = recipeFromForm(stored, form, "/");
  assert.deepEqual(sent.watches, ["{desktop}", "/srv/in"]);
  assert.equal(sent.mode, "manual");
  for (const key of ["id", "name", "enabled", "include_junk", "preset", "folder_lang"]) {
    assert.equal(sent[key], stored[key], key);
  }
  const staging = recipe({}, { kind: "stage_delete" });
  assert.equal(formFromRecipe(staging).dest, null);
  assert.deepEqual(recipeFromForm(staging, formFromRecipe(staging), "/").action, { kind: "stage_delete" });
});

test("destinations split into base, kind folder and date folder and join back", () => {
  const cases = [
    ["{watch}/Sorted/{category}", { base: "{watch}/Sorted", perType: true, group: "none" }],
    ["{documents}/Money/{year}-{month}", { base: "{documents}/Money", perType: false, group: "month" }],
    ["{documents}/Archive/{year}", { base: "{documents}/Archive", perType: false, group: "year" }],
    ["{pictures}/Screenshots", { base: "{pictures}/Screenshots", perType: false, group: "none" }],
    ["{home}/Archive/", { base: "{home}/Archive", perType: false, group: "none" }],
    // Templates that would come back as other folders, or in another order, stay whole.
    ["{documents}/Photos {year}", { base: "{documents}/Photos {year}", perType: false, group: "none" }],
    ["{documents}/{year}/{month}", { base: "{documents}/{year}/{month}", perType: false, group: "none" }],
    ["{documents}/Money/{year}-{month}/{category}",
     { base: "{documents}/Money/{year}-{month}/{category}", perType: false, group: "none" }],
    ["{documents}/{year}/Invoices", { base: "{documents}/{year}/Invoices", perType: false, group: "none" }],
    ["{category}/Sorted", { base: "{category}/Sorted", perType: false, group: "none" }],
  ];
  for (const [dest, parts] of cases) {
    assert.deepEqual(splitDestination(dest), parts, dest);
    assert.equal(joinDestination(parts, "/"), dest.replace(/\/$/, ""), dest);
  }
  assert.deepEqual(splitDestination("C:\\Money\\{category}\\{year}"), { base: "C:\\Money", perType: true, group: "year" });
  assert.equal(subFolderOf("{home}/Archive"), "Archive");
  assert.equal(subFolderOf("/srv/out"), "");
  assert.equal(withSubFolder("{home}/Archive", " /Old/Things/ ", "/"), "{home}/Old/Things");
  assert.equal(withSubFolder("{home}/Archive", "  ", "/"), "{home}");
  assert.equal(withSubFolder("/srv/out", "x", "/"), "/srv/out/x");
});

test("an untouched destination is saved as it was; a changed one in the order base, kind folder, date folder", () => {
  const untouched = [
    "{watch}/Sorted/{category}",
    "{documents}/Money/{year}-{month}",
    "{home}/Archive/",
    "{documents}\\Money\\{year}",
    // Shown whole: the editor's parts cannot say them.
    "{documents}/Money/{year}-{month}/{category}",
    "{documents}/{year}/Invoices",
    "{pictures}/{year}/{month}",
    "{documents}/{month}-{year}",
    "{documents}/Photos {year}",
    "{documents}/{year}/x/{year}",
    "{year}/Invoices",
  ];
  for (const dest of untouched) {
    const stored = recipe({}, { kind: "move_to", dest });
    assert.equal(recipeFromForm(stored, formFromRecipe(stored), "/").action.dest, dest, dest);
    // A change and its undoing leave it as it was too.
    const form = formFromRecipe(stored);
    form.dest.perType = !form.dest.perType;
    form.dest.perType = !form.dest.perType;
    assert.equal(recipeFromForm(stored, form, "/").action.dest, dest, `${dest}, changed back`);
  }
  const changed = [
    ["{documents}/Money/{year}-{month}", (d) => { d.perType = true; }, "{documents}/Money/{category}/{year}-{month}"],
    ["{documents}\\Money\\{year}", (d) => { d.group = "month"; }, "{documents}\\Money/{year}-{month}"],
    ["{documents}/{year}/Invoices", (d) => { d.base = "{documents}/Invoices"; d.group = "year"; },
     "{documents}/Invoices/{year}"],
    ["{documents}/Money/{year}-{month}/{category}", (d) => { d.base = "{pictures}"; }, "{pictures}"],
  ];
  for (const [dest, change, saved] of changed) {
    const stored = recipe({}, { kind: "move_to", dest });
    const form = formFromRecipe(stored);
    change(form.dest);
    assert.equal(recipeFromForm(stored, form, "/").action.dest, saved, dest);
  }
});

test("a destination shows the kind and date folders it already makes as set and fixed, and never gets them twice", () => {
  // stored, then what the options show: [one folder per kind, fixed], [date folders, fixed].
  const cases = [
    ["{documents}/Money/{year}-{month}/{category}", [true, true], ["month", true]],
    ["{documents}/{year}/Invoices", [false, false], ["year", true]],
    ["{pictures}/{year}/{month}", [false, false], ["month", true]],
    ["{documents}/{month}-{year}", [false, false], ["month", true]],
    ["{documents}/{month}/{year}", [false, false], ["month", true]],
    ["{documents}/Photos {year}", [false, false], ["year", true]],
    ["/srv/shared/{category}/Money", [true, true], ["none", false]],
    ["{category}/Sorted/{year}", [true, true], ["year", true]],
    // Cut into parts: the options say the folders, and stay free.
    ["{documents}/Money/{year}-{month}", [false, false], ["month", false]],
    ["{watch}/Sorted/{category}", [true, false], ["none", false]],
    ["{documents}/Money/{category}/{year}", [true, false], ["year", false]],
    ["/srv/shared/Money", [false, false], ["none", false]],
  ];
  const count = (text, token) => text.split(token).length - 1;
  for (const [dest, perType, group] of cases) {
    const stored = recipe({}, { kind: "move_to", dest });
    const shown = destinationChoices(formFromRecipe(stored).dest);
    assert.deepEqual([[shown.perType, shown.perTypeFixed], [shown.group, shown.groupFixed]], [perType, group], dest);
    // Whatever the options were set to, by a click the editor lets through or not.
    for (const perTypeSet of [false, true]) {
      for (const groupSet of GROUPS) {
        const form = formFromRecipe(stored);
        form.dest.perType = perTypeSet;
        form.dest.group = groupSet;
        const saved = recipeFromForm(stored, form, "/").action.dest;
        for (const token of ["{category}", "{year}", "{month}"]) {
          assert.ok(count(saved, token) <= Math.max(1, count(dest, token)), `${dest} saved as ${saved}`);
        }
        if (shown.perTypeFixed || perTypeSet) assert.ok(saved.includes("{category}"), `${dest} saved as ${saved}`);
      }
    }
  }
});

test("a recipe is complete with a non-blank folder and, when it moves, a non-blank destination", () => {
  assert.equal(isComplete(recipe()), true);
  assert.equal(isComplete({ ...recipe(), watches: [" "] }), false);
  assert.equal(isComplete(recipe({}, { kind: "move_to", dest: "  " })), false);
  assert.equal(isComplete(recipe({}, { kind: "stage_delete" })), true);
});
