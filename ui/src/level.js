// Keeps the two editors level in files too tall for the browser.
//
// An element may be only so tall (CodeMirror keeps each editor below about
// seven million pixels). A taller editor draws the lines around the part in
// view at their true height and squeezes everything else above and below
// into what is left. Each editor works out that squeeze on its own, from the
// part it happens to have drawn (what is in view, give or take a margin of
// its choosing, and the line holding its cursor), so two aligned editors of
// equal height still place the same line at different heights: a few pixels
// near the top, some lines far down, and more each time one of them redraws
// a different stretch. Inside the drawn part both keep true heights, so what
// is on screen differs between the two sides by one offset only.
//
// The other editor therefore follows the source editor: after either one has
// drawn a new stretch or changed its heights, the other editor is moved up or
// down (relative positioning, which leaves the page's height alone) until an
// equal line of both sides sits at the same height on screen. Where neither
// editor squeezes anything, the offset comes out as zero.
import { BlockType, EditorView } from "@codemirror/view";
import { spacerRows, squeezed } from "./alignment.js";

// The row of the aligned document that holds zero-based line `line` of a
// side, given that side's spacer rows (see spacerRows).
export function rowOfLine(rows, line) {
  let low = 0;
  let high = rows.lines.length;
  // The spacers placed above this line or earlier ones count.
  while (low < high) {
    const mid = (low + high) >> 1;
    if (rows.lines[mid] <= line) low = mid + 1;
    else high = mid;
  }
  return line + (low > 0 ? rows.padding[low - 1] : 0);
}

// The zero-based line of a side that sits in `row` of the aligned document,
// or null where that side has padding there or no line at all.
export function lineAtRow(rows, row, lineCount) {
  // The last spacer whose first following line starts at or above `row`.
  let low = 0;
  let high = rows.lines.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (rows.lines[mid] + rows.padding[mid] <= row) low = mid + 1;
    else high = mid;
  }
  const padding = low > 0 ? rows.padding[low - 1] : 0;
  const line = row - padding;
  // Inside the padding of the next spacer.
  if (low < rows.lines.length && line >= rows.lines[low]) return null;
  return line >= 0 && line < lineCount ? line : null;
}

// The on-screen top of a line's text (a spacer above the line is part of its
// line block and is left out), or null when the line is not drawn.
function textTop(view, position) {
  const block = view.lineBlockAt(position);
  let top = block.top;
  if (Array.isArray(block.type)) {
    const text = block.type.find((part) => part.type === BlockType.Text);
    if (!text) return null;
    top = text.top;
  }
  return view.documentTop + top;
}

// The offset by which the other editor is moved, by editor.
const offsets = new WeakMap();

export function offsetOf(view) {
  return offsets.get(view) ?? 0;
}

function setOffset(view, offset) {
  offsets.set(view, offset);
  view.dom.style.position = offset === 0 ? "" : "relative";
  view.dom.style.top = offset === 0 ? "" : `${offset}px`;
}

// Lines of the source editor in view, from the middle of the window out:
// the one closest to the middle is tried first.
function sourceLinesInView(view) {
  const middle = window.innerHeight / 2;
  const lines = [];
  for (const block of view.viewportLineBlocks) {
    const top = view.documentTop + block.top;
    if (top + block.height < 0 || top > window.innerHeight) continue;
    lines.push({ line: view.state.doc.lineAt(block.from).number - 1, distance: Math.abs(top - middle) });
  }
  return lines.sort((a, b) => a.distance - b.distance).map(({ line }) => line);
}

// Moves the other editor so that an equal line of both sides, as close to
// the window's middle as can be found, has the same top on screen. Does
// nothing when no line in view faces a line on the other side.
export function levelSides(source, other) {
  if (!source || !other) return;
  if (!squeezed(source) && !squeezed(other)) {
    // Both at true height: spacers alone keep the sides level.
    if (offsetOf(other) !== 0) {
      setOffset(other, 0);
      other.requestMeasure();
    }
    return;
  }
  const sourceRows = spacerRows(source.state);
  const otherRows = spacerRows(other.state);
  for (const line of sourceLinesInView(source)) {
    const row = rowOfLine(sourceRows, line);
    const facing = lineAtRow(otherRows, row, other.state.doc.lines);
    if (facing === null) continue;
    const sourceTop = textTop(source, source.state.doc.line(line + 1).from);
    const otherTop = textTop(other, other.state.doc.line(facing + 1).from);
    if (sourceTop === null || otherTop === null) continue;
    const shift = sourceTop - otherTop;
    // Sub-pixel differences come from rounding, not from the squeeze.
    if (Math.abs(shift) < 0.1) return;
    setOffset(other, offsetOf(other) + shift);
    // The other editor's view of what is on screen has moved with it.
    other.requestMeasure();
    // An editor that the user scrolls or types in keeps its own lines
    // still as it draws new stretches (CodeMirror moves the page to make up
    // for the squeeze). When that is the other editor, the page moves the
    // source to it, instead of the other editor jumping to the source.
    if (otherHoldsStill(other)) window.scrollBy(0, shift);
    return;
  }
}

// When the wheel last turned over the other editor.
let otherWheeled = -Infinity;

// As the editor itself judges whether to hold its lines still: it has the
// focus, or the wheel turned over it a moment ago.
function otherHoldsStill(other) {
  return other.hasFocus || performance.now() - otherWheeled < 100;
}

// Set once both editors exist.
let pair = null;

export function levelPair(source, other) {
  pair = { source, other };
  // One editor may draw its new stretch while the other still shows the
  // old one off screen; the page's next scroll, or the next frame of
  // scrolling, finds both in view again.
  window.addEventListener("scroll", levelSoon, { passive: true });
  other.dom.addEventListener("wheel", () => (otherWheeled = performance.now()), { passive: true });
}

let frame = 0;

function levelSoon() {
  if (frame) return;
  frame = requestAnimationFrame(() => {
    frame = 0;
    if (pair) levelSides(pair.source, pair.other);
  });
}

// Part of each editor's extensions. An update from the editor's own
// measuring (it drew a new stretch, or learnt true heights) is levelled at
// once, before the frame is shown; one from a transaction (an answer's
// spacers, an edit) once its heights have been measured, in the next frame.
export const keepLevel = EditorView.updateListener.of((update) => {
  if (!pair) return;
  if (!(update.viewportChanged || update.heightChanged || update.geometryChanged)) return;
  if (update.transactions.length === 0) levelSides(pair.source, pair.other);
  else levelSoon();
});
