// The Help tab: promises, five steps, questions and, in a store build, the rate section.
import { invokeCommand, translateText as t } from "./shared.js";
import { state } from "./page-state.js";
import { desktopKey, desktopText } from "./desktop-words.js";
import { showFlash } from "./flash.js";
import { act, el, errorText, section } from "./dom.js";

// Group heading -> its questions; an answer key of its own where the platform words it.
const GROUPS = [
  [1, [1, 2, 3, 4]],
  [2, [5, 6, 7, 8]],
  [3, [9, 10, 11]],
  [4, [12, 13, 14, 15]],
  [5, [16, 17, 19]],
];
const PLATFORM_ANSWERS = { 12: "help.faq.12.a_windows", 13: "help.faq.13.a_windows", 17: "help.faq.17.a_windows" };

// The answer, as this desktop words it; the one with a value in it is worded once.
function answer(n) {
  const key = Object.hasOwn(PLATFORM_ANSWERS, n) ? PLATFORM_ANSWERS[n] : `help.faq.${n}.a`;
  if (n !== 17) return desktopText("p", { class: "answer" }, key);
  return el("p", { class: "answer", text: t(desktopKey(key), { label: t(desktopKey("platform.windows.start_at_login")) }) });
}

export async function render(panel) {
  const promises = el("ul", { class: "promises" });
  for (let n = 1; n <= 5; n += 1) promises.append(el("li", { text: t(`help.promise.${n}`) }));
  const steps = el("ol", { class: "steps" });
  for (let n = 1; n <= 5; n += 1) {
    const body = n === 5 ? "help.step.5.body_windows" : `help.step.${n}.body`;
    steps.append(el("li", { class: "step" },
      el("strong", { class: "step-title", text: t(`help.step.${n}.title`) }),
      desktopText("p", { class: "step-body" }, body)));
  }
  const parts = [
    section("help.promises.title", promises),
    section("help.steps.title", steps),
  ];
  for (const [group, questions] of GROUPS) {
    const list = el("div", { class: "faq" });
    for (const n of questions) {
      list.append(el("details", { class: "faq-entry", dataset: { faq: String(n) } },
        el("summary", { text: t(`help.faq.${n}.q`) }),
        answer(n)));
    }
    parts.push(section(`help.group.${group}.title`, list));
  }
  const link = state.reviewLink;
  if (typeof link === "string" && link !== "") {
    const button = el("button", { class: "btn link rate", type: "button", text: t("help.rate.button") });
    button.addEventListener("click", act(async () => {
      try {
        await invokeCommand("open_review_page");
      } catch (error) {
        showFlash(errorText(error), "bad");
      }
    }));
    parts.push(section("help.rate.title", el("p", { class: "hint" }, t("help.rate.body"), " ", button)));
  }
  panel.replaceChildren(el("div", { class: "help" }, ...parts));
}
