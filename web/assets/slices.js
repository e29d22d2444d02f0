// Long work of a page cut into slices, one a frame, so that the page keeps drawing frames:
// rows of a long list, a long reply taken in.

// The script time one slice may take; the frame's style and layout come on top.
export const SLICE_MS = 8;

// Runs `step` once the next frame has been drawn.
export function afterNextFrame(step) {
  requestAnimationFrame(() => setTimeout(step, 0));
}

// What `make` gives for items[from], items[from + 1], … for one slice of time (at least
// one item): { made, next }, next being the index of the first item not made.
export function sliceOf(items, from, make) {
  const until = performance.now() + SLICE_MS;
  const made = [];
  let next = from;
  do {
    made.push(make(items[next], next));
    next += 1;
  } while (next < items.length && performance.now() < until);
  return { made, next };
}
