// The list of files a run left alone, grouped by why, under the header.
import { joinList, recipeDisplayName, translatePlural, translateText } from "./shared.js";
import { byId, el, fillNodes, isolate } from "./dom.js";

const SHOWN_NAMES = 3;

export function showSkips(skipped) {
  const section = byId("skips");
  const list = byId("skips-list");
  list.replaceChildren();
  if (skipped.length === 0) {
    section.hidden = true;
    byId("skips-title").textContent = "";
    return;
  }
  const groups = new Map();
  for (const record of skipped) {
    const reason = String(record.reason);
    if (!groups.has(reason)) groups.set(reason, []);
    groups.get(reason).push(record);
  }
  for (const records of groups.values()) {
    const first = records[0];
    const names = joinList(records.slice(0, SHOWN_NAMES).map((r) => isolate(String(r.what))), "plain");
    const beyond = records.length - SHOWN_NAMES;
    const whatText = beyond > 0 ? translatePlural("skips.names_more", beyond, { names }) : names;
    const rule = translateText("skips.rule", { rule: isolate(recipeDisplayName(String(first.rule))) });
    const item = el("li", { class: "skip" });
    item.append(fillNodes(translateText("skips.item"), {
      what: el("b", { class: "what", text: whatText }),
      sentence: String(first.sentence),
      rule: el("span", { class: "rule", text: rule }),
    }));
    list.append(item);
  }
  byId("skips-title").textContent = translatePlural("skips.title", skipped.length);
  section.hidden = false;
}

export function clearSkips() {
  showSkips([]);
}
