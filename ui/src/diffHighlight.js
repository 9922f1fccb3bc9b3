// The diff highlighting of one editor: an effect that carries one side's
// segments and a field that turns them into line and mark decorations.
import { StateEffect, StateField } from "@codemirror/state";
import { Decoration, EditorView } from "@codemirror/view";
import { logReturningUpdate, logSegment, logSegments, logStartingUpdate } from "./consoleLines.js";

export const setDiffSegments = StateEffect.define();

// Replaces the highlighting of some lines only: { target, lines, data },
// `lines` the zero-based line ranges [from, to) to paint again, ascending
// and apart, and `data` their segments, in line order. Every other line
// keeps its highlighting as the edits moved it.
export const patchDiffSegments = StateEffect.define();

const LINE_CLASS = { source: "deleted-line", other: "added-line" };
const EMPHASIS_CLASS = { source: "deleted-emphasis", other: "added-emphasis" };

const lineDecorations = {
  source: Decoration.line({ class: LINE_CLASS.source }),
  other: Decoration.line({ class: LINE_CLASS.other }),
};
const emphasisDecorations = {
  source: Decoration.mark({ class: EMPHASIS_CLASS.source }),
  other: Decoration.mark({ class: EMPHASIS_CLASS.other }),
};

// Builds the decoration set of one side against the editor's current text.
// Throws a RangeError when a segment names a line or offset the text no
// longer has (the text shrank while the diff was on its way); the caller's
// transaction then fails and the editor keeps its previous set.
export function buildDiffDecorations(doc, { target, data }) {
  const lineDecoration = lineDecorations[target];
  const emphasisDecoration = emphasisDecorations[target];
  if (!lineDecoration) throw new RangeError(`Unknown diff target ${target}`);
  const ranges = [];
  let tintedLineStart = -1;
  for (const segment of data) {
    logSegment(segment);
    // doc.line throws a RangeError for a line number the text does not have.
    const lineStart = doc.line(segment.line_number + 1).from;
    if (segment.emphasis) {
      const from = lineStart + segment.index_start;
      const to = lineStart + segment.index_end;
      if (to > doc.length || from > to) {
        throw new RangeError(`Diff segment ${from}-${to} is outside the text (length ${doc.length})`);
      }
      // An empty stretch has nothing to paint, and the editor refuses empty marks.
      if (from < to) ranges.push(emphasisDecoration.range(from, to));
    } else if (lineStart !== tintedLineStart) {
      // Segments come in line order, so one remembered line is enough to
      // give a line with several plain stretches a single tint.
      tintedLineStart = lineStart;
      ranges.push(lineDecoration.range(lineStart));
    }
  }
  // The line tint of a line can arrive after a mark of the same line; sorting
  // puts it ahead (line decorations sort before marks at one position).
  return Decoration.set(ranges, true);
}

// The highlighting `decorations` with lines `lines` painted from `data`
// instead (see patchDiffSegments). Throws a RangeError as
// buildDiffDecorations does.
export function patchDiffDecorations(decorations, doc, { target, lines, data }) {
  const painted = buildDiffDecorations(doc, { target, data });
  let patched = decorations;
  for (const [from, to] of lines) {
    if (to <= from) continue;
    // doc.line throws a RangeError for a line number the text does not have.
    const start = doc.line(from + 1).from;
    const end = doc.line(to).to;
    patched = patched.update({
      filter: (position) => position < start || position > end,
      filterFrom: start,
      filterTo: end,
    });
  }
  return patched.update({ add: rangesOf(painted), sort: true });
}

function rangesOf(set) {
  const ranges = [];
  for (let cursor = set.iter(); cursor.value; cursor.next()) ranges.push(cursor.value.range(cursor.from, cursor.to));
  return ranges;
}

export const diffHighlightField = StateField.define({
  create() {
    return Decoration.none;
  },
  update(decorations, transaction) {
    logStartingUpdate();
    const mapped = decorations.map(transaction.changes);
    const effect = transaction.effects.find((e) => e.is(setDiffSegments));
    if (effect) {
      logSegments(effect.value);
      return buildDiffDecorations(transaction.state.doc, effect.value);
    }
    const patch = transaction.effects.find((e) => e.is(patchDiffSegments));
    if (patch) {
      logSegments(patch.value);
      return patchDiffDecorations(mapped, transaction.state.doc, patch.value);
    }
    logReturningUpdate();
    return mapped;
  },
  // Given as a function of the view: the editor then leaves the tints out of
  // its map of line heights (they change no height), which it rebuilds over
  // the whole text when lines start or stop wrapping and compares against
  // each answer's new tints.
  provide: (field) => EditorView.decorations.of((view) => view.state.field(field)),
});
