// Pure staging logic: held days, the ready mark and the select-all box.
import test from "node:test";
import assert from "node:assert/strict";
import { daysHeld, isReady, selectAllState, stagedName } from "../../web/assets/staging-logic.js";

test("held days and the ready mark at the boundary", () => {
  const now = 1_800_000_000;
  const cases = [
    // [seconds held, age-out days, days shown, ready]
    [29.9 * 86400, 30, 29, false],
    [30 * 86400, 30, 30, true],
    [30 * 86400 - 1, 30, 29, false],
    [0, 0, 0, true],
    [5, 0, 0, true],
  ];
  for (const [held, ageOut, days, ready] of cases) {
    const d = daysHeld(now, now - held);
    assert.equal(d, days, `${held}`);
    assert.equal(isReady(d, ageOut), ready, `${held}/${ageOut}`);
  }
});

test("staged file names", () => {
  assert.equal(stagedName("/home/a/Desktop/old.zip"), "old.zip");
  assert.equal(stagedName("C:\\Users\\a\\x.iso"), "x.iso");
  assert.equal(stagedName("/home/a/folder/"), "/home/a/folder/");
  assert.equal(stagedName("bare"), "bare");
});

test("select-all box follows the row boxes", () => {
  assert.deepEqual(selectAllState(0, 0), { checked: false, indeterminate: false });
  assert.deepEqual(selectAllState(2, 0), { checked: false, indeterminate: false });
  assert.deepEqual(selectAllState(3, 1), { checked: false, indeterminate: true });
  assert.deepEqual(selectAllState(2, 2), { checked: true, indeterminate: false });
});
