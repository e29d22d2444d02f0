// One dialog of a kind at a time from the page: a second click asks the program again (to
// bring the open dialog forward) and its answer is dropped.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { assetsDir } from "./staged.mjs";

const { askThroughDialog } = await import(pathToFileURL(path.join(assetsDir, "dialog-guard.js")).href);

test("a second click while the dialog of its kind is open is asked again and dropped", async () => {
  const calls = [];
  const answers = [];
  globalThis.__TIDYLOOM__ = {
    invoke(name, args) {
      calls.push(`${name} ${args.title}`);
      return new Promise((resolve) => answers.push(resolve));
    },
  };
  try {
    const first = askThroughDialog("export-logbook", "export_logbook", { title: "one" });
    assert.equal(await askThroughDialog("export-logbook", "export_logbook", { title: "two" }), undefined);
    // Another kind opens beside it.
    const other = askThroughDialog("folder", "plugin:dialog|open", { title: "three" });
    assert.deepEqual(calls, ["export_logbook one", "export_logbook two", "plugin:dialog|open three"]);

    answers[1]("/the/second/answer");
    answers[0]("/home/u/log.csv");
    answers[2](null);
    assert.equal(await first, "/home/u/log.csv");
    assert.equal(await other, null);

    // Closed, the kind opens again; a failure closes it too.
    const again = askThroughDialog("export-logbook", "export_logbook", { title: "four" });
    answers[3](Promise.reject("the dialog broke"));
    await assert.rejects(again, (error) => error === "the dialog broke");
    const last = askThroughDialog("export-logbook", "export_logbook", { title: "five" });
    assert.equal(calls.at(-1), "export_logbook five");
    answers[4]("/x");
    assert.equal(await last, "/x");
  } finally {
    delete globalThis.__TIDYLOOM__;
  }
});
