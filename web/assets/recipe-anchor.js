// Keeps what the user looks at in the Recipes tab where it stands on screen while the tab's
// content changes height above it: a drawing that replaces the last, cards out of sight laid
// out at their own heights as they come near, would lines filled in, the flash line shown. The
// program's engine anchors no scrolling of its own. Cards are known by their recipe id, so a
// place holds across drawings.
//
// Positions are the page's own pixels (offsetTop, alike in every engine) times the page size:
// the window's pixels, which the scroll is counted in. A box's rectangle is in the one or the
// other by engine.
import { byId, reveal } from "./dom.js";

// What ends keeping a card in view: the user scrolls, points, types or touches.
const USER_ACTS = ["pointerdown", "keydown", "wheel", "touchstart"];

function pageZoom() {
  return Number.parseFloat(getComputedStyle(document.documentElement).zoom) || 1;
}

// The top of `element` in the page, in the window's pixels.
function pageTop(element, zoom) {
  let top = 0;
  for (let e = element; e; e = e.offsetParent) top += e.offsetTop;
  return top * zoom;
}

// pageTop of the cards, which share the one box they are placed against.
function cardTops(zoom) {
  const above = new Map();
  return (card) => {
    const parent = card.offsetParent;
    if (!above.has(parent)) above.set(parent, parent ? pageTop(parent, zoom) : 0);
    return above.get(parent) + card.offsetTop * zoom;
  };
}

export class PlaceKeeper {
  constructor(panel) {
    this.panel = panel;
    // Part -> {top, bottom} in the page, as last laid out (see placesOf).
    this.places = new Map();
    this.held = null;
    this.sizes = new ResizeObserver(() => this.adjust());
    this.letGo = () => this.release();
  }

  // The cards of a new drawing, kept in place from the next frame on. The first sizes are
  // reported with that frame, after layout and before it is painted.
  watch(cards) {
    this.release();
    this.sizes.disconnect();
    this.sizes.observe(this.panel);
    this.sizes.observe(byId("appbar"));
    for (const card of cards) this.sizes.observe(card);
  }

  // Keeps `card` in view, whole or from its start, until the user acts or the tab is drawn
  // again: for a card just added, which the cards above it push down as they take their
  // heights.
  hold(card) {
    this.release();
    this.held = card;
    for (const type of USER_ACTS) window.addEventListener(type, this.letGo, { capture: true, passive: true });
  }

  release() {
    if (!this.held) return;
    this.held = null;
    for (const type of USER_ACTS) window.removeEventListener(type, this.letGo, { capture: true });
  }

  // Scrolls `element` into view; where the cards stand now is where they are kept.
  show(element) {
    reveal(element);
    this.note();
  }

  adjust() {
    if (this.panel.offsetParent === null) {
      this.release();
      this.places.clear();
      return;
    }
    if (this.held && this.held.isConnected) {
      reveal(this.held);
      this.note();
      return;
    }
    // Where the parts stand in the page does not change as it scrolls.
    const parts = placesOf(this.panel, pageZoom());
    const anchor = this.anchor(parts);
    if (anchor) {
      const shift = anchor.now - anchor.before;
      if (Math.abs(shift) >= 1) window.scrollBy(0, shift);
    }
    this.keep(parts);
  }

  // The part that stood in view before the change: the innermost holding the keyboard focus,
  // else the first; as {now, before}, its tops in the page. None while the page is at its
  // top, which stays so.
  anchor(parts) {
    const y = window.scrollY;
    if (y <= 0) return null;
    const seen = parts.filter(({ key }) => {
      const place = this.places.get(key);
      return place !== undefined && place.bottom > y && place.top < y + window.innerHeight;
    });
    const active = document.activeElement;
    const part = seen.findLast(({ element }) => element.contains(active)) || seen[0];
    return part ? { now: part.top, before: this.places.get(part.key).top } : null;
  }

  // Notes where every part stands now.
  note() {
    this.keep(placesOf(this.panel, pageZoom()));
  }

  keep(parts) {
    this.places.clear();
    for (const { key, top, bottom } of parts) this.places.set(key, { top, bottom });
  }
}

// The parts of the tab a place is kept by, in page order, each with a key that the same part
// of the next drawing has too, and where it stands: a card by its recipe id, open or closed,
// its extent ending with its head; the parts of an open card's editor by their kind, so that
// what changes inside the card above the part in view counts too. Only cards near the window
// are looked into: reading inside a card out of sight would lay it out.
function placesOf(panel, zoom) {
  const near = { from: window.scrollY - window.innerHeight, to: window.scrollY + 2 * window.innerHeight };
  const parts = [];
  const topOf = cardTops(zoom);
  for (const card of panel.querySelectorAll(".card")) {
    const id = card.dataset.id;
    const top = topOf(card);
    const bottom = top + card.offsetHeight * zoom;
    if (!card.classList.contains("open") || bottom < near.from || top > near.to) {
      parts.push({ key: id, element: card, top, bottom });
      continue;
    }
    const head = card.querySelector(":scope > .card-head");
    parts.push({ key: id, element: card, top, bottom: head ? pageTop(head, zoom) + head.offsetHeight * zoom : bottom });
    for (const element of card.querySelectorAll(".editor-body > *, .editor > :not(.editor-body)")) {
      if (element.offsetParent === null) continue;
      const at = pageTop(element, zoom);
      parts.push({ key: `${id} ${element.className}`, element, top: at, bottom: at + element.offsetHeight * zoom });
    }
  }
  return parts;
}
