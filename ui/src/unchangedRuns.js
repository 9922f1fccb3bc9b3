// Which unchanged lines "Hide unchanged lines" hides, worked out from the
// change list of an answer (see alignChanges). Between two changes, and
// before the first and after the last, lie runs of unchanged lines; the k-th
// unchanged line of one side is the k-th of the other, so a run has as many
// lines on both sides and hiding the same stretch of it on both keeps them
// level.
//
// A long run keeps a few lines next to each change in view for context and
// hides the rest behind one bar; a short one stays whole, since its bar
// would save the reader next to nothing.

// Runs of at most this many lines are never hidden.
export const SHORTEST_HIDDEN_RUN = 8;
// Lines of a hidden run kept in view next to each change it borders.
export const CONTEXT_LINES = 3;

// The runs of unchanged lines between the changes, each as zero-based,
// end-exclusive line ranges of both sides, with whether a change lies
// before and after it.
export function unchangedRuns(changes, sourceLineCount, otherLineCount) {
  const runs = [];
  let a = 0;
  let b = 0;
  let changeBefore = false;
  const add = (toA, toB, changeAfter) => {
    if (toA > a) runs.push({ fromA: a, toA, fromB: b, toB, changeBefore, changeAfter });
  };
  for (const change of changes) {
    add(change.fromA, change.fromB, true);
    a = change.toA;
    b = change.toB;
    changeBefore = true;
  }
  add(sourceLineCount, otherLineCount, false);
  return runs;
}

// The stretches to hide, in order: { fromA, toA, fromB, toB, lines, open },
// zero-based end-exclusive line ranges of the hidden lines on each side.
//
// `opened` lists source line ranges the reader has opened (the hidden
// stretches of runs as they were when opened, followed through edits since).
// A run stays open (`open` true) while one of them overlaps it and no other
// run: an edit that split the opened run into two leaves both pieces hidden
// again.
export function hiddenRuns(changes, sourceLineCount, otherLineCount, opened = []) {
  const runs = unchangedRuns(changes, sourceLineCount, otherLineCount);
  const overlaps = (range, run) => range.from < run.toA && run.fromA < range.to;
  const openRanges = opened.filter((range) => runs.filter((run) => overlaps(range, run)).length === 1);
  const hidden = [];
  for (const run of runs) {
    const length = run.toA - run.fromA;
    if (length <= SHORTEST_HIDDEN_RUN) continue;
    const head = run.changeBefore ? CONTEXT_LINES : 0;
    const tail = run.changeAfter ? CONTEXT_LINES : 0;
    hidden.push({
      fromA: run.fromA + head,
      toA: run.toA - tail,
      fromB: run.fromB + head,
      toB: run.toB - tail,
      lines: length - head - tail,
      open: openRanges.some((range) => overlaps(range, run)),
    });
  }
  return hidden;
}

// The bar's text: "1,234 unchanged lines".
// (Grouped by hand: the browser's number formatting costs a noticeable
// moment on its first call, paid just as the bars are first drawn.)
export function hiddenRunLabel(lines) {
  const grouped = String(lines).replace(/\B(?=(\d{3})+(?!\d))/g, ",");
  return `${grouped} unchanged line${lines === 1 ? "" : "s"}`;
}
