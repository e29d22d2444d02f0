// Pure functions of the shared page module, run against the staged copy of the pages.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { assetsDir } from "./staged.mjs";

const assets = assetsDir;
const shared = await import(pathToFileURL(path.join(assets, "shared.js")).href);
const locales = await import(pathToFileURL(path.join(assets, "locales.js")).href);
const { TABLES } = locales;
const {
  translateText, translatePlural, recipeDisplayName, joinList, setPageLanguage, pageLanguage,
  textDirection, isLanguageChoice, languageName, languageMenu, isZoomLevel, isTheme, ZOOM_LEVELS,
  LIST_LOCALES, invokeCommand, listenEvent,
} = shared;

function inLanguage(code, fn) {
  const before = pageLanguage();
  setPageLanguage(code);
  try {
    return fn();
  } finally {
    setPageLanguage(before);
  }
}

test("the module exports exactly the shared operations", () => {
  assert.deepEqual(Object.keys(shared).sort(), [
    "LIST_LOCALES", "ZOOM_LEVELS", "applyTheme", "applyTranslations", "applyZoom", "effectiveTheme",
    "invokeCommand", "isLanguageChoice", "isTheme", "isZoomLevel", "joinList", "languageMenu",
    "languageName", "listenEvent", "pageLanguage", "recipeDisplayName", "setPageLanguage",
    "textDirection", "translatePlural", "translateText",
  ]);
  assert.deepEqual(ZOOM_LEVELS, [90, 100, 110, 125, 150]);
  assert.deepEqual(ZOOM_LEVELS, locales.ZOOM_LEVELS, "the program's list, as the build wrote it");
  assert.deepEqual(LIST_LOCALES, { en: "en-GB", ar: "ar", es: "es", fr: "fr" });
});

test("lookups fall back to English, then to the key; placeholders fill once", () => {
  const englishOnly = Object.keys(TABLES.en).find((key) => !(key in TABLES.ar));
  inLanguage("ar", () => {
    assert.equal(translateText("no.such.key.anywhere"), "no.such.key.anywhere");
    if (englishOnly) assert.equal(translateText(englishOnly), TABLES.en[englishOnly]);
    assert.equal(translateText("tabs.settings"), TABLES.ar["tabs.settings"]);
  });
  const withTwo = "list.and";  // "{items} and {last}"
  assert.equal(translateText(withTwo), TABLES.en[withTwo]);
  assert.equal(translateText(withTwo, { items: "a, b" }), "a, b and {last}");
  assert.equal(translateText(withTwo, { items: "{last}", last: "c" }), "{last} and c");
});

test("plural categories pick the page language's own key, else its .other", () => {
  const cases = [
    ["ar", 0, "zero"], ["ar", 1, "one"], ["ar", 2, "two"], ["ar", 3, "few"], ["ar", 11, "many"],
    ["ar", 100, "other"], ["fr", 0, "one"], ["en", 1, "one"], ["en", 0, "other"], ["es", 2, "other"],
  ];
  for (const [code, n, category] of cases) {
    inLanguage(code, () => {
      const expected = TABLES[code][`status.handled.${category}`] ?? TABLES[code]["status.handled.other"];
      assert.equal(translatePlural("status.handled", n), expected.replaceAll("{n}", String(n)),
                   `${code} ${n}`);
    });
  }
  // French "many" (a million) is absent from the table: ".other" of French is used.
  inLanguage("fr", () => assert.equal(translatePlural("status.handled", 1000000),
                                      TABLES.fr["status.handled.other"].replace("{n}", "1000000")));
  // A value named n wins over the count; other values fill as well.
  assert.equal(translatePlural("skips.names_more", 2, { n: "two", names: "a, b" }), "a, b and two more");
});

test("built-in recipe names are shown in the page language; numbered ones keep their digits", () => {
  const base = TABLES.en["recipe.sort_my_folder.name"];
  inLanguage("fr", () => {
    assert.equal(recipeDisplayName(TABLES.en["recipe.clean_downloads.name"]),
                 TABLES.fr["recipe.clean_downloads.name"]);
    assert.equal(recipeDisplayName(`${base} 3`), `${TABLES.fr["recipe.sort_my_folder.name"]} 3`);
    assert.equal(recipeDisplayName(`${base} 3a`), `${base} 3a`);
    assert.equal(recipeDisplayName("My own <b>recipe</b>"), "My own <b>recipe</b>");
  });
});

test("joinList: and/or through the locale, plain with the separator and no conjunction", () => {
  const cases = {
    en: { and: "x, y and z", or: "x, y or z", plain: "x, y, z" },
    es: { and: "x, y y z", or: "x, y o z", plain: "x, y, z" },
    fr: { and: "x, y et z", or: "x, y ou z", plain: "x, y, z" },
    ar: { and: "x وy وz", or: "x أو y أو z", plain: "x، y، z" },
  };
  for (const [code, styles] of Object.entries(cases)) {
    inLanguage(code, () => {
      for (const [style, expected] of Object.entries(styles)) {
        assert.equal(joinList(["x", "y", "z"], style), expected, `${code} ${style}`);
      }
      assert.equal(joinList(["x", "y", "z"]), styles.and);
      assert.equal(joinList([], "plain"), "");
      assert.equal(joinList(["only"], "or"), "only");
    });
  }
  // Five long names: still no conjunction anywhere.
  inLanguage("es", () => assert.equal(joinList(["a", "b", "c", "d", "e"], "plain"), "a, b, c, d, e"));
});

test("languages, direction, zoom levels and themes", () => {
  assert.equal(setPageLanguage("system"), "en");
  assert.equal(setPageLanguage("ar"), "ar");
  assert.equal(textDirection(), "rtl");
  assert.equal(setPageLanguage("de"), "en");
  assert.equal(textDirection(), "ltr");
  assert.equal(languageName("de"), "English");
  assert.equal(languageName("ar"), "العربية");
  assert.ok(isLanguageChoice("system") && isLanguageChoice("fr"));
  assert.ok(!isLanguageChoice("de") && !isLanguageChoice("EN"));
  assert.deepEqual(languageMenu().map((e) => [e.value, e.name]), [
    ["system", ""], ["en", "English"], ["ar", "العربية"], ["es", "Español"], ["fr", "Français"]]);
  assert.ok(isZoomLevel(125) && !isZoomLevel(105) && !isZoomLevel("125"));
  assert.ok(isTheme("dark") && !isTheme("blue") && !isTheme(null));
});

test("the bridge: invoke passes an empty object, listen registers and unlistens", async () => {
  const calls = [];
  const removed = [];
  globalThis.__TIDYLOOM__ = {
    invoke: async (cmd, args, options) => {
      calls.push([cmd, args, options]);
      if (cmd === "plugin:event|listen" && args.event === "refused") throw "not allowed";
      return cmd === "plugin:event|listen" ? 41 : null;
    },
    transformCallback: () => 7,
    unregisterCallback: (n) => removed.push(["callback", n]),
    unregisterListener: (event, id) => removed.push([event, id]),
  };
  try {
    await invokeCommand("run_now");
    assert.deepEqual(calls[0], ["run_now", {}, undefined]);
    const stop = await listenEvent("pill", () => {});
    assert.deepEqual(calls[1][1], { event: "pill", target: { kind: "Any" }, handler: 7 });
    await listenEvent("theme", () => {}, { target: "main" });
    assert.deepEqual(calls[2][1].target, { kind: "AnyLabel", label: "main" });
    await stop();
    assert.deepEqual(removed, [["pill", 41]]);
    assert.deepEqual(calls.at(-1), ["plugin:event|unlisten", { event: "pill", eventId: 41 }, undefined]);
    await assert.rejects(listenEvent("refused", () => {}), (error) => error === "not allowed");
    assert.deepEqual(removed.at(-1), ["callback", 7]);
  } finally {
    delete globalThis.__TIDYLOOM__;
  }
  await assert.rejects(invokeCommand("run_now"));
});

// The main page's own pure helpers, beside the shared module they build on.
const shell = {
  ...await import(pathToFileURL(path.join(assets, "page-state.js")).href),
  ...await import(pathToFileURL(path.join(assets, "desktop-words.js")).href),
  ...await import(pathToFileURL(path.join(assets, "run-report.js")).href),
};

test("shell helpers: the Linux sisters of Windows-worded keys", () => {
  const cases = [
    [null, "platform.windows.close_ask_body", "platform.windows.close_ask_body"],
    ["windows", "platform.windows.close_ask_body", "platform.windows.close_ask_body"],
    ["linux", "platform.windows.close_ask_body", "platform.linux.close_ask_body"],
    ["linux", "platform.windows.ask_login", "platform.linux.ask_login"],
    ["linux", "platform.windows.no_such_sister", "platform.windows.no_such_sister"],
    ["linux", "tabs.help", "tabs.help"],
    // The one rule of the program, whatever part of the key names the system.
    ["linux", "help.faq.12.a_windows", "help.faq.12.a_linux"],
    ["linux", "help.step.5.body_windows", "help.step.5.body_linux"],
    ["linux", "signin.hint.windows.locked", "signin.hint.linux.locked"],
    ["linux", "signin.installed.windows_download", "signin.installed.linux_download"],
    ["linux", "skip.move_failed.windows", "skip.move_failed.linux"],
    ["linux", "signin.hint.windows.packaged", "signin.hint.windows.packaged"],
    ["windows", "help.faq.12.a_windows", "help.faq.12.a_windows"],
    // A desktop without tray icons: the sister that promises no notification area, where one exists.
    ["linux", "platform.windows.close_ask_body", "platform.linux.close_ask_body_no_tray", false],
    ["linux", "platform.windows.ask_login", "platform.linux.ask_login", false],
    ["windows", "platform.windows.close_ask_body", "platform.windows.close_ask_body", false],
  ];
  for (const [os, key, expected, trayHost = true] of cases) {
    shell.state.backgroundStatus = os === null ? null : { os, tray_host: trayHost };
    assert.equal(shell.platformKey(key), expected, `${os} ${key} ${trayHost}`);
  }
  shell.state.backgroundStatus = { os: "linux", tray_host: false };
  assert.equal(shell.trayKey("help.faq.16.a"), "help.faq.16.a_no_tray");
  assert.equal(shell.trayKey("help.faq.1.a"), "help.faq.1.a");
  shell.state.backgroundStatus = { os: "linux", tray_host: true };
  assert.equal(shell.trayKey("help.faq.16.a"), "help.faq.16.a");
  shell.state.backgroundStatus = null;
  for (const key of ["platform.linux.close_ask_body", "platform.linux.ask_login"]) {
    for (const code of ["en", "ar", "es", "fr"]) {
      assert.doesNotMatch(TABLES[code][key], /Windows|taskbar|شريط المهام|barra de tareas|barre des tâches/, `${code} ${key}`);
    }
  }
});

test("run summaries count in the page language and list missing folders as an or-list", () => {
  const skipped = (n) => Array.from({ length: n }, () => ({ what: "a", rule: "r", reason: "x", sentence: "s" }));
  assert.equal(shell.runSummary({ entries: [], missing: [], skipped: [] }), "Everything was already in order.");
  assert.equal(shell.runSummary({ entries: [{}], missing: [], skipped: [] }), "Filed 1 file.");
  assert.equal(shell.runSummary({ entries: [], skipped: skipped(1) }), "Nothing was filed. Left 1 file alone.");
  assert.equal(shell.runSummary({ entries: [{}, {}], missing: ["A", "B", "C"], skipped: skipped(2) })
                 .replace(/[\u2068\u2069]/g, ""),
               "Filed 2 files. Could not find A, B or C. Left 2 files alone.");
  inLanguage("ar", () => {
    assert.equal(shell.runSummary({ entries: [{}, {}], missing: [], skipped: [] }), TABLES.ar["status.handled.two"]);
    assert.equal(shell.runSummary({ entries: Array(11).fill({}), missing: [], skipped: [] }),
                 TABLES.ar["status.handled.many"].replace("{n}", "11"));
  });
});
