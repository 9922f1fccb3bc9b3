// The hidden runs of unchanged lines in one editor: each hidden stretch is
// replaced by a bar as tall as one line, and the runs the reader opened are
// remembered so that a re-diff leaves them open. The field is its own, apart
// from the editor's code folding, so that both editors always hide and show
// the same runs together: a run opens in both when its bar is clicked in
// either (see whenRunOpened).
import { StateEffect, StateField } from "@codemirror/state";
import { Decoration, EditorView, WidgetType } from "@codemirror/view";
import { currentLineHeight } from "./alignment.js";
import { hiddenRunLabel } from "./unchangedRuns.js";

// Replaces the editor's hidden runs: a list of { from, to, lines, open, id }
// (this side's zero-based, end-exclusive lines; an empty list shows all and
// forgets what was opened). Or { runs, only }, a step towards such a list:
// only the bars of the runs whose ids are in the set `only` change, as they
// are in `runs`, and everything else stays as it is.
export const setHiddenRuns = StateEffect.define();
// Opens the run with the given id.
export const openHiddenRun = StateEffect.define();

// Told the id of a run whose bar was clicked; set by whoever pairs the editors.
let runOpener = null;

export function whenRunOpened(open) {
  runOpener = open;
}

class HiddenRunBar extends WidgetType {
  constructor(lines, id) {
    super();
    this.lines = lines;
    this.id = id;
  }

  eq(other) {
    return other.lines === this.lines && other.id === this.id;
  }

  toDOM() {
    const bar = document.createElement("button");
    bar.type = "button";
    bar.className = "cm-hidden-run";
    bar.title = "Show these lines";
    bar.textContent = hiddenRunLabel(this.lines);
    // As tall as a line, so that the overview can count a bar as one row.
    bar.style.height = `${currentLineHeight()}px`;
    bar.addEventListener("click", () => runOpener?.(this.id));
    return bar;
  }

  get estimatedHeight() {
    return currentLineHeight();
  }

  // The bar handles its own clicks; the editor must not move its cursor there.
  ignoreEvent() {
    return true;
  }
}

// The runs of a list that fit the text, with their positions: a list from
// an answer older than the latest edit may name lines the text no longer
// has; the next answer brings a fitting one.
function placeRuns(doc, runs) {
  const placed = [];
  for (const { from, to, lines, open, id } of runs) {
    if (from < 0 || from >= to || to > doc.lines) continue;
    placed.push({ start: doc.line(from + 1).from, end: doc.line(to).to, lines, open, id });
  }
  return placed;
}

const barOf = ({ start, end, lines, id }) =>
  Decoration.replace({ widget: new HiddenRunBar(lines, id), block: true, runId: id }).range(start, end);

// The new value for a list of runs (or a step towards one, see
// setHiddenRuns). Bars that stay as they were are kept, and the set is
// changed only where bars come or go: the editor then recomputes the heights
// of those stretches alone, instead of every bar's in a long text.
function updateHidden(value, doc, effect) {
  const step = Array.isArray(effect) ? null : effect.only;
  const runs = Array.isArray(effect) ? effect : effect.runs;
  const touched = (id) => step === null || step.has(id);
  const placed = placeRuns(doc, step === null ? runs : runs.filter((run) => step.has(run.id)));
  const wanted = new Map();
  for (const run of placed) if (!run.open) wanted.set(run.start, run);
  const removed = new Set();
  let filterFrom = doc.length;
  let filterTo = 0;
  value.decorations.between(0, doc.length, (from, to, bar) => {
    if (!touched(bar.spec.runId)) return;
    const run = wanted.get(from);
    if (run && run.end === to && bar.spec.widget.lines === run.lines && bar.spec.widget.id === run.id) {
      wanted.delete(from);
      return;
    }
    removed.add(bar);
    filterFrom = Math.min(filterFrom, from);
    filterTo = Math.max(filterTo, to);
  });
  const opened = placed.filter((run) => run.open).map(({ start, end }) => ({ from: start, to: end }));
  return {
    decorations: value.decorations.update({
      add: [...wanted.values()].map(barOf),
      filter: removed.size > 0 ? (from, to, bar) => !removed.has(bar) : undefined,
      filterFrom,
      filterTo,
    }),
    // A step leaves what was opened outside it alone.
    opened: step === null ? opened : [...value.opened, ...opened],
  };
}

// Opened stretches follow edits; one an edit has emptied is forgotten.
function mapOpened(opened, changes) {
  const mapped = [];
  for (const range of opened) {
    const from = changes.mapPos(range.from, 1);
    const to = changes.mapPos(range.to, -1);
    if (from < to) mapped.push({ from, to });
  }
  return mapped;
}

function openRun({ decorations, opened }, id) {
  let found = null;
  decorations.between(0, Number.MAX_SAFE_INTEGER, (from, to, value) => {
    if (value.spec.runId === id) found = { from, to };
  });
  if (!found) return { decorations, opened };
  return {
    decorations: decorations.update({
      filter: (from, to, value) => value.spec.runId !== id,
      filterFrom: found.from,
      filterTo: found.to,
    }),
    opened: [...opened, found],
  };
}

const EMPTY = { decorations: Decoration.none, opened: [] };

export const hiddenRunsField = StateField.define({
  create() {
    return EMPTY;
  },
  update(value, transaction) {
    let next = value;
    if (transaction.docChanged) {
      next = {
        decorations: value.decorations.map(transaction.changes),
        opened: mapOpened(value.opened, transaction.changes),
      };
    }
    for (const effect of transaction.effects) {
      if (effect.is(setHiddenRuns)) next = updateHidden(next, transaction.state.doc, effect.value);
      else if (effect.is(openHiddenRun)) next = openRun(next, effect.value);
    }
    return next;
  },
  provide: (field) => [
    EditorView.decorations.from(field, (value) => value.decorations),
    // The cursor steps over a bar rather than into the lines behind it.
    EditorView.atomicRanges.of((view) => view.state.field(field).decorations),
  ],
});

// The source line ranges the reader has opened, as hiddenRuns takes them.
export function openedLines(state) {
  const value = state.field(hiddenRunsField, false);
  if (!value) return [];
  return value.opened.map(({ from, to }) => ({
    from: state.doc.lineAt(from).number - 1,
    to: state.doc.lineAt(to).number,
  }));
}

// The bars an editor shows, as { from, to } zero-based end-exclusive lines.
export function hiddenIn(state) {
  const out = [];
  const value = state.field(hiddenRunsField, false);
  value?.decorations.between(0, state.doc.length, (from, to) => {
    out.push({ from: state.doc.lineAt(from).number - 1, to: state.doc.lineAt(to).number });
  });
  return out;
}
