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
    } else {
      const zoom = pageZoom();
      const anchor = this.anchor();
      if (anchor) {
        const shift = pageTop(anchor.element, zoom) - anchor.top;
        if (Math.abs(shift) >= 1) window.scrollBy(0, shift);
      }
    }
    this.note();
  }

  // What stood in view before the change, as {element, top}: the part holding the keyboard
  // focus, else the first. None while the page is at its top, which stays so.
  anchor() {
    const y = window.scrollY;
    if (y <= 0 || this.places.size === 0) return null;
    const seen = ({ key }) => {
      const place = this.places.get(key);
      return place !== undefined && place.bottom > y && place.top < y + window.innerHeight;
    };
    const parts = placesOf(this.panel).filter(seen);
    const active = document.activeElement;
    const part = parts.find(({ element }) => element.contains(active)) || parts[0];
    return part ? { element: part.element, top: this.places.get(part.key).top } : null;
  }

  // Notes where every part stands now.
  note() {
    const zoom = pageZoom();
    this.places.clear();
    for (const { key, element, end } of placesOf(this.panel)) {
      this.places.set(key, { top: pageTop(element, zoom), bottom: pageTop(end, zoom) + end.offsetHeight * zoom });
    }
  }
}

// The parts of the tab a place is kept by, in page order, each with a key that the same part
// of the next drawing has too: a card by its recipe id, open or closed, its extent ending with
// its head (`end`); the parts of an open card's editor by their kind, so that what changes
// inside the card above the part in view counts too.
function placesOf(panel) {
  const parts = [];
  for (const card of panel.querySelectorAll(".card")) {
    const id = card.dataset.id;
    parts.push({ key: id, element: card, end: card.querySelector(":scope > .card-head") || card });
    if (!card.classList.contains("open")) continue;
    for (const element of card.querySelectorAll(".editor-body > *, .editor > :not(.editor-body)")) {
      if (element.offsetParent !== null) parts.push({ key: `${id} ${element.className}`, element, end: element });
    }
  }
  return parts;
}
