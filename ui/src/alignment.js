// Lines that did not change face each other on screen: where one side of a
// change has fewer lines than the other, a spacer as tall as the missing
// lines pads it, so the next unchanged line starts at the same height on
// both sides. The page scrolls as a whole, so aligned editors stay aligned
// wherever it is scrolled.
//
// The alignment comes from a diff answer alone. Unchanged lines carry no
// segments, so the k-th line without segments on one side is the k-th on the
// other; what lies between two such pairs is one change. Spacers live in
// their own field, apart from the highlighting: the highlighting is replaced
// by each side's segments, the spacers by what both sides together say.
import { StateEffect, StateField } from "@codemirror/state";
import { BlockType, Decoration, EditorView, WidgetType } from "@codemirror/view";

// Editor line numbers that have at least one segment, as marks indexed by
// zero-based line. Segments naming lines the editor no longer has (the text
// shrank while the diff was under way) are left out.
function changedLines(segments, lineCount) {
  const changed = new Uint8Array(lineCount);
  for (const segment of segments) {
    const line = segment.line_number;
    if (line < lineCount) changed[line] = 1;
  }
  return changed;
}

// The changes of an answer in aligned order, each as the zero-based,
// end-exclusive line ranges it covers on both sides: { fromA, toA, fromB,
// toB }, A the source, B the other. One side's range may be empty (a pure
// insertion or deletion).
//
// Line counts are the editors' own. An editor counts one line more than the
// diff does after a final line break (an empty last line); it carries no
// segments, so it pairs with the other side's, or, when only one side ends
// with a line break, it joins the last change so that both ends align.
export function alignChanges(sourceLineCount, otherLineCount, sourceSegments, otherSegments) {
  const changedA = changedLines(sourceSegments, sourceLineCount);
  const changedB = changedLines(otherSegments, otherLineCount);
  const changes = [];
  let a = 0;
  let b = 0;
  for (;;) {
    const fromA = a;
    const fromB = b;
    while (a < sourceLineCount && changedA[a]) a++;
    while (b < otherLineCount && changedB[b]) b++;
    if (a === sourceLineCount || b === otherLineCount) {
      // One side has no unchanged line left to pair: the rest of both sides
      // can only be padded as one block.
      if (fromA < sourceLineCount || fromB < otherLineCount) {
        changes.push({ fromA, toA: sourceLineCount, fromB, toB: otherLineCount });
      }
      return changes;
    }
    if (a > fromA || b > fromB) changes.push({ fromA, toA: a, fromB, toB: b });
    a++;
    b++;
  }
}

// The spacers of one side: { line, lines }, `lines` lines of padding placed
// before zero-based line `line` (or after the last line when `line` equals
// the side's line count).
export function spacersFor(changes, side) {
  const spacers = [];
  for (const change of changes) {
    const sourceLength = change.toA - change.fromA;
    const otherLength = change.toB - change.fromB;
    if (side === "source" && sourceLength < otherLength) {
      spacers.push({ line: change.toA, lines: otherLength - sourceLength });
    } else if (side === "other" && otherLength < sourceLength) {
      spacers.push({ line: change.toB, lines: sourceLength - otherLength });
    }
  }
  return spacers;
}

// Both editors use one font, so one line height serves for every spacer
// counted in lines, drawn or not: the editor estimates the height of spacers
// far off screen from it, and an estimate that differs from the drawn lines
// would shift one side against the other. (With wrapped lines a line is not
// one line high; see spacersByHeight.)
let lineHeight = 18;

// Takes the line height from an editor's drawn lines. Call once the editor
// is in the page and before the first spacers are placed. (The editor's own
// figure is only known after its first measurement, a frame later.)
export function measureLineHeight(view) {
  const line = view.contentDOM.querySelector(".cm-line");
  const height = line ? line.getBoundingClientRect().height : 0;
  if (height > 0) lineHeight = height;
}

// A spacer's height in pixels: its own, or its lines'.
const spacerHeight = ({ lines, height }) => height ?? lines * lineHeight;

export function currentLineHeight() {
  return lineHeight;
}

class Spacer extends WidgetType {
  // `lines`: the lines of the other side it stands for; `height`: its height
  // in pixels.
  constructor(lines, height) {
    super();
    this.lines = lines;
    this.height = height;
  }

  eq(other) {
    return other.lines === this.lines && other.height === this.height;
  }

  toDOM() {
    const element = document.createElement("div");
    element.className = "cm-alignment-spacer";
    element.setAttribute("aria-hidden", "true");
    this.updateDOM(element);
    return element;
  }

  updateDOM(element) {
    element.style.height = `${this.height}px`;
    return true;
  }

  get estimatedHeight() {
    return this.height;
  }

  ignoreEvent() {
    return false;
  }
}

// Whether a block widget is one of the spacers.
export function isSpacer(widget) {
  return widget instanceof Spacer;
}

// Replaces an editor's spacers with the given list (see spacersFor).
export const setAlignment = StateEffect.define();

// The spacers that a set was built from, by set: what spacersIn would read
// back, without walking a long text's spacers and finding their lines. A set
// mapped through an edit is a new object, not found here.
const listBySet = new WeakMap();

const drawsSomething = (spacer) => spacer.line >= 0 && (spacerHeight(spacer) > 0 || spacer.lines > 0);

function spacerAt(doc, spacer) {
  const { line, lines } = spacer;
  // A spacer after the last line hangs below it; any other sits above its line.
  const atEnd = line >= doc.lines;
  const position = atEnd ? doc.length : doc.line(line + 1).from;
  const widget = Decoration.widget({
    widget: new Spacer(lines, spacerHeight(spacer)),
    block: true,
    side: atEnd ? 1 : -1,
  });
  return widget.range(position);
}

// A spacer may carry its height in pixels (`height`); without one it is as
// tall as its lines.
export function buildSpacers(doc, spacers) {
  const list = spacers.filter(drawsSomething);
  const set = Decoration.set(
    list.map((spacer) => spacerAt(doc, spacer)),
    true,
  );
  listBySet.set(set, list);
  return set;
}

const sameSpacer = (a, b) => a.line === b.line && a.lines === b.lines && spacerHeight(a) === spacerHeight(b);

// The set for a new list, changed from the current set (built from `before`
// for the same text) only where a spacer comes, goes or changes height: the
// editor then recomputes the heights of those places alone. Placing spacers
// for wrapped lines again changes the few in view, not the thousands of a
// long text.
function patchSpacers(doc, set, before, spacers) {
  const list = spacers.filter(drawsSomething);
  const gone = [];
  const added = [];
  let i = 0;
  let k = 0;
  while (i < before.length || k < list.length) {
    const old = before[i];
    const next = list[k];
    if (old && next && sameSpacer(old, next)) {
      i++;
      k++;
    } else if (old && (!next || old.line <= next.line)) {
      gone.push(old);
      i++;
    } else {
      added.push(next);
      k++;
    }
  }
  if (gone.length + added.length > list.length / 2) return buildSpacers(doc, list);
  const goneAt = new Set(
    gone.map((spacer) => spacerAt(doc, spacer)).map(({ from, value }) => `${from}:${value.spec.side}`),
  );
  const positions = [...goneAt].map((key) => Number(key.split(":")[0]));
  const patched = set.update({
    add: added.map((spacer) => spacerAt(doc, spacer)),
    sort: true,
    filter: gone.length > 0 ? (from, to, value) => !goneAt.has(`${from}:${value.spec.side}`) : undefined,
    filterFrom: Math.min(...positions),
    filterTo: Math.max(...positions),
  });
  listBySet.set(patched, list);
  return patched;
}

// Replaces the spacers of a stretch of lines only: { spacers, fromLine,
// toLine }, `spacers` the editor's whole new list (see spacersFor), of which
// those sitting above lines fromLine to toLine (both included; toLine null
// for the text's end) are placed again. The others stay where the edits
// moved them.
export const patchAlignment = StateEffect.define();

function patchSpacerStretch(doc, set, { spacers, fromLine, toLine }) {
  const list = spacers.filter(drawsSomething);
  const lastLine = toLine ?? doc.lines;
  const inStretch = (spacer) => spacer.line >= fromLine && spacer.line <= lastLine;
  const start = fromLine < doc.lines ? doc.line(fromLine + 1).from : doc.length;
  const end = lastLine < doc.lines ? doc.line(lastLine + 1).from : doc.length;
  const patched = set.update({
    add: list.filter(inStretch).map((spacer) => spacerAt(doc, spacer)),
    sort: true,
    filter: (from) => from < start || from > end,
    filterFrom: start,
    filterTo: end,
  });
  listBySet.set(patched, list);
  return patched;
}

// Block widgets must come from a field, not from a view plugin: the editor
// needs their heights before it decides what is in view.
export const alignmentField = StateField.define({
  create() {
    return Decoration.none;
  },
  update(spacers, transaction) {
    for (const effect of transaction.effects) {
      if (effect.is(patchAlignment)) return patchSpacerStretch(transaction.state.doc, spacers, effect.value);
      if (!effect.is(setAlignment)) continue;
      const before = transaction.docChanged ? null : listBySet.get(spacers);
      const doc = transaction.state.doc;
      return before ? patchSpacers(doc, spacers, before, effect.value) : buildSpacers(doc, effect.value);
    }
    return spacers.map(transaction.changes);
  },
  provide: (field) => EditorView.decorations.from(field),
});

// The spacers an editor holds, as { line, lines } (zero-based line the spacer
// sits above, or the line count for one after the end), and with
// `withHeights` their heights in pixels too.
export function spacersIn(state, withHeights = false) {
  const set = state.field(alignmentField);
  const list = listBySet.get(set);
  if (list) {
    return list.map((spacer) => {
      const line = Math.min(spacer.line, state.doc.lines);
      return withHeights ? { line, lines: spacer.lines, height: spacerHeight(spacer) } : { line, lines: spacer.lines };
    });
  }
  const out = [];
  set.between(0, state.doc.length, (from, to, value) => {
    const line = state.doc.lineAt(from);
    const afterEnd = value.spec.side > 0 && from === state.doc.length;
    const { lines, height } = value.spec.widget;
    const spacer = { line: afterEnd ? state.doc.lines : line.number - 1, lines };
    out.push(withHeights ? { ...spacer, height } : spacer);
  });
  return out;
}

// Where the changes sit in the aligned document, counted in rows (one row
// is one line on both sides, a spacer counts as the lines it pads, the bar
// of a hidden run as one): each change's first row, its height and how many
// lines each side has in it, and the number of rows in all. `hidden` lists
// the hidden runs in order, each with its source lines { fromA, toA }.
export function alignedRows(changes, sourceLineCount, hidden = []) {
  let padding = 0;
  let next = 0;
  const rows = [];
  for (const change of changes) {
    while (next < hidden.length && hidden[next].toA <= change.fromA) {
      padding -= hidden[next].toA - hidden[next].fromA - 1;
      next++;
    }
    const deleted = change.toA - change.fromA;
    const added = change.toB - change.fromB;
    rows.push({ row: change.fromA + padding, height: Math.max(deleted, added), deleted, added });
    padding += Math.max(0, added - deleted);
  }
  for (; next < hidden.length; next++) padding -= hidden[next].toA - hidden[next].fromA - 1;
  return { rows, total: sourceLineCount + padding };
}

// One side's spacers as rows of the aligned document: `lines[k]`, the line
// the k-th spacer sits above (in order), and `padding[k]`, the rows of
// padding of that spacer and all before it. Kept per spacer set, which stays
// the same object until an answer or an edit replaces it.
const rowsBySet = new WeakMap();

export function spacerRows(state) {
  const set = state.field(alignmentField, false);
  if (!set) return { lines: [], padding: [] };
  let rows = rowsBySet.get(set);
  if (!rows) {
    const lines = [];
    const padding = [];
    let total = 0;
    for (const spacer of spacersIn(state)) {
      total += spacer.lines;
      lines.push(spacer.line);
      padding.push(total);
    }
    rows = { lines, padding };
    rowsBySet.set(set, rows);
  }
  return rows;
}

// The editor's height is capped at about seven million pixels; one at the
// cap squeezes what it has not drawn (see level.js).
const SQUEEZE_FROM_PX = 6_900_000;

export function squeezed(view) {
  return view.contentHeight >= SQUEEZE_FROM_PX;
}

// The top and bottom of a line's text in the editor's document, leaving out
// the block widgets (spacers) above or below it in the same line block.
function textSpan(view, position) {
  const block = view.lineBlockAt(position);
  if (!Array.isArray(block.type)) return { top: block.top, bottom: block.bottom };
  const texts = block.type.filter((part) => part.type === BlockType.Text);
  if (texts.length === 0) return { top: block.top, bottom: block.bottom };
  return { top: texts[0].top, bottom: texts.at(-1).bottom };
}

// The zero-based lines an editor has drawn, [first, last]: its viewport
// starts and ends at line boundaries.
function drawnLines(view) {
  const doc = view.state.doc;
  return { first: doc.lineAt(view.viewport.from).number - 1, last: doc.lineAt(view.viewport.to).number - 1 };
}

// The height of a side's lines [from, to) as the editor has drawn them, or
// null when any of them is not drawn.
function drawnHeight(view, drawn, from, to) {
  if (to <= from) return 0;
  if (from < drawn.first || to - 1 > drawn.last) return null;
  const doc = view.state.doc;
  return textSpan(view, doc.line(to).to).bottom - textSpan(view, doc.line(from + 1).from).top;
}

// The spacers of both sides for wrapped lines, where a line may be several
// rows high: each change's spacer pads the side whose lines take less height,
// so that the first equal line after it starts at the same height on both
// sides. Equal lines hold the same text in panes of the same width with
// gutters of the same width, so they wrap alike; only the changes' own lines
// differ in height. A change drawn on both sides is measured as drawn; one
// that is not is padded by its lines, and measured once it is drawn. Heights
// the editors only estimate are never used: they move as spacers are placed.
// Each spacer also carries the lines it stands for (as spacersFor counts
// them), which the row arithmetic of level.js reads.
export function spacersByHeight(changes, source, other) {
  const drawnA = drawnLines(source);
  const drawnB = drawnLines(other);
  const out = { source: [], other: [] };
  const push = (side, line, lines, height) => {
    if (lines > 0 || height > 0) out[side].push({ line, lines, height: Math.max(0, height) });
  };
  for (const change of changes) {
    const lengthA = change.toA - change.fromA;
    const lengthB = change.toB - change.fromB;
    const linesA = Math.max(0, lengthB - lengthA);
    const linesB = Math.max(0, lengthA - lengthB);
    const heightA = drawnHeight(source, drawnA, change.fromA, change.toA);
    const heightB = heightA === null ? null : drawnHeight(other, drawnB, change.fromB, change.toB);
    const difference = heightA === null || heightB === null ? (linesA - linesB) * lineHeight : heightB - heightA;
    push("source", change.toA, linesA, Math.max(0, difference));
    push("other", change.toB, linesB, Math.max(0, -difference));
  }
  return out;
}

// Whether two spacer lists would draw the same (heights to half a pixel).
export function sameSpacers(a, b) {
  if (a.length !== b.length) return false;
  return a.every(
    (spacer, i) =>
      spacer.line === b[i].line &&
      spacer.lines === b[i].lines &&
      Math.abs(spacerHeight(spacer) - spacerHeight(b[i])) < 0.5,
  );
}
