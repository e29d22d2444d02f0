// Pure logbook logic: filters, week line, runs, CSV and dates.
process.env.TZ = "Europe/Paris";

import test from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { assetsDir } from "./staged.mjs";

const logbookLogic = pathToFileURL(path.join(assetsDir, "logbook-logic.js")).href;
const {
  csvCell, defaultFilter, entryState, filterEntries, formatWhen, groupByRun, isFilterActive,
  localMidnight, logbookCsv, shortFolder, splitPath, weekCounts, weekFilter,
} = await import(logbookLogic);

const at = (text) => Date.parse(text) / 1000; // text with an explicit offset
let seq = 0;
const entry = (fields) => ({
  id: `e${++seq}`, ts: 0, rule: "Keep Downloads clean", kind: "moved",
  from: "/home/a/Downloads/x.txt", to: "/home/a/Documents/x.txt",
  undone: false, redone: false, purged: false, ...fields,
});
const filterOf = (fields) => ({ ...defaultFilter(), ...fields });
const ids = (list) => list.map((e) => e.id);

test("entry states", () => {
  assert.equal(entryState(entry({ purged: true, undone: true, kind: "staged" })), "gone");
  assert.equal(entryState(entry({ undone: true, kind: "staged" })), "put_back");
  assert.equal(entryState(entry({ kind: "staged" })), "staging");
  assert.equal(entryState(entry({ kind: "renamed" })), "moved");
});

test("paths split at the later of the two separators", () => {
  assert.deepEqual(splitPath("C:\\a/b\\c.txt"), { folder: "C:\\a/b", name: "c.txt" });
  assert.deepEqual(splitPath("/x/y/z.pdf"), { folder: "/x/y", name: "z.pdf" });
  assert.deepEqual(splitPath("plain"), { folder: "", name: "plain" });
  assert.equal(shortFolder("/home/ana/Stuff/Inbox"), "\u2026/Stuff/Inbox");
  assert.equal(shortFolder("C:\\Users\\ana\\Stuff\\Inbox"), "\u2026\\Stuff\\Inbox");
  assert.equal(shortFolder("D:\\Inbox"), "D:\\Inbox");
  assert.equal(shortFolder("Inbox"), "Inbox");
});

test("the until day ends at the next local midnight across a clock change", () => {
  // 2026-03-29 is 23 hours long in Paris, 2026-10-25 is 25 hours long.
  assert.equal(localMidnight("2026-03-29", 1) - localMidnight("2026-03-29"), 23 * 3600);
  assert.equal(localMidnight("2026-10-25", 1) - localMidnight("2026-10-25"), 25 * 3600);
  const lateOct25 = entry({ ts: at("2026-10-25T23:30:00+01:00") });
  const earlyOct26 = entry({ ts: at("2026-10-26T00:10:00+01:00") });
  const lateMar29 = entry({ ts: at("2026-03-29T23:30:00+02:00") });
  const earlyMar30 = entry({ ts: at("2026-03-30T00:30:00+02:00") });
  const log = [earlyOct26, lateOct25, earlyMar30, lateMar29];
  assert.deepEqual(ids(filterEntries(log, filterOf({ until: "2026-10-25" }))),
    ids([lateOct25, earlyMar30, lateMar29]));
  assert.deepEqual(ids(filterEntries(log, filterOf({ until: "2026-03-29" }))), ids([lateMar29]));
  // since and until on one date show that day only
  assert.deepEqual(ids(filterEntries(log, filterOf({ since: "2026-10-25", until: "2026-10-25" }))),
    ids([lateOct25]));
  assert.deepEqual(ids(filterEntries(log, filterOf({ since: "2026-03-30" }))),
    ids([earlyOct26, lateOct25, earlyMar30]));
});

test("query, recipe and state filters", () => {
  const a = entry({ from: "/h/Downloads/Report.PDF", to: "/h/Documents/PDFs/Report.PDF" });
  const b = entry({ from: "/h/Desktop/cat.png", to: "/h/Pictures/cat.png", rule: "Mine", undone: true });
  const c = entry({ from: "/h/Desktop/old.zip", to: "/h/staging/old.zip", kind: "staged" });
  const d = entry({ from: "/h/Desktop/gone.zip", to: "/h/staging/gone.zip", kind: "staged", purged: true });
  const log = [a, b, c, d];
  const cases = [
    [{ query: "   " }, [a, b, c, d]],
    [{ query: " report " }, [a]],
    [{ query: "pdfs" }, [a]], // folder of "to"
    [{ query: "desktop" }, [b, c, d]],
    [{ query: "keep downloads" }, []], // never the recipe name
    [{ query: "moved" }, []], // nor the kind
    [{ rule: "Mine" }, [b]],
    [{ rule: "mine" }, []],
    [{ state: "moved" }, [a]],
    [{ state: "put_back" }, [b]],
    [{ state: "staging" }, [c]],
    [{ state: "staging", query: "zip" }, [c]],
  ];
  for (const [fields, want] of cases) {
    assert.deepEqual(ids(filterEntries(log, filterOf(fields))), ids(want), JSON.stringify(fields));
  }
  assert.equal(isFilterActive(filterOf({ query: "  " })), false);
  assert.equal(isFilterActive(filterOf({ state: "moved" })), true);
});

test("week counts and week filters", () => {
  const now = at("2026-06-15T12:00:00+02:00");
  const day = 86400;
  const log = [
    entry({ ts: now - day }),
    entry({ ts: now - 604800 }), // exactly seven days: counted
    entry({ ts: now - 604801 }),
    entry({ ts: now - 2 * day, undone: true }),
    entry({ ts: now - 30 * day, undone: true }), // put back long ago, filed long ago
    entry({ ts: now - 90 * day, kind: "staged" }),
    entry({ ts: now - day, kind: "staged", purged: true }),
  ];
  assert.deepEqual(weekCounts(log, now), { moved: 2, put_back: 1, staging: 1 });
  assert.deepEqual(weekFilter("moved", now), filterOf({ state: "moved", since: "2026-06-08" }));
  assert.deepEqual(weekFilter("staging", now), filterOf({ state: "staging" }));
});

test("runs join neighbours only", () => {
  const list = [
    entry({ run: "r1" }), entry({ run: "r1" }), entry({ run: "r2" }),
    entry({ run: "" }), entry({}), entry({ run: "r1" }),
  ];
  assert.deepEqual(groupByRun(list).map((r) => r.entries.length), [2, 1, 1, 1, 1]);
});

test("CSV cells are guarded and quoted", () => {
  const cases = [
    ["=calc.csv", "'=calc.csv"],
    ["-1", "'-1"],
    ["+x", "'+x"],
    ["@a", "'@a"],
    ["\tx", "'\tx"],
    ["\rx", "\"'\rx\""],
    ["'kept", "'kept"],
    ["a,b", '"a,b"'],
    ['say "hi"', '"say ""hi"""'],
    ["=a,b", "\"'=a,b\""],
    ["two\nlines", '"two\nlines"'],
    ["plain", "plain"],
  ];
  for (const [input, want] of cases) assert.equal(csvCell(input), want, JSON.stringify(input));
});

test("CSV text: English header, local date and time, labels given, CRLF after every row", () => {
  const list = [
    entry({ ts: at("2026-10-25T02:30:00+01:00"), from: "/h/D/=calc.csv", to: "/h/S, T/=calc.csv" }),
    entry({ ts: at("2026-01-02T09:05:07+01:00"), undone: true, rule: "Mine" }),
  ];
  const csv = logbookCsv(list, { recipe: (r) => `<${r}>`, state: (s) => `[${s}]` });
  assert.equal(csv,
    "date,time,file,from,to,recipe,state\r\n" +
    "2026-10-25,02:30:00,'=calc.csv,/h/D/=calc.csv,\"/h/S, T/=calc.csv\",<Keep Downloads clean>,[moved]\r\n" +
    "2026-01-02,09:05:07,x.txt,/home/a/Downloads/x.txt,/home/a/Documents/x.txt,<Mine>,[put_back]\r\n");
  assert.equal(logbookCsv([], { recipe: String, state: String }), "date,time,file,from,to,recipe,state\r\n");
});

test("formatWhen isolates the text and uses Latin digits in Arabic", () => {
  const ts = at("2026-03-05T14:07:00+01:00");
  for (const lang of ["en", "ar", "es", "fr"]) {
    const text = formatWhen(ts, lang);
    assert.ok(text.startsWith("\u2068") && text.endsWith("\u2069"), lang);
  }
  assert.match(formatWhen(ts, "ar"), /14|2/);
  assert.doesNotMatch(formatWhen(ts, "ar"), /[\u0660-\u0669]/);
  assert.match(formatWhen(ts, "fr"), /05\/03\/2026/);
  assert.match(formatWhen(ts, "fr", true), /^\u206805\/03\/2026\u2069$/);
  assert.match(formatWhen(ts, "es", true), /5\/3\/2026/);
});

test("direction controls in names are shown as visible marks", async () => {
  const { visibleText } = await import(logbookLogic);
  assert.equal(visibleText("a\u202Egnp.exe"), "a\u2039U+202E\u203agnp.exe");
  assert.equal(visibleText("x\u2066y\u200f"), "x\u2039U+2066\u203ay\u2039U+200F\u203a");
  assert.equal(visibleText("<img src=x onerror=alert(1)>"), "<img src=x onerror=alert(1)>");
});
