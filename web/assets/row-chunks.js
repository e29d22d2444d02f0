// A long table drawn as chunks: the head in a table of its own, the rows in chunks of a few
// dozen, each chunk a table in a box that the engine lays out only while it is near the window
// (content-visibility). Every table has the same column widths (a colgroup), so the columns
// line up; a chunk added or changed lays out without the rows of the others. The frame around
// them is the table for assistive technology.
import { el } from "./dom.js";

export const CHUNK_ROWS = 25;

// Widths in the page's pixels, one a column; 0 leaves a column the rest of the width.
export function columnsOf(widths) {
  return el("colgroup", {}, ...widths.map((width) => el("col", { style: width ? `width: ${width}px` : undefined })));
}

// Gives every table in `frame` these column widths.
export function setColumns(frame, widths) {
  for (const group of frame.querySelectorAll("colgroup")) group.replaceWith(columnsOf(widths));
}

// The frame with its head's table; `head` is the head row.
export function chunkedTable(frameClass, tableClass, head, label) {
  return el("div", { class: `chunked ${frameClass}`, role: "table", "aria-label": label },
            el("table", { class: tableClass, role: "rowgroup" }, columnsOf([]), el("thead", {}, head)));
}

// Puts `rows` in the frame's chunks in order, touching only the chunks whose rows change; a
// row already in another chunk moves. Chunks beyond the rows go.
export function placeInChunks(frame, rows, { widths, tableClass }) {
  const chunks = [...frame.children].filter((child) => child.classList.contains("row-chunk"));
  let c = 0;
  for (; c * CHUNK_ROWS < rows.length; c += 1) {
    const want = rows.slice(c * CHUNK_ROWS, (c + 1) * CHUNK_ROWS);
    let chunk = chunks[c];
    if (!chunk) {
      chunk = el("div", { class: "row-chunk" },
                 el("table", { class: tableClass, role: "rowgroup" }, columnsOf(widths), el("tbody")));
      frame.append(chunk);
      chunks.push(chunk);
    }
    const body = chunk.querySelector("tbody");
    const kept = body.children;
    if (kept.length !== want.length || want.some((row, i) => kept[i] !== row)) body.replaceChildren(...want);
    chunk.style.setProperty("--rows", String(want.length));
  }
  for (const extra of chunks.slice(c)) extra.remove();
}
