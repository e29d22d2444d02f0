// The program and the pages join a list of names one way: the notice's list of recipes, as
// the program writes it after a pass, against the pages' own list join, in every language.
import assert from "node:assert/strict";
import path from "node:path";
import { test } from "node:test";

import { invoke, oldFile, ownRecipe, withRecipes } from "./recipes-support.mjs";

// Latin names in an Arabic sentence too: each must keep its place in the list.
const NAMES = ["Alpha", "Beta", "Delta", "Gamma"];

test("the notice names two, three and four recipes as the pages join a list", async (t) => {
  await withRecipes(t, {
    edit(config, { home }) {
      config.rules = NAMES.map((name, i) => ownRecipe(`list-${i}`, {
        name, enabled: true, watches: [path.join(home, `in-${i}`)],
        action: { kind: "move_to", dest: path.join(home, `out-${i}`) },
      }));
    },
  }, async ({ page, home }) => {
    for (const language of ["en", "ar", "es", "fr"]) {
      await invoke(page, "set_language", { language });
      for (const count of [2, 3, 4]) {
        for (let i = 0; i < count; i += 1) await oldFile(home, `in-${i}/${language}-${count}.txt`);
        const report = await invoke(page, "run_now");
        assert.equal(report.entries.length, count, `${language} ${count}: files moved`);
        const notice = await invoke(page, "pill_message");
        // The same body, its names joined by the page's list join.
        const expected = await page.evaluate(async ([code, names]) => {
          const { joinList, pageLanguage, setPageLanguage, translatePlural } = await import("/assets/shared.js");
          const before = pageLanguage();
          setPageLanguage(code);
          try {
            const rules = joinList(names.map((name) => `"\u2068${name}\u2069"`));
            return translatePlural("pill.moved_many.body_many_recipes", names.length, { rules });
          } finally {
            setPageLanguage(before);
          }
        }, [language, NAMES.slice(0, count)]);
        assert.equal(notice.body, expected, `${language}, ${count} recipes`);
      }
    }
  });
});
