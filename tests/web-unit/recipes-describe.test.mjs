// The description sentence of a recipe and the display form of recipe paths.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { assetsDir } from "./staged.mjs";

const assets = assetsDir;
const { describeRecipe, shortenPath, patternPhrase } =
  await import(pathToFileURL(path.join(assets, "recipe-describe.js")).href);
const { setPageLanguage } = await import(pathToFileURL(path.join(assets, "shared.js")).href);

const NOW = new Date(2026, 2, 5);
const strip = (text) => text.replace(/[\u2066-\u2069]/g, "");

function recipe(conditions = {}, action = { kind: "move_to", dest: "{watch}\\Sorted\\{category}" },
  watches = ["{downloads}"]) {
  return {
    watches, action,
    conditions: { extensions: [], categories: [], name_patterns: [], exclude_patterns: [],
                  older_than_days: null, ...conditions },
  };
}

function inLanguage(code, fn) {
  setPageLanguage(code);
  try { return fn(); } finally { setPageLanguage("en"); }
}

test("paths show place names and at most their last two parts", () => {
  const cases = [
    ["{documents}\\Money", "Documents\\Money"],
    ["C:\\Users\\ana\\Stuff\\Inbox", "\u2026\\Stuff\\Inbox"],
    ["D:\\Inbox", "D:\\Inbox"],
    ["{watch}\\Sorted", "the same folder\\Sorted"],
    ["{home}/a/b/c", "Home/a/b/c"],
    ["Inbox", "Inbox"],
  ];
  for (const [input, shown] of cases) assert.equal(shortenPath(input, "\\"), shown, input);
  assert.equal(shortenPath("/home/ana/Stuff/Inbox", "/"), "\u2026/Stuff/Inbox");
});

test("the sentence names kinds, patterns, age, folders and destination", () => {
  const cases = [
    [recipe({ older_than_days: 3 }),
      "Moves files left for more than 3 days in Downloads to Downloads\\Sorted, one folder per kind of file."],
    [recipe({ categories: ["Video", "Images"], older_than_days: 0 }, { kind: "move_to", dest: "{pictures}\\Clips" },
      ["{downloads}", "{desktop}"]),
      "Moves videos and images in Downloads and Desktop to Pictures\\Clips."],
    [recipe({ extensions: ["pdf", "txt"], older_than_days: 14 },
      { kind: "move_to", dest: "{documents}\\PDFs\\{year}-{month}" }),
      "Moves .pdf, .txt files left for more than two weeks in Downloads to Documents\\PDFs, one folder per month (2026-03 now)."],
    [recipe({ name_patterns: ["screenshot*", "screen shot*"] }, { kind: "move_to", dest: "{watch}\\{year}" },
      ["{desktop}", "{downloads}"]),
      "Moves files whose name starts with \"screenshot\" or \"screen\u00a0shot\" in Desktop and Downloads to the folder each file came from, one folder per year (2026 now)."],
    [recipe({ categories: ["Installers"], older_than_days: 1 }, { kind: "stage_delete" }),
      "Sets installers left for more than a day in Downloads aside in Staging."],
    [recipe({ exclude_patterns: ["*keep*"] }, { kind: "rename", pattern: "{date} {name}" }),
      "Renames files in Downloads after the pattern {date} {name}. It never touches files whose name contains \"keep\"."],
    [recipe({ exclude_patterns: ["*"] }, { kind: "stage_delete" }),
      "Sets files in Downloads aside in Staging. It never touches files named \"*\"."],
    [recipe({}, { kind: "move_to", dest: " " }), "Not set up yet. Open it to choose its folders and what it does."],
    [recipe({}, undefined, []), "Not set up yet. Open it to choose its folders and what it does."],
  ];
  for (const [rule, sentence] of cases) assert.equal(strip(describeRecipe(rule, NOW, "\\")), sentence);
});

test("pattern phrases group by kind, cut long groups and isolate every word", () => {
  const phrase = patternPhrase(["*a*", "b*", "*c", "d", "*e*"]);
  assert.equal(strip(phrase),
    "whose name contains \"a\" or \"e\", whose name starts with \"b\", whose name ends in \"c\" or named \"d\"");
  assert.match(phrase, /\u2068a\u2069/);
  const long = strip(patternPhrase(["*1*", "*2*", "*3*", "*4*", "*5*", "*6*", "*7*"]));
  assert.equal(long, "whose name contains \"1\", \"2\", \"3\", \"4\" or 3 more");
  assert.equal(strip(patternPhrase(["*1*", "*2*", "*3*", "*4*", "*5*"])),
    "whose name contains \"1\", \"2\", \"3\", \"4\" or \"5\"");
});

test("the sentence follows the page language, with a right-to-left isolate for the Arabic lists", () => {
  const rule = recipe({ name_patterns: ["*invoice*"], older_than_days: 7 });
  const arabic = inLanguage("ar", () => describeRecipe(rule, NOW, "\\"));
  assert.equal(strip(arabic),
    "تنقل الملفات التي يحتوي اسمها على \"invoice\"، المتروكة منذ أكثر من أسبوع، في التنزيلات إلى التنزيلات\\Sorted، مجلد لكل نوع.");
  assert.match(arabic, /\u2067/);
  const spanish = inLanguage("es", () => strip(describeRecipe(recipe({ older_than_days: 5 }), NOW, "\\")));
  assert.equal(spanish, "Mueve los archivos que llevan más de 5 días en Descargas a Descargas\\Sorted, una carpeta por tipo.");
  // Names and an age together: the second condition joins the first with "y".
  const both = inLanguage("es", () => strip(describeRecipe(rule, NOW, "\\")));
  assert.equal(both, "Mueve los archivos cuyo nombre contiene \"invoice\" y que llevan más de una semana en Descargas a Descargas\\Sorted, una carpeta por tipo.");
});

test("in Arabic each extension is isolated on its own, so its dot stays in front", () => {
  const rule = recipe({ extensions: ["pdf", "docx"] });
  const arabic = inLanguage("ar", () => describeRecipe(rule, NOW, "\\"));
  assert.match(arabic, /\u2068\.pdf\u2069، \u2068\.docx\u2069/);
  assert.doesNotMatch(arabic, /\u2068\.pdf، \.docx\u2069/);
  const english = describeRecipe(rule, NOW, "\\");
  assert.match(english, /^Moves \.pdf, \.docx files in /);
});

test("each watched folder is set apart, so a path keeps its order in an Arabic sentence", () => {
  const rule = recipe({}, { kind: "move_to", dest: "{documents}/Scans" }, ["/srv/share/2026/Scans", "{desktop}"]);
  const arabic = inLanguage("ar", () => describeRecipe(rule, NOW, "/"));
  assert.match(arabic, / في \u2068\u2026\/2026\/Scans\u2069 و\u2068سطح المكتب\u2069 إلى /);
  assert.match(describeRecipe(rule, NOW, "/"), / in \u2068\u2026\/2026\/Scans\u2069 and \u2068Desktop\u2069 to /);
});

test("where the files go is named whole, however many folders deep, and set apart in Arabic", () => {
  const cases = [
    ["/srv/shared/{category}/Money", "/srv/shared/{category}/Money."],
    ["/home/ana/Stuff/Inbox/{year}", "/home/ana/Stuff/Inbox, one folder per year (2026 now)."],
    ["{documents}/Money/{year}-{month}/{category}", "Documents/Money/{year}-{month}/{category}."],
    ["{watch}/a/b/c", "\u2026/2026/Scans/a/b/c."],
  ];
  for (const [dest, shown] of cases) {
    const rule = recipe({}, { kind: "move_to", dest }, ["/srv/share/2026/Scans"]);
    assert.equal(strip(describeRecipe(rule, NOW, "/")), `Moves files in \u2026/2026/Scans to ${shown}`, dest);
  }
  const rule = recipe({}, { kind: "move_to", dest: "/srv/shared/{category}/Money" });
  const arabic = inLanguage("ar", () => describeRecipe(rule, NOW, "/"));
  assert.match(arabic, / إلى \u2068\/srv\/shared\/\{category\}\/Money\u2069\.$/);
});

test("a built-in recipe not yet switched on is described with the folders it will make", () => {
  const builtIn = (preset, dest, more = {}) => ({ ...recipe({}, { kind: "move_to", dest }), preset, ...more });
  const destOf = (rule, language) => inLanguage(language, () =>
    strip(describeRecipe(rule, NOW, "/")).replace(/^.* to |^.* إلى |^.* a |^.* vers /, ""));
  const cases = [
    // [rule, language, where the sentence says it files]
    [builtIn("clean-downloads", "{watch}/Sorted/{category}"), "ar", "التنزيلات/الملفات المفروزة، مجلد لكل نوع."],
    [builtIn("collect-money", "{documents}/Money/{year}-{month}"), "ar",
      "المستندات/المال، مجلد لكل شهر (حاليًا 2026-03)."],
    [builtIn("tidy-desktop", "{documents}/Desktop Inbox"), "ar", "المستندات/وارد سطح المكتب."],
    [builtIn("tidy-desktop", "{documents}/Desktop Inbox"), "fr", "Documents/Boîte de réception du Bureau."],
    // Stored in another language than the page's, as a table of that language wrote it.
    [builtIn("sweep-screenshots", "{pictures}/لقطات الشاشة"), "es", "Imágenes/Capturas de pantalla."],
    // The earlier form of the money destination is rewritten too.
    [builtIn("collect-money", "{documents}/Money"), "ar", "المستندات/المال."],
    // Switched on once: the folders are made, in the language of that day.
    [builtIn("clean-downloads", "{watch}/Sorted/{category}", { folder_lang: "en" }), "ar",
      "التنزيلات/Sorted، مجلد لكل نوع."],
    // A destination the user changed, and a recipe of the user's own, stay as they are.
    [builtIn("tidy-desktop", "{documents}/Desktop Inbox/Old"), "ar", "المستندات/Desktop Inbox/Old."],
    [recipe({}, { kind: "move_to", dest: "{documents}/Desktop Inbox" }), "ar", "المستندات/Desktop Inbox."],
  ];
  for (const [rule, language, shown] of cases) assert.equal(destOf(rule, language), shown, `${rule.preset} ${language}`);
});
