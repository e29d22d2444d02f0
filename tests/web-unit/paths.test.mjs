// The page's path rule, which must give the program's answers (the same table as the
// program's own path test).
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { assetsDir } from "./staged.mjs";

const { pathComponents, samePath } = await import(pathToFileURL(path.join(assetsDir, "paths.js")).href);

test("components: root first, empty and later '.' dropped, '..' kept, only '/' separates", () => {
  const cases = [
    ["", []], ["/", ["/"]], ["//", ["/"]], ["/a//b/./c/", ["/", "a", "b", "c"]], ["/./a", ["/", "a"]],
    [".", ["."]], ["./a", [".", "a"]], ["a/./", ["a"]], ["/a/../b", ["/", "a", "..", "b"]],
    ["a\\b", ["a\\b"]],
  ];
  for (const [text, parts] of cases) assert.deepEqual(pathComponents(text), parts, text);
});

test("equality compares components exactly, letter case included", () => {
  const cases = [
    ["/a//b/", "/a/b", true], ["/a/./b/.", "/a/b", true], ["/", "//", true], ["", "", true],
    ["/a/B", "/a/b", false], ["a", "/a", false], ["./a", "a", false], ["/a/../b", "/b", false],
    ["a\\b", "a/b", false], ["/a/b", "/a/bc", false], ["", "/", false], ["", ".", false],
    ["/a/\u00e9", "/a/e\u0301", false],
  ];
  for (const [a, b, same] of cases) {
    assert.equal(samePath(a, b), same, `${a} | ${b}`);
    assert.equal(samePath(b, a), same, `${b} | ${a}`);
  }
});
