// What a picture of a page is meant to show, measured in the page itself, so that a test
// that takes a screenshot for the eye also fails when the page looks broken:
//
//   looksFaults(page, {whole, inside, apart, legible})  -> ["sentence", ...], [] when none
//
//   whole:   selectors of elements whose content stays within their width
//   inside:  [inner, outer] pairs: every shown inner element lies within the outer one
//   apart:   [a, b] pairs: no shown a overlaps a shown b
//   legible: selectors of elements whose text stands out from what lies behind it (WCAG's
//            contrast: 4.5:1, 3:1 for large text)
//
// The page itself never scrolls sideways. Hidden elements and empty boxes are passed over.
//
//   cutFaults(page, frame, selectors) -> the selectors whose elements clip what they hold:
//                                        the picture of `frame` changes when they stop
//                                        clipping (a cut letter, a line or an ellipsis)
//   textOrder(page, selector, parts)  -> the left edges of each part's first appearance in
//                                        the element's text, as drawn
export function looksFaults(page, checks) {
  return page.evaluate(({ whole = [], inside = [], apart = [], legible = [] }) => {
    const faults = [];
    const shown = (selector) => [...document.querySelectorAll(selector)].filter((element) => {
      const box = element.getBoundingClientRect();
      return box.width > 0 && box.height > 0 && getComputedStyle(element).visibility !== "hidden";
    });
    const name = (element) => element.id ? `#${element.id}`
      : `${element.tagName.toLowerCase()}.${[...element.classList].join(".")}`;

    for (const selector of whole) {
      for (const element of shown(selector)) {
        if (element.scrollWidth > element.clientWidth + 1) faults.push(`${name(element)} runs out sideways`);
      }
    }
    for (const [innerSelector, outerSelector] of inside) {
      for (const outer of shown(outerSelector)) {
        const o = outer.getBoundingClientRect();
        for (const inner of shown(innerSelector)) {
          if (!outer.contains(inner)) continue;
          const i = inner.getBoundingClientRect();
          if (i.left < o.left - 0.5 || i.right > o.right + 0.5 || i.top < o.top - 0.5 || i.bottom > o.bottom + 0.5) {
            faults.push(`${name(inner)} sticks out of ${name(outer)}`);
          }
        }
      }
    }
    for (const [aSelector, bSelector] of apart) {
      for (const a of shown(aSelector)) {
        for (const b of shown(bSelector)) {
          if (a === b || a.contains(b) || b.contains(a)) continue;
          const p = a.getBoundingClientRect();
          const q = b.getBoundingClientRect();
          const overlap = Math.min(p.right, q.right) - Math.max(p.left, q.left) > 0.5 &&
                          Math.min(p.bottom, q.bottom) - Math.max(p.top, q.top) > 0.5;
          if (overlap) faults.push(`${name(a)} overlaps ${name(b)}`);
        }
      }
    }

    // Colours as [r, g, b, a] with channels 0..255 and alpha 0..1.
    const parse = (text) => {
      const m = /rgba?\(([^)]+)\)/.exec(text);
      if (!m) return [0, 0, 0, 0];
      const [r, g, b, a = "1"] = m[1].split(/[,\s/]+/).filter(Boolean);
      return [Number(r), Number(g), Number(b), Number(a)];
    };
    const over = (top, below) => {
      const a = top[3];
      return [0, 1, 2].map((c) => top[c] * a + below[c] * (1 - a)).concat(1);
    };
    // What the element's text is drawn on: its background and its ancestors', laid over the
    // canvas of the page's colour scheme.
    const behind = (element) => {
      const layers = [];
      for (let e = element; e; e = e.parentElement) layers.push(parse(getComputedStyle(e).backgroundColor));
      const dark = getComputedStyle(document.documentElement).colorScheme === "dark";
      let colour = dark ? [18, 18, 18, 1] : [255, 255, 255, 1];
      for (const layer of layers.reverse()) colour = over(layer, colour);
      return colour;
    };
    const luminance = ([r, g, b]) => {
      const channel = (v) => {
        const s = v / 255;
        return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      };
      return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
    };
    for (const selector of legible) {
      for (const element of shown(selector)) {
        if (!element.textContent.trim()) continue;
        const style = getComputedStyle(element);
        const ground = behind(element);
        const ink = over(parse(style.color), ground);
        const [light, dark] = [luminance(ink), luminance(ground)].sort((x, y) => y - x);
        const ratio = (light + 0.05) / (dark + 0.05);
        const size = Number.parseFloat(style.fontSize);
        const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
        if (ratio < (large ? 3 : 4.5)) faults.push(`${name(element)} has a contrast of ${ratio.toFixed(2)}`);
      }
    }

    const root = document.documentElement;
    if (root.scrollWidth > root.clientWidth) faults.push("the page scrolls sideways");
    return faults;
  }, checks);
}

export function textOrder(page, selector, parts) {
  return page.locator(selector).evaluate((element, wanted) => {
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    const nodes = [];
    for (let node = walker.nextNode(); node; node = walker.nextNode()) nodes.push(node);
    return wanted.map((part) => {
      for (const node of nodes) {
        const at = node.data.indexOf(part);
        if (at < 0) continue;
        const range = document.createRange();
        range.setStart(node, at);
        range.setEnd(node, at + part.length);
        return Math.round(range.getBoundingClientRect().left);
      }
      return null;
    });
  }, parts);
}

export async function cutFaults(page, frame, selectors) {
  const faults = [];
  const unclipped = `{ overflow: visible !important; text-overflow: clip !important;
    -webkit-line-clamp: unset !important; max-height: none !important; }`;
  for (const selector of selectors) {
    const before = await page.locator(frame).screenshot();
    const style = await page.addStyleTag({ content: `${selector} ${unclipped}` });
    const after = await page.locator(frame).screenshot();
    await style.evaluate((node) => node.remove());
    if (!before.equals(after)) faults.push(`${selector} cuts off what it holds`);
  }
  return faults;
}
