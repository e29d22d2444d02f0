// A large logbook for the end-to-end tests, written before the program starts: `lines`
// entries, one run of ten a minute, oldest first: moves from Downloads into Documents, with
// a staged entry every 50th line (the newest `stagedFiles` of them have their file in
// staging). The newest entry (`newest`) has its file really in Documents, so it can be undone.
import { closeSync, mkdirSync, openSync, writeFileSync, writeSync } from "node:fs";
import { join } from "node:path";

export function writeLogbook(desktop, lines, { stagedFiles, newest }) {
  const documents = join(desktop.home, "Documents");
  const staging = join(desktop.data, "staging", "2026-01-01");
  mkdirSync(staging, { recursive: true });
  const now = Math.floor(Date.now() / 1000);
  const stagedLines = [];
  for (let i = lines - 2; i >= 0 && stagedLines.length < stagedFiles; --i) {
    if (i % 50 === 0) stagedLines.push(i);
  }
  const kept = new Set(stagedLines);
  const fd = openSync(join(desktop.data, "undo-log.jsonl"), "w");
  let chunk = [];
  for (let i = 0; i < lines; ++i) {
    const last = i === lines - 1;
    const name = last ? newest : `report-${String(i).padStart(6, "0")}.pdf`;
    const staged = !last && i % 50 === 0;
    const to = staged ? join(staging, name) : join(documents, name);
    if (staged && kept.has(i)) writeFileSync(to, "staged\n");
    chunk.push(JSON.stringify({
      id: `entry-${i}`, ts: now - (lines - i) * 6, rule: "clean-downloads",
      kind: staged ? "staged" : "moved", from: join(desktop.downloads, name), to,
      undone: false, redone: false, purged: false, run: `run-${Math.floor(i / 10)}`,
    }));
    if (chunk.length === 5000 || last) {
      writeSync(fd, `${chunk.join("\n")}\n`);
      chunk = [];
    }
  }
  closeSync(fd);
  writeFileSync(join(documents, newest), "plan\n");
}
