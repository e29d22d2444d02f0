// A run's report: its summary on the status line and the files it left alone.
import { joinList, translatePlural, translateText } from "./shared.js";
import { isolate } from "./dom.js";
import { setStatus } from "./status-line.js";
import { showSkips } from "./skipped-files.js";

export function runSummary(report) {
  const entries = Array.isArray(report && report.entries) ? report.entries : [];
  const missing = Array.isArray(report && report.missing) ? report.missing : [];
  const skipped = Array.isArray(report && report.skipped) ? report.skipped : [];
  const parts = [];
  if (entries.length > 0) parts.push(translatePlural("status.handled", entries.length));
  else if (missing.length > 0 || skipped.length > 0) parts.push(translateText("status.nothing_done"));
  else parts.push(translateText("status.tidy"));
  if (missing.length > 0) {
    parts.push(translateText("status.missing",
                             { folders: joinList(missing.map((m) => isolate(String(m))), "or") }));
  }
  if (skipped.length > 0) parts.push(translatePlural("status.left_alone", skipped.length));
  // The program's own sentence: the logbook did not take the run's lines.
  const failure = logbookFailure(report);
  if (failure !== "") parts.push(failure);
  return parts.join(" ");
}

function logbookFailure(report) {
  return report && typeof report.logbook_failure === "string" ? report.logbook_failure : "";
}

export function showRunReport(report, wrap) {
  const missing = Array.isArray(report && report.missing) ? report.missing : [];
  const skipped = Array.isArray(report && report.skipped) ? report.skipped : [];
  const troubled = missing.length > 0 || skipped.length > 0 || logbookFailure(report) !== "";
  const kind = troubled ? "warn" : "ok";
  showSkips(skipped);
  setStatus(wrap(runSummary(report)), kind);
}
