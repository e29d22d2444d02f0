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
    // Recipe id -> {top, bottom} of its card in the page, as last laid out.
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
        const shift = pageTop(anchor.card, zoom) - anchor.top;
        if (Math.abs(shift) >= 1) window.scrollBy(0, shift);
      }
    }
    this.note();
  }

  // The card that stood in view before the change: the one holding the keyboard focus, else the
  // first. None while the page is at its top, which stays so.
  anchor() {
    const y = window.scrollY;
    if (y <= 0 || this.places.size === 0) return null;
    const seen = (id) => {
      const place = this.places.get(id);
      return place && place.bottom > y && place.top < y + window.innerHeight ? place : null;
    };
    const cards = [...this.panel.querySelectorAll(".card")];
    const focused = document.activeElement && document.activeElement.closest(".card");
    const first = (focused && cards.includes(focused) && seen(focused.dataset.id)) ? focused
      : cards.find((card) => seen(card.dataset.id));
    return first ? { card: first, top: this.places.get(first.dataset.id).top } : null;
  }

  // Notes where every card stands now.
  note() {
    const zoom = pageZoom();
    this.places.clear();
    for (const card of this.panel.querySelectorAll(".card")) {
      const top = pageTop(card, zoom);
      this.places.set(card.dataset.id, { top, bottom: top + card.offsetHeight * zoom });
    }
  }
}
