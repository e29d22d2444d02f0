// The recipe editor: the form inside an open recipe card. The tab hosts it and keeps one
// form state per recipe across redraws.
import { invokeCommand, joinList, translatePlural, translateText } from "./shared.js";
import { state } from "./page-state.js";
import { platformKey } from "./desktop-words.js";
import { askThroughDialog } from "./dialog-guard.js";
import { showFlash } from "./flash.js";
import { busyButton, button, el, errorText, fillNodes, isolate, isolateLtr, section } from "./dom.js";
import { samePath } from "./paths.js";
import {
  CATEGORIES, GROUPS, LIST_COMMA, MATCH_MODES, destinationChoices, formFromRecipe as formOfStored, leadingToken,
  recipeFromForm, subFolderOf, withSubFolder,
} from "./recipe-form.js";
import {
  describeRecipe, destinationAsMade, lastComponent, missingSentence, placeNamed, shortenPath,
} from "./recipe-describe.js";

export { describeRecipe, recipeFromForm, shortenPath };

// The form state of a recipe as the editor shows it: a built-in recipe not yet switched on
// shows, and so saves, its folders as switching it on would make them, as its description
// tells them.
export function formFromRecipe(rule) {
  const action = rule && rule.action;
  if (!action || action.kind !== "move_to") return formOfStored(rule);
  return formOfStored({ ...rule, action: { ...action, dest: destinationAsMade(rule) } });
}

// The places both pickers offer, in their order.
const PICKER_PLACES = [
  ["{downloads}", "place.downloads"],
  ["{desktop}", "place.desktop"],
  ["{documents}", "place.documents"],
  ["{pictures}", "place.pictures"],
];
const DRY_RUN_LINES = 20;

function choice(type, name, value, checked, label, field) {
  const wrap = el("label", { class: "check" });
  const input = document.createElement("input");
  input.type = type;
  input.name = name;
  input.value = value;
  input.checked = checked;
  if (field) input.dataset.field = field;
  wrap.append(input, el("span", { text: label }));
  return wrap;
}

function textField(field, value, placeholderKey, labelText) {
  const input = document.createElement("input");
  input.type = "text";
  input.className = "field";
  input.value = value;
  // Paths, patterns and words read in their own direction: "Photos {year}" stays whole on a
  // right-to-left page. An empty field keeps the page's direction for its placeholder.
  const followValue = () => { input.dir = input.value.trim() ? "auto" : ""; };
  followValue();
  input.addEventListener("input", followValue);
  input.dataset.field = field;
  input.dataset.text = "";
  if (placeholderKey) input.placeholder = translateText(placeholderKey);
  if (labelText) input.setAttribute("aria-label", labelText);
  return input;
}

// A part of the form, under a heading a level below the card's.
function part(titleKey, className) {
  return section({ titleKey, className: `editor-block ${className}`, heading: "h4", headingClass: "editor-heading" });
}

function row(...children) {
  const line = el("div", { class: "editor-row" });
  line.append(...children);
  return line;
}

function ageUnit(value) {
  const days = Number.parseInt(value, 10);
  return translatePlural("editor.age.unit", Number.isFinite(days) && days >= 0 ? days : 0);
}

function appendWatch(form, entry) {
  if (!form.watches.includes(entry)) form.watches.push(entry);
}

// The folder picker: the program's own dialog when it runs sandboxed, else the platform's.
async function pickFolder(titleKey, sandboxed) {
  const title = translateText(titleKey);
  const chosen = sandboxed
    ? await askThroughDialog("folder", "choose_folder", { title, start: null })
    : await askThroughDialog("folder", "plugin:dialog|open",
      { options: { directory: true, multiple: false, title } });
  return typeof chosen === "string" ? chosen : null;
}

// Where a control stands in the editor, as a selector its next drawing matches: its field, and
// its value (a choice) or its index (a folder's ×).
function placeOf(control) {
  let selector = `[data-field="${CSS.escape(control.dataset.field)}"]`;
  if (control.dataset.index !== undefined) selector += `[data-index="${CSS.escape(control.dataset.index)}"]`;
  else if (control.type === "radio" || control.type === "checkbox") selector += `[value="${CSS.escape(control.value)}"]`;
  return selector;
}

// ---- the editor of one card ----

class Editor {
  constructor(slot, host) {
    this.slot = slot;
    this.host = host;
    this.rule = host.rule;
    this.id = host.rule.id;
    this.root = null;
    this.stepsAfterPress = null;
  }

  get form() {
    return this.host.form();
  }

  draw() {
    this.body = el("div", { class: "editor-body" });
    this.dryButton = button("btn ghost", translateText("editor.dryrun.button"), { dataset: { field: "dry-run" } });
    this.dryArea = el("div", { class: "dryrun" });
    this.dryArea.hidden = true;
    this.saveButton = button("btn primary", translateText("editor.save"), { dataset: { field: "save" } });
    const cancel = button("btn ghost", translateText("action.cancel"), { dataset: { field: "cancel" } });
    const root = el("div", { class: "editor" });
    root.dataset.id = this.id;
    root.append(this.body, row(this.dryButton), this.dryArea, row(this.saveButton, cancel));
    root.lastChild.classList.add("editor-buttons");
    this.slot.replaceChildren(root);
    this.drawBody();

    this.root = root;
    root.addEventListener("pointerdown", () => this.holdPress());
    root.addEventListener("change", (event) => this.changed(event.target));
    root.addEventListener("click", (event) => {
      const target = event.target.closest("button");
      if (target && root.contains(target)) this.clicked(target);
    });
    root.addEventListener("keydown", (event) => {
      if (event.key === "Enter" && event.target.matches("input[data-text]")) {
        event.target.blur();
        event.target.focus();
      }
    });
    this.dryButton.addEventListener("click", () => this.host.guard(this.dryRun()));
    this.saveButton.addEventListener("click", () => this.host.guard(this.save()));
    cancel.addEventListener("click", () => this.host.cancel());
  }

  // Redraws the sections from the form state. The buttons below them stay, so a press that
  // ends a text field's edit is never lost. The keyboard focus stays on the control `used`, or
  // on the one that had it, as the new drawing has it.
  drawBody(used = null) {
    const active = document.activeElement;
    const had = used && used.dataset.field ? used
      : active && this.body.contains(active) && active.dataset.field ? active : null;
    const form = this.form;
    const parts = [];
    if (this.rule.preset === null || this.rule.preset === undefined) parts.push(this.runBlock(form));
    parts.push(this.foldersBlock(form), this.filesBlock(form), this.destBlock(form));
    this.preview = el("p", { class: "preview-text" });
    this.previewLabel = el("b", { text: translateText("editor.preview.label") });
    const preview = el("div", { class: "preview" });
    preview.append(this.previewLabel, " ", this.preview);
    parts.push(preview);
    const safety = this.rule.include_junk ? "safety.note" : "safety.note_downloads";
    parts.push(el("p", { class: "hint", text: translateText(safety) }));
    this.body.replaceChildren(...parts);
    this.refreshPreview();
    if (had && (document.activeElement === null || document.activeElement === document.body)) this.refocus(had);
  }

  // Focuses the control that stands where `control` stood; for a folder's × that went, the
  // next folder's, else the last one's, else the folder drop-down.
  refocus(control) {
    let target = this.body.querySelector(placeOf(control));
    if (!target && control.dataset.field === "unwatch") {
      const marks = this.body.querySelectorAll('[data-field="unwatch"]');
      target = marks.length ? marks[marks.length - 1] : this.body.querySelector('[data-field="watch-place"]');
    }
    if (target && !target.disabled) target.focus({ preventScroll: true });
  }

  // What the recipe will do as the form stands, or, while it is incomplete, what it lacks.
  refreshPreview() {
    const rule = recipeFromForm(this.rule, this.form, this.host.separator);
    const missing = missingSentence(rule);
    this.previewLabel.hidden = missing !== "";
    this.preview.textContent = missing || describeRecipe(rule, new Date(), this.host.separator);
  }

  hideDryRun() {
    this.dryArea.hidden = true;
    this.dryArea.replaceChildren();
  }

  // A press comes up where it went down or it is no click, so while a pointer is down in the
  // editor, what an edit it ended draws again waits until the click is over.
  holdPress() {
    if (this.stepsAfterPress) return;
    this.stepsAfterPress = [];
    const release = () => {
      document.removeEventListener("pointerup", release, true);
      document.removeEventListener("pointercancel", release, true);
      setTimeout(() => {
        const waiting = this.stepsAfterPress;
        this.stepsAfterPress = null;
        if (this.root.isConnected) for (const step of waiting) step();
      });
    };
    document.addEventListener("pointerup", release, true);
    document.addEventListener("pointercancel", release, true);
  }

  whenPressEnds(step) {
    if (this.stepsAfterPress) this.stepsAfterPress.push(step);
    else step();
  }

  runBlock(form) {
    const block = part("editor.run.title", "editor-run");
    const name = `run-${this.id}`;
    block.append(row(
      choice("radio", name, "manual", form.mode === "manual", translateText("editor.run.manual"), "mode"),
      choice("radio", name, "watch", form.mode === "watch", translateText("editor.run.watch"), "mode"),
    ), el("p", { class: "hint", text: translateText("editor.run.hint") }));
    return block;
  }

  foldersBlock(form) {
    const block = part("editor.folders.title", "editor-folders");
    const chips = el("div", { class: "chips" });
    if (form.watches.length === 0) {
      chips.append(el("span", { class: "chip empty", text: translateText("editor.folders.none") }));
    }
    form.watches.forEach((entry, index) => {
      const chip = el("span", { class: "chip", title: placeNamed(entry) });
      chip.append(el("span", { class: "chip-text path", text: shortenPath(entry, this.host.separator) }));
      const x = button("chip-x", "×", { dataset: { field: "unwatch" } });
      x.dataset.index = String(index);
      x.title = translateText("editor.folders.remove");
      x.setAttribute("aria-label", translateText("editor.folders.remove"));
      chip.append(x);
      chips.append(chip);
    });
    const add = document.createElement("select");
    add.dataset.field = "watch-place";
    add.append(new Option(translateText("editor.folders.add"), ""));
    for (const [token, key] of PICKER_PLACES) add.append(new Option(translateText(key), token));
    const choose = button("btn ghost small", translateText("editor.folders.choose"),
                          { dataset: { field: "watch-choose" } });
    block.append(chips, row(add, choose));
    block.append(this.browserHint(form));
    return block;
  }

  browserHint(form) {
    const browser = state.browserFolder;
    const line = el("div", { class: "browser-hint hint" });
    if (!browser) {
      line.textContent = translateText(platformKey("platform.windows.browser_none"));
      return line;
    }
    if (form.watches.some((entry) => samePath(entry, browser.path))) {
      line.textContent = translateText("editor.browser.watching", { browser: isolate(browser.browser) });
      return line;
    }
    // A path reads left to right on either page, its leading "/" first.
    const path = el("code", { class: "path", dir: "ltr", text: browser.path });
    const values = { browser: document.createTextNode(isolate(browser.browser)), path };
    // The browser's own folder is offered beside Downloads; a recipe that watches other
    // folders is only told where the browser's downloads are.
    if (!form.watches.includes("{downloads}")) {
      line.append(fillNodes(translateText(platformKey("platform.windows.browser_elsewhere")), values));
      return line;
    }
    line.append(fillNodes(translateText(platformKey("platform.windows.browser_offer")), values));
    line.append(" ", button("btn link", translateText("editor.browser.use"), { dataset: { field: "browser-use" } }), " ",
      el("span", { class: "muted", text: translateText("editor.browser.aside") }));
    return line;
  }

  filesBlock(form) {
    const block = part("editor.files.title", "editor-files");
    const types = `types-${this.id}`;
    const kinds = el("div", { class: "kinds" });
    for (const kind of CATEGORIES) {
      const box = choice("checkbox", `kind-${this.id}`, kind, form.categories.includes(kind),
        translateText(`folder.category.${kind.toLowerCase()}`), "kind");
      box.querySelector("input").disabled = form.allTypes;
      if (form.allTypes) box.classList.add("dim");
      kinds.append(box);
    }
    block.append(row(
      choice("radio", types, "all", form.allTypes, translateText("editor.types.all"), "types"),
      choice("radio", types, "some", !form.allTypes, translateText("editor.types.some"), "types"),
    ), kinds);
    block.append(this.patternField("name", form.name, form.rawPatterns));
    block.append(this.ageField(form));
    block.append(this.patternField("exclude", form.exclude, form.rawExcludes));
    block.append(this.pdfField(form));
    return block;
  }

  patternField(which, simple, raw) {
    const keys = which === "name"
      ? { label: "editor.name.label", raw: "editor.name.raw_label", placeholder: "editor.name.placeholder",
          hint: "editor.name.hint" }
      : { label: "editor.exclude.label", raw: "editor.exclude.raw_label",
          placeholder: "editor.exclude.placeholder", hint: "editor.exclude.hint" };
    const field = el("div", { class: `editor-field field-${which}` });
    if (simple) {
      const label = translateText(keys.label);
      const mode = document.createElement("select");
      mode.dataset.field = `${which}-mode`;
      mode.setAttribute("aria-label", label);
      for (const m of MATCH_MODES) {
        mode.append(new Option(translateText(`editor.match.${m}`), m, false, m === simple.mode));
      }
      field.append(el("label", { class: "field-label", text: label }),
        row(mode, textField(`${which}-words`, simple.words.join(", "), keys.placeholder, label)),
        el("p", { class: "hint", text: translateText(keys.hint) }));
    } else {
      const label = translateText(keys.raw);
      const hint = el("p", { class: "hint" });
      hint.append(fillNodes(translateText("editor.raw.hint"), { star: el("code", { text: "*" }) }));
      field.append(el("label", { class: "field-label", text: label }),
        row(textField(`${which}-raw`, raw, "editor.raw.placeholder", label)), hint);
    }
    return field;
  }

  ageField(form) {
    const field = el("div", { class: "editor-field field-age" });
    const name = `age-${this.id}`;
    const days = document.createElement("input");
    days.type = "number";
    days.className = "field number";
    days.min = "0";
    days.max = "3650";
    days.value = String(form.days);
    days.disabled = form.anyAge;
    days.dataset.field = "days";
    days.dataset.text = "";
    days.setAttribute("aria-label", translateText("editor.age.label"));
    // The unit agrees with the number as it is typed ("1 day", "7 days").
    const unit = el("span", { class: "unit", text: ageUnit(days.value) });
    days.addEventListener("input", () => { unit.textContent = ageUnit(days.value); });
    field.append(el("label", { class: "field-label", text: translateText("editor.age.label") }), row(
      choice("radio", name, "any", form.anyAge, translateText("editor.age.any"), "age"),
      choice("radio", name, "wait", !form.anyAge, translateText("editor.age.wait"), "age"),
      days, unit,
    ), el("p", { class: "hint", text: translateText("editor.age.hint") }));
    return field;
  }

  pdfField(form) {
    const field = el("div", { class: "editor-field field-pdf" });
    const box = choice("checkbox", `pdf-${this.id}`, "pdf", form.pdfText,
      translateText("editor.pdf.label"), "pdf");
    field.append(box, el("p", { class: "hint", text: translateText("editor.pdf.hint") }));
    if (form.pdfText) {
      const label = translateText("editor.pdf.words");
      field.append(el("label", { class: "field-label", text: label }),
        row(textField("pdf-words", form.pdfWords, null, label)));
      if (this.rule.preset === "collect-money") {
        field.append(el("p", { class: "hint amount", text: translateText("editor.pdf.amount") }));
      }
    }
    return field;
  }

  destBlock(form) {
    const block = part("editor.dest.title", "editor-dest");
    const kind = this.rule.action && this.rule.action.kind;
    if (kind === "stage_delete") {
      block.append(el("p", { class: "hint", text: translateText("editor.dest.staging") }));
      return block;
    }
    if (kind !== "move_to" || !form.dest) {
      // A renaming recipe keeps its files where they are.
      block.append(el("p", { class: "hint",
        text: missingSentence(this.rule) || describeRecipe(this.rule, new Date(), this.host.separator) }));
      return block;
    }
    this.destSelect = document.createElement("select");
    this.destSelect.dataset.field = "dest-place";
    this.destSelect.setAttribute("aria-label", translateText("editor.dest.label"));
    this.fillDestOptions(form);
    block.append(el("label", { class: "field-label", text: translateText("editor.dest.label") }),
      row(this.destSelect,
          button("btn ghost small", translateText("editor.dest.choose"), { dataset: { field: "dest-choose" } })));
    if (leadingToken(form.dest.base)) {
      const label = translateText("editor.dest.sub_label");
      block.append(el("label", { class: "field-label", text: label }),
        row(textField("dest-sub", subFolderOf(form.dest.base), "editor.dest.sub_placeholder", label)),
        el("p", { class: "hint", text: translateText("editor.dest.sub_hint") }));
    }
    const folders = joinList(
      CATEGORIES.map((k) => translateText(`folder.category.${k.toLowerCase()}`)), "plain");
    const perType = choice("checkbox", `type-${this.id}`, "per-type", false,
      translateText("editor.dest.per_type"), "per-type");
    perType.append(el("span", { class: "muted", text: folders }));
    const group = `group-${this.id}`;
    const groups = GROUPS.map((g) => choice("radio", group, g, false, translateText(`editor.group.${g}`), "group"));
    this.heldHint = el("p", { class: "hint dest-held", text: translateText("editor.dest.held") });
    block.append(row(perType), el("label", { class: "field-label", text: translateText("editor.group.label") }),
      row(...groups), this.heldHint);
    this.destOptions = { perType, groups };
    this.showDestOptions(form);
    return block;
  }

  // The kind and date folders as the form sets them; those the destination's own folders
  // already make show as set and cannot be added a second time. Changes the controls in place,
  // so that one under the pointer stays.
  showDestOptions(form) {
    const shown = destinationChoices(form.dest);
    const set = (label, checked, fixed) => {
      const input = label.querySelector("input");
      input.checked = checked;
      input.disabled = fixed;
      label.classList.toggle("dim", fixed);
    };
    set(this.destOptions.perType, shown.perType, shown.perTypeFixed);
    for (const label of this.destOptions.groups) {
      set(label, label.querySelector("input").value === shown.group, shown.groupFixed);
    }
    this.heldHint.hidden = !shown.perTypeFixed && !shown.groupFixed;
  }

  fillDestOptions(form) {
    const base = form.dest.base;
    const select = this.destSelect;
    select.replaceChildren(
      new Option(translateText("editor.dest.same"), "{watch}", false, base.startsWith("{watch}")));
    let known = base.startsWith("{watch}");
    for (const [token, key] of PICKER_PLACES) {
      select.append(new Option(translateText(key), token, false, base === token));
      known ||= base === token;
    }
    if (!known) {
      // Whole, as the description names it; set apart so that a path keeps its own order
      // among right-to-left places.
      const extra = new Option(isolate(placeNamed(base)), "", false, true);
      extra.dataset.extra = "";
      select.append(extra);
    }
    // A long path is cut in the closed drop-down; its title holds it whole.
    select.title = known ? "" : placeNamed(base);
  }

  // ---- changes ----

  changed(target) {
    const form = this.form;
    const field = target.dataset.field;
    if (!field) return;
    const sep = this.host.separator;
    switch (field) {
      case "mode": form.mode = target.value; break;
      case "watch-place": if (target.value) appendWatch(form, target.value); break;
      case "types":
        form.allTypes = target.value === "all";
        if (!form.allTypes && form.categories.length === 0) form.categories.push("Documents");
        break;
      case "kind":
        form.categories = target.checked
          ? [...form.categories.filter((k) => k !== target.value), target.value]
          : form.categories.filter((k) => k !== target.value);
        break;
      case "name-mode": form.name.mode = target.value; break;
      case "exclude-mode": form.exclude.mode = target.value; break;
      case "name-words": form.name.words = target.value.split(LIST_COMMA).map((w) => w.trim()); break;
      case "exclude-words": form.exclude.words = target.value.split(LIST_COMMA).map((w) => w.trim()); break;
      case "name-raw": form.rawPatterns = target.value; break;
      case "exclude-raw": form.rawExcludes = target.value; break;
      case "age": form.anyAge = target.value === "any"; break;
      case "days": {
        // The field shows the whole number of days that is used: "-3" becomes 0, "4.7" 4.
        const n = Number(target.value);
        form.days = target.value.trim() === "" || !Number.isFinite(n) || n < 0 ? 0 : Math.floor(n);
        target.value = String(form.days);
        target.closest(".field-age").querySelector(".unit").textContent = ageUnit(target.value);
        break;
      }
      case "pdf": form.pdfText = target.checked; break;
      case "pdf-words": form.pdfWords = target.value; break;
      case "dest-place":
        if (target.value === "") return;
        {
          const sub = this.body.querySelector('[data-field="dest-sub"]');
          const text = sub ? sub.value.trim() : "";
          form.dest.base = text ? `${target.value}${sep}${text}` : target.value;
        }
        break;
      case "dest-sub":
        form.dest.base = withSubFolder(form.dest.base, target.value, sep);
        break;
      case "per-type": form.dest.perType = target.checked; break;
      case "group": form.dest.group = target.value; break;
      default: return;
    }
    if (target.dataset.text !== undefined) {
      // A committed text field: the field already shows its text, so only what follows from
      // it is drawn again, once a press that ended the edit is over: the fields and buttons
      // under the pointer stay in place. A dry run drawn since stays.
      const shown = this.dryArea.firstChild;
      this.whenPressEnds(() => {
        if (this.dryArea.firstChild === shown) this.hideDryRun();
        if (field === "dest-sub") {
          this.fillDestOptions(form);
          this.showDestOptions(form);
        }
        this.refreshPreview();
      });
    } else {
      this.hideDryRun();
      this.drawBody(target);
    }
  }

  clicked(target) {
    const form = this.form;
    switch (target.dataset.field) {
      case "unwatch":
        form.watches.splice(Number(target.dataset.index), 1);
        this.hideDryRun();
        this.drawBody(target);
        break;
      case "browser-use":
        if (state.browserFolder) appendWatch(form, state.browserFolder.path);
        this.hideDryRun();
        this.drawBody(target);
        break;
      case "watch-choose":
        this.host.guard(this.choose(target, "editor.folders.pick_title", (path) => appendWatch(form, path)));
        break;
      case "dest-choose":
        this.host.guard(this.choose(target, "editor.dest.pick_title", (path) => { form.dest.base = path; }));
        break;
      default:
    }
  }

  async choose(used, titleKey, apply) {
    const path = await pickFolder(titleKey, this.host.sandboxed);
    if (path !== null) apply(path);
    this.hideDryRun();
    this.drawBody(used);
  }

  // ---- dry run and save ----

  async dryRun() {
    const rule = recipeFromForm(this.rule, this.form, this.host.separator);
    let report;
    try {
      report = await busyButton(this.dryButton, "busy.checking",
        () => invokeCommand("preview_rule", { rule }));
    } catch (error) {
      showFlash(errorText(error), "bad");
      return;
    }
    drawDryRun(this.dryArea, report, this.host.separator);
    this.host.reveal(this.dryArea);
  }

  async save() {
    const rule = recipeFromForm(this.rule, this.form, this.host.separator);
    try {
      await busyButton(this.saveButton, "busy.saving", () => invokeCommand("update_rule", { rule }));
    } catch (error) {
      showFlash(errorText(error), "bad");
      return;
    }
    this.host.saved();
  }
}

function folderOf(path) {
  const text = String(path ?? "");
  const cut = Math.max(text.lastIndexOf("/"), text.lastIndexOf("\\"));
  return cut > 0 ? text.slice(0, cut) : text;
}

// Fills the dry-run area from a preview's report.
export function drawDryRun(area, report, separator) {
  const entries = Array.isArray(report && report.entries) ? report.entries : [];
  const missing = Array.isArray(report && report.missing) ? report.missing : [];
  const skipped = Array.isArray(report && report.skipped) ? report.skipped : [];
  const parts = [];
  if (entries.length === 0) {
    parts.push(el("p", { class: "dryrun-title", text: translateText("editor.dryrun.none") }));
  } else {
    parts.push(el("p", { class: "dryrun-title", text: translatePlural("editor.dryrun.title", entries.length) }));
    const list = el("ul", { class: "dryrun-list" });
    for (const entry of entries.slice(0, DRY_RUN_LINES)) {
      const name = isolate(lastComponent(entry.from));
      let line;
      if (entry.kind === "would_rename") {
        line = translateText("editor.dryrun.rename", { name, new: isolate(lastComponent(entry.to)) });
      } else {
        const folder = entry.kind === "would_stage"
          ? translateText("tabs.staging") : isolateLtr(shortenPath(folderOf(entry.to), separator));
        line = translateText("editor.dryrun.move", { name, folder });
      }
      if (entry.why) line = translateText("editor.dryrun.why", { line, word: isolate(entry.why) });
      const item = el("li", { text: line });
      item.title = translateText("activity.path", { from: entry.from, to: entry.to });
      list.append(item);
    }
    if (entries.length > DRY_RUN_LINES) {
      const more = translatePlural("editor.dryrun.more", entries.length - DRY_RUN_LINES);
      list.append(el("li", { class: "muted more", text: more }));
    }
    parts.push(list);
  }
  if (missing.length) {
    parts.push(el("p", { class: "warn-line", text: translateText("status.missing",
      { folders: joinList(missing.map((m) => isolate(String(m))), "or") }) }));
  }
  for (const skip of skipped) parts.push(el("p", { class: "warn-line", text: `${isolate(skip.what)}: ${skip.sentence}` }));
  parts.push(el("p", { class: "hint", text: translateText("editor.dryrun.untouched") }));
  area.replaceChildren(...parts);
  area.hidden = false;
}

// Draws the editor of `host.rule` into a card's edit slot. The host gives: rule, form()
// (its form state, kept across redraws), separator, sandboxed, saved(), cancel(),
// reveal(element) to scroll a result into view and guard(promise) for errors nobody handles.
export function drawEditor(slot, host) {
  const editor = new Editor(slot, host);
  editor.draw();
  return editor;
}
