// The text a page shows for a failed command.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { assetsDir } from "./staged.mjs";

const { errorText } = await import(pathToFileURL(path.join(assetsDir, "dom.js")).href);
const { invokeCommand, setPageLanguage } = await import(pathToFileURL(path.join(assetsDir, "shared.js")).href);

test("the program's texts as they come; the bridge's own failure in the page's language", () => {
  assert.equal(errorText("Recipe \"x\" not found"), "Recipe \"x\" not found");
  assert.equal(errorText(new Error("boom")), "boom");
  const lost = { textKey: "command.no_reply", message: "Command get_undo_log gave no reply" };
  assert.equal(errorText(lost), "Tidyloom's answer did not reach this page. Try again.");
  setPageLanguage("ar");
  try {
    assert.equal(errorText(lost), "لم يصل ردّ Tidyloom إلى هذه الصفحة. حاول مرة أخرى.");
  } finally {
    setPageLanguage("en");
  }
});

test("a page without the program's bridge says so in its language", async () => {
  assert.equal(globalThis.__TIDYLOOM__, undefined);
  const failure = await invokeCommand("get_config").then(() => null, (error) => error);
  assert.equal(errorText(failure), "This page is not connected to Tidyloom. Close it and open Tidyloom again.");
  setPageLanguage("fr");
  try {
    assert.equal(errorText(failure), "Cette page n'est pas reliée à Tidyloom. Fermez-la et rouvrez Tidyloom.");
  } finally {
    setPageLanguage("en");
  }
});
