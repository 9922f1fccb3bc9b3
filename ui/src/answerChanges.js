// The page's copy of the last diff answer, and how an answer that brings
// only what changed updates it. After the first answer the core sends, per
// side, an ordered list of changes { from, to, lines, segments }: lines
// [from, to) of the answer it is based on are replaced by `lines` lines with
// those segments, and every other line keeps its segments, renumbered. The
// page then works on those lines alone: the segments it paints, the change
// list's stretch around them (alignChanges' pairing of unchanged lines,
// redone only between two unchanged pairs that no change touches) and the
// spacers and copy buttons of that stretch.
//
// Pure: answers in, a new held answer out; the held answer is never changed.
import { alignChanges } from "./alignment.js";

export const SIDES = ["source", "other"];

// The key an answer's changes come under, per side.
const CHANGES_KEY = { source: "source_changes", other: "other_changes" };
const SEGMENTS_KEY = { source: "source_segments", other: "other_segments" };

// Whether an answer brings only what changed since answer `base`.
export function isAnswerChange(answer) {
  return typeof answer?.base === "number";
}

// Lines that have segments, as marks by zero-based line; segments naming a
// line past the editor's count are left out (see alignChanges).
function marksOf(segments, lineCount) {
  const marks = new Uint8Array(lineCount);
  for (const segment of segments) {
    if (segment.line_number < lineCount) marks[segment.line_number] = 1;
  }
  return marks;
}

// The held answer for a whole answer, against editors of these line counts:
// its number (0 when it has none), each side's segments and marks, and the
// change list.
export function heldAnswer(answer, sourceLines, otherLines) {
  const segments = { source: answer.source_segments, other: answer.other_segments };
  return {
    number: answer.answer ?? 0,
    lines: { source: sourceLines, other: otherLines },
    segments,
    marks: { source: marksOf(segments.source, sourceLines), other: marksOf(segments.other, otherLines) },
    changes: alignChanges(sourceLines, otherLines, segments.source, segments.other),
    first: { source: answer.source_first_diff_line, other: answer.other_first_diff_line },
    simplified: answer.simplified,
  };
}

// The held answer as a whole answer, as the core would have sent it.
export function wholeAnswer(held) {
  return {
    [SEGMENTS_KEY.source]: held.segments.source,
    source_first_diff_line: held.first.source,
    [SEGMENTS_KEY.other]: held.segments.other,
    other_first_diff_line: held.first.other,
    simplified: held.simplified,
    answer: held.number,
  };
}

const shiftOf = (change) => change.lines - (change.to - change.from);

// One side's segments with its changes applied.
function mergeSegments(segments, changes) {
  const out = [];
  let shift = 0;
  let i = 0;
  const copyUntil = (line) => {
    for (; i < segments.length && segments[i].line_number < line; i++) {
      const segment = segments[i];
      out.push(shift === 0 ? segment : { ...segment, line_number: segment.line_number + shift });
    }
  };
  for (const change of changes) {
    copyUntil(change.from);
    while (i < segments.length && segments[i].line_number < change.to) i++;
    for (const segment of change.segments) out.push(segment);
    shift += shiftOf(change);
  }
  copyUntil(Infinity);
  return out;
}

// One side's marks for its new line count: unchanged stretches moved, the
// changes' lines marked from their segments.
function mergeMarks(marks, changes, lineCount) {
  const out = new Uint8Array(lineCount);
  let from = 0;
  let shift = 0;
  const copy = (to) => {
    const end = Math.min(to, marks.length, lineCount - shift);
    if (end > from) out.set(marks.subarray(from, end), from + shift);
  };
  for (const change of changes) {
    copy(change.from);
    for (const segment of change.segments) {
      if (segment.line_number < lineCount) out[segment.line_number] = 1;
    }
    shift += shiftOf(change);
    from = change.to;
  }
  copy(marks.length);
  return out;
}

// The lines of the new answer that the changes replace, as [from, to).
export function repaintedLines(changes) {
  const ranges = [];
  let shift = 0;
  for (const change of changes) {
    if (change.lines > 0) ranges.push([change.from + shift, change.from + shift + change.lines]);
    shift += shiftOf(change);
  }
  return ranges;
}

// Ranges of lines of the previous answer (sorted, apart) as the new answer
// numbers them: a range that meets a change grows to the change's new lines.
export function renumberedLines(ranges, changes) {
  let c = 0;
  let shift = 0;
  // The new lines [from, to) of line `line`; lines asked in ascending order.
  const newLines = (line) => {
    while (c < changes.length && changes[c].to <= line) {
      shift += shiftOf(changes[c]);
      c++;
    }
    const change = changes[c];
    if (change && change.from <= line) return [change.from + shift, change.from + shift + change.lines];
    return [line + shift, line + shift + 1];
  };
  const out = [];
  for (const [from, to] of ranges) {
    const newFrom = newLines(from)[0];
    const newTo = newLines(to - 1)[1];
    if (newTo > newFrom) out.push([newFrom, newTo]);
  }
  return out;
}

// Sorted, joined ranges of two lists.
export function joinedLines(a, b) {
  const all = [...a, ...b].sort((x, y) => x[0] - y[0]);
  const out = [];
  for (const [from, to] of all) {
    const last = out.at(-1);
    if (last && from <= last[1]) last[1] = Math.max(last[1], to);
    else out.push([from, to]);
  }
  return out;
}

// Counts the unchanged lines of [from, to).
function unchangedIn(marks, from, to) {
  let count = 0;
  for (let line = from; line < to && line < marks.length; line++) if (!marks[line]) count++;
  return count + Math.max(0, to - Math.max(from, marks.length));
}

// alignChanges' walk over marks, from the unchanged pair before (a, b) to
// the unchanged pair `until` ({ a, b }, or null for the ends).
function walkChanges(marksA, marksB, countA, countB, a, b, until) {
  const changes = [];
  for (;;) {
    const fromA = a;
    const fromB = b;
    while (a < countA && marksA[a]) a++;
    while (b < countB && marksB[b]) b++;
    if (until && (a > until.a || b > until.b)) return null;
    if (until && a === until.a && b === until.b) {
      if (a > fromA || b > fromB) changes.push({ fromA, toA: a, fromB, toB: b });
      return changes;
    }
    if (a === countA || b === countB) {
      if (until) return null;
      if (fromA < countA || fromB < countB) changes.push({ fromA, toA: countA, fromB, toB: countB });
      return changes;
    }
    if (a > fromA || b > fromB) changes.push({ fromA, toA: a, fromB, toB: b });
    a++;
    b++;
  }
}

// Merges an answer's changes into the held answer. `sourceLines` and
// `otherLines` are the line counts of the texts the answer is for. Answers
// { held, repainted, window }: the new held answer; per side the lines whose
// segments to paint again, as [from, to) in the new numbering; and the
// stretch of the change list that was redone: old changes [start, end)
// became `changes`, lying between the lines `fromA`/`fromB` and
// `toA`/`toB` of the new texts (both included; null at a text's end).
export function mergeAnswerChanges(held, answer, sourceLines, otherLines) {
  const lines = { source: sourceLines, other: otherLines };
  const next = {
    number: answer.answer,
    lines,
    segments: {},
    marks: {},
    changes: null,
    first: { source: answer.source_first_diff_line, other: answer.other_first_diff_line },
    simplified: answer.simplified,
  };
  const repainted = {};
  for (const side of SIDES) {
    const changes = answer[CHANGES_KEY[side]];
    next.segments[side] = changes.length === 0 ? held.segments[side] : mergeSegments(held.segments[side], changes);
    next.marks[side] =
      changes.length === 0 && lines[side] === held.lines[side]
        ? held.marks[side]
        : mergeMarks(held.marks[side], changes, lines[side]);
    repainted[side] = repaintedLines(changes);
  }
  const window = redoneStretch(held, next, answer);
  next.changes = [...held.changes.slice(0, window.start), ...window.changes, ...window.after];
  delete window.after;
  return { held: next, repainted, window };
}

// The stretch of the change list the answer's changes may have altered,
// redone; with the changes after it, renumbered.
function redoneStretch(held, next, answer) {
  const source = answer.source_changes;
  const other = answer.other_changes;
  const old = held.changes;
  if (
    source.length === 0 &&
    other.length === 0 &&
    held.lines.source === next.lines.source &&
    held.lines.other === next.lines.other
  ) {
    return {
      start: old.length,
      end: old.length,
      changes: [],
      after: [],
      fromA: null,
      fromB: null,
      toA: null,
      toB: null,
    };
  }
  const firstA = source.length > 0 ? source[0].from : Infinity;
  const firstB = other.length > 0 ? other[0].from : Infinity;
  const lastA = source.length > 0 ? source.at(-1).to : -1;
  const lastB = other.length > 0 ? other.at(-1).to : -1;
  const shiftA = source.reduce((sum, change) => sum + shiftOf(change), 0);
  const shiftB = other.reduce((sum, change) => sum + shiftOf(change), 0);
  // The changes before the first changed line of both sides, each followed
  // by an unchanged pair no change touches, stay as they are.
  let start = 0;
  while (start < old.length && old[start].toA < firstA && old[start].toB < firstB) start++;
  // Past the last changed line of both sides the pairs keep their partners
  // when both sides gained or lost as many unchanged lines, and the line
  // counts moved as the changes say (an editor's empty last line does not
  // always follow them).
  let end = old.length;
  const balanced =
    countUnchanged(held.marks.source, next.marks.source, source) ===
      countUnchanged(held.marks.other, next.marks.other, other) &&
    next.lines.source - held.lines.source === shiftA &&
    next.lines.other - held.lines.other === shiftB;
  if (balanced) {
    end = start;
    while (end < old.length && !(old[end].fromA - 1 >= lastA && old[end].fromB - 1 >= lastB)) end++;
  }
  const a0 = start > 0 ? old[start - 1].toA + 1 : 0;
  const b0 = start > 0 ? old[start - 1].toB + 1 : 0;
  const until = end < old.length ? { a: old[end].fromA - 1 + shiftA, b: old[end].fromB - 1 + shiftB } : null;
  let changes = walkChanges(next.marks.source, next.marks.other, next.lines.source, next.lines.other, a0, b0, until);
  let after = old.slice(end).map((change) =>
    shiftA === 0 && shiftB === 0
      ? change
      : {
          fromA: change.fromA + shiftA,
          toA: change.toA + shiftA,
          fromB: change.fromB + shiftB,
          toB: change.toB + shiftB,
        },
  );
  let stretchEnd = end;
  if (changes === null) {
    // The pair that should close the stretch is not one: redo to the ends.
    changes = walkChanges(next.marks.source, next.marks.other, next.lines.source, next.lines.other, a0, b0, null);
    after = [];
    stretchEnd = old.length;
  }
  const closed = changes !== null && stretchEnd < old.length;
  return {
    start,
    end: stretchEnd,
    changes,
    after,
    fromA: a0,
    fromB: b0,
    toA: closed ? until.a : null,
    toB: closed ? until.b : null,
  };
}

// The change in the count of unchanged lines that one side's changes make.
function countUnchanged(before, after, changes) {
  let gained = 0;
  let shift = 0;
  for (const change of changes) {
    gained += unchangedIn(after, change.from + shift, change.from + shift + change.lines);
    gained -= unchangedIn(before, change.from, change.to);
    shift += shiftOf(change);
  }
  return gained;
}
