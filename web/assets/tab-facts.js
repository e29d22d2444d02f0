// The Folders & types tab: where the known folders are and which extensions make each kind.
import { translateText as t } from "./shared.js";
import { desktopKey } from "./desktop-words.js";
import { getFacts } from "./facts-cache.js";
import { el, hint, section } from "./dom.js";

const PLACES = [
  ["place.downloads", "downloads"],
  ["place.desktop", "desktop"],
  ["place.documents", "documents"],
  ["place.pictures", "pictures"],
];

export async function render(panel) {
  const facts = await getFacts();
  const folders = el("tbody");
  for (const [key, field] of PLACES) {
    folders.append(el("tr", {},
      el("th", { scope: "row" }, el("strong", { text: t(key) })),
      el("td", {}, el("span", { class: "path", text: String(facts[field] ?? "") }))));
  }
  const kinds = el("tbody");
  for (const kind of Array.isArray(facts.categories) ? facts.categories : []) {
    const name = String(kind.name);
    const extensions = Array.isArray(kind.extensions) ? kind.extensions : [];
    const list = extensions.length > 0
      ? el("span", { class: "extensions", text: extensions.map((x) => `.${x}`).join("  ") })
      : el("em", { class: "everything-else", text: t("facts.kinds.everything_else") });
    kinds.append(el("tr", {},
      el("th", { scope: "row" }, el("strong", { text: t(`folder.category.${name.toLowerCase()}`) })),
      el("td", {}, list)));
  }
  panel.replaceChildren(
    section("facts.folders.title", hint(desktopKey("platform.windows.folders_hint")),
            el("table", { class: "log facts-table folders" }, folders)),
    section("facts.kinds.title", hint("facts.kinds.hint"),
            el("table", { class: "log facts-table kinds" }, kinds)));
}
