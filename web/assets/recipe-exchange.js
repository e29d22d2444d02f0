// Export and import of recipe files, and the report of the last import with its folders.
// `tab` is the Recipes tab: page (its state), redraw(), storedRule(id), displayName(rule).
import { invokeCommand, translatePlural, translateText } from "./shared.js";
import { askThroughDialog } from "./dialog-guard.js";
import { showFlash } from "./flash.js";
import { lastComponent } from "./recipe-describe.js";
import { button, el, errorText, fire, isolateLtr } from "./dom.js";

export async function exportRecipes() {
  let reply;
  try {
    reply = await askThroughDialog("export-recipes", "export_recipes",
      { title: translateText("recipes.list.export") });
  } catch (error) {
    showFlash(errorText(error), "bad");
    return;
  }
  if (reply === null || reply === undefined) return;
  showFlash(translatePlural("recipes.exported", Number(reply.count), { where: isolateLtr(reply.path) }));
}

export async function importRecipes(tab) {
  let reply;
  try {
    reply = await askThroughDialog("import", "import_recipes",
      { title: translateText("recipes.list.import") });
  } catch (error) {
    showFlash(errorText(error), "bad");
    return;
  }
  if (reply === null || reply === undefined) return;
  tab.page.importReport = Array.isArray(reply) ? reply : [];
  showFlash(translatePlural("recipes.imported", tab.page.importReport.length));
  await tab.redraw();
}

// The section of the pending import report, or null when none of its recipes is left.
export async function importReportSection(tab) {
  const present = tab.page.importReport.filter((r) => tab.storedRule(r.id));
  if (present.length === 0) return null;
  const list = el("ul", { class: "import-list" });
  for (const imported of present) {
    const name = tab.displayName(tab.storedRule(imported.id));
    let grants = [];
    try {
      const reply = await invokeCommand("folders_to_grant", { id: imported.id });
      grants = Array.isArray(reply) ? reply : [];
    } catch {
      grants = [];
    }
    const missing = Array.isArray(imported.missing) ? imported.missing : [];
    const lines = el("ul", { class: "import-lines" });
    for (const folder of missing) {
      lines.append(el("li", { class: "warn-line",
        text: translateText("recipes.import.missing", { folder: isolateLtr(folder) }) }));
    }
    for (const path of grants.filter((g) => !missing.includes(g))) {
      const folder = lastComponent(path);
      const grant = button("btn ghost small", translateText("recipes.import.grant"));
      grant.addEventListener("click", () => fire(grantOne(tab, name, folder, path)));
      lines.append(el("li", {
        text: translateText("recipes.import.needs_grant", { folder: isolateLtr(folder) }),
      }, " ", grant));
    }
    if (lines.childElementCount === 0) {
      lines.append(el("li", { text: translateText("recipes.import.ready") }));
    }
    list.append(el("li", { class: "import-item" }, el("b", { text: name }), lines));
  }
  const done = button("btn ghost small", translateText("recipes.import.done"), { id: "import-done" });
  done.addEventListener("click", () => {
    tab.page.importReport = null;
    fire(tab.redraw());
  });
  return el("section", { class: "import-report" },
    el("h3", { class: "import-heading", text: translateText("recipes.import.heading") }),
    el("p", { class: "hint", text: translateText("recipes.import.off") }), list, done);
}

async function grantOne(tab, name, folder, path) {
  const chosen = await askThroughDialog("folder", "choose_folder",
    { title: translateText("grant.panel_title", { name, folder }), start: path });
  if (chosen === undefined) return;
  if (chosen === null) showFlash(translateText("grant.cancelled", { name, folder }), "bad");
  await tab.redraw();
}
