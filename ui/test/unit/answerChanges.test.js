import { beforeEach, describe, expect, it, vi } from "vitest";
import { EditorState } from "@codemirror/state";
import { alignChanges, alignmentField, setAlignment, spacersFor, spacersIn } from "../../src/alignment.js";
import { heldAnswer, mergeAnswerChanges, joinedLines, renumberedLines, SIDES } from "../../src/answerChanges.js";
import { aidEffects, highlightEffects, slicesOf } from "../../src/answerPaint.js";
import { copyButtonsField, setCopyButtons } from "../../src/copyButtons.js";
import { diffHighlightField, setDiffSegments } from "../../src/diffHighlight.js";

// The lines of a text as the core cuts them, each with its line feed.
function coreLines(text) {
  return text.match(/[^\n]*\n|[^\n]+$/g) ?? [];
}

// An answer's side from its changed lines, written "3" (the whole line
// plain) or "3:1-2" (code units 1 to 2 emphasised, the rest plain).
function segmentsOf(text, changed) {
  const lines = coreLines(text);
  const segments = [];
  for (const written of changed) {
    const [line, emphasis] = written.split(":");
    const number = Number(line);
    const length = lines[number].length;
    const cuts = emphasis ? emphasis.split("-").map(Number) : [];
    const stops = [0, ...cuts, length].filter((stop, i, all) => i === 0 || stop > all[i - 1]);
    for (let i = 0; i + 1 < stops.length; i++) {
      segments.push({
        line_number: number,
        index_start: stops[i],
        index_end: stops[i + 1],
        emphasis: i === 1 && cuts.length > 0,
      });
    }
  }
  return segments;
}

function answerOf({ source, other, changed }) {
  return { source_segments: segmentsOf(source, changed.source), other_segments: segmentsOf(other, changed.other) };
}

// The lines of one side an edit replaced, by the core's rule: a line is
// kept when it and the character before it are in the texts' shared end.
function lineEdit(before, after) {
  if (before === after) return null;
  let prefix = 0;
  while (prefix < Math.min(before.length, after.length) && before[prefix] === after[prefix]) prefix++;
  let suffix = 0;
  while (suffix < Math.min(before.length, after.length) - prefix && before.at(-1 - suffix) === after.at(-1 - suffix)) {
    suffix++;
  }
  const lines = coreLines(before);
  const starts = [];
  lines.reduce((at, line) => (starts.push(at), at + line.length), 0);
  const ends = starts.map((start, i) => start + lines[i].length);
  const start = ends.filter((end) => end <= prefix).length;
  const end = Math.max(start, starts.filter((at) => at <= before.length - suffix).length);
  const from = start < lines.length ? starts[start] : before.length;
  const tail = end < lines.length ? before.length - starts[end] : 0;
  return { start, oldEnd: end, newEnd: start + coreLines(after.slice(from, after.length - tail)).length };
}

// The changes the core sends for one side: the edited lines and every
// other line painted otherwise, joined where they touch.
function sideChanges(beforeSegments, afterSegments, edit) {
  const byLine = (segments) => {
    const map = new Map();
    for (const s of segments)
      map.set(s.line_number, [...(map.get(s.line_number) ?? []), `${s.index_start}-${s.index_end}-${s.emphasis}`]);
    return map;
  };
  const was = byLine(beforeSegments);
  const now = byLine(afterSegments);
  const inEdit = (line) => edit && line >= edit.start && line < edit.oldEnd;
  const toNew = (line) => (edit && line >= edit.oldEnd ? line - edit.oldEnd + edit.newEnd : line);
  const toOld = (line) => (edit && line >= edit.newEnd ? line - edit.newEnd + edit.oldEnd : line);
  const lines = new Set([
    ...was.keys(),
    ...[...now.keys()].filter((l) => !edit || l < edit.start || l >= edit.newEnd).map(toOld),
  ]);
  const stretches = [...lines]
    .filter((line) => !inEdit(line) && String(was.get(line)) !== String(now.get(toNew(line))))
    .map((line) => ({ from: line, to: line + 1, lines: 1 }));
  if (edit) stretches.push({ from: edit.start, to: edit.oldEnd, lines: edit.newEnd - edit.start });
  stretches.sort((a, b) => a.from - b.from);
  const joined = [];
  for (const s of stretches) {
    const last = joined.at(-1);
    if (last && last.to === s.from) Object.assign(last, { to: s.to, lines: last.lines + s.lines });
    else joined.push({ ...s });
  }
  let shift = 0;
  for (const s of joined) {
    const from = s.from + shift;
    s.segments = afterSegments.filter((seg) => seg.line_number >= from && seg.line_number < from + s.lines);
    shift += s.lines - (s.to - s.from);
  }
  return joined;
}

function changesAnswer(before, after, number) {
  const a = answerOf(before);
  const b = answerOf(after);
  return {
    answer: number,
    base: number - 1,
    source_changes: sideChanges(a.source_segments, b.source_segments, lineEdit(before.source, after.source)),
    other_changes: sideChanges(a.other_segments, b.other_segments, lineEdit(before.other, after.other)),
    source_first_diff_line: 0,
    other_first_diff_line: 0,
    simplified: false,
  };
}

const extensions = [diffHighlightField, alignmentField, copyButtonsField];

// The editors after a whole answer, as applyDiff paints it.
function wholePainted(texts, answer) {
  const states = {
    source: EditorState.create({ doc: texts.source, extensions }),
    other: EditorState.create({ doc: texts.other, extensions }),
  };
  const held = heldAnswer(answer, states.source.doc.lines, states.other.doc.lines);
  for (const side of SIDES) {
    states[side] = states[side].update({
      effects: [
        setDiffSegments.of({ target: side, data: answer[`${side}_segments`] }),
        setAlignment.of(spacersFor(held.changes, side)),
        setCopyButtons.of({ side, changes: held.changes }),
      ],
    }).state;
  }
  return { states, held };
}

// Each editor's text edited from `before` to `after` in one change, the
// highlighting and the rest moved with it.
function edited(states, before, after) {
  const out = {};
  for (const side of SIDES) {
    let prefix = 0;
    const [a, b] = [before[side], after[side]];
    while (prefix < Math.min(a.length, b.length) && a[prefix] === b[prefix]) prefix++;
    let suffix = 0;
    while (suffix < Math.min(a.length, b.length) - prefix && a.at(-1 - suffix) === b.at(-1 - suffix)) suffix++;
    out[side] = states[side].update({
      changes: { from: prefix, to: a.length - suffix, insert: b.slice(prefix, b.length - suffix) },
    }).state;
  }
  return out;
}

// What an editor shows that an answer decides.
function shown(state) {
  const decorations = [];
  state.field(diffHighlightField).between(0, state.doc.length, (from, to, value) => {
    decorations.push(`${from}-${to} ${value.spec.class}`);
  });
  const buttons = [];
  const { lines, spacers } = state.field(copyButtonsField);
  for (const [kind, set] of [
    ["line", lines],
    ["spacer", spacers],
  ]) {
    for (let cursor = set.iter(); cursor.value; cursor.next())
      buttons.push(`${kind}@${cursor.from} ${cursor.value.toward}`);
  }
  return { decorations, spacers: spacersIn(state), buttons: buttons.sort() };
}

// Paints the answers held since the editors last showed one: the lines
// still unpainted, and the whole aids when `stale`.
function painted(states, held, stretch, unpainted, stale) {
  const out = { ...states };
  for (const slice of slicesOf(unpainted, 3)) {
    const effects = highlightEffects(held, slice);
    for (const side of SIDES) if (effects[side].length) out[side] = out[side].update({ effects: effects[side] }).state;
  }
  const aids = aidEffects(held, stretch, stale);
  for (const side of SIDES) if (aids[side].length) out[side] = out[side].update({ effects: aids[side] }).state;
  return out;
}

const BASE = "a\nb\nc\nd\ne\nf\n";

describe("an answer's changes applied to the held answer", () => {
  beforeEach(() => {
    vi.spyOn(console, "log").mockImplementation(() => {});
  });

  // Each case: the texts and changed lines before, after, and (for an answer
  // held but never painted, a newer edit having come first) in between.
  it.each([
    [
      "typing in an equal line",
      { source: BASE, other: "a\nB\nc\nd\ne\nf\n", changed: { source: ["1"], other: ["1"] } },
      null,
      { source: BASE, other: "a\nB\nc\nd\nex\nf\n", changed: { source: ["1", "4"], other: ["1", "4:1-2"] } },
    ],
    [
      "splitting a change",
      { source: BASE, other: "a\nB\nC\nD\ne\nf\n", changed: { source: ["1", "2", "3"], other: ["1", "2", "3"] } },
      null,
      { source: BASE, other: "a\nB\nc\nD\ne\nf\n", changed: { source: ["1", "3"], other: ["1", "3"] } },
    ],
    [
      "joining two changes",
      { source: BASE, other: "a\nB\nc\nD\ne\nf\n", changed: { source: ["1", "3"], other: ["1", "3"] } },
      null,
      {
        source: BASE,
        other: "a\nB\nx\ny\nD\ne\nf\n",
        changed: { source: ["1", "2", "3"], other: ["1", "2", "3", "4"] },
      },
    ],
    [
      "deleting a block",
      { source: BASE, other: "a\nB\nc\nd\ne\nf\n", changed: { source: ["1"], other: ["1"] } },
      null,
      { source: BASE, other: "a\nB\nf\n", changed: { source: ["1", "2", "3", "4"], other: ["1"] } },
    ],
    [
      "lines added below a change, which move the changes after them",
      { source: BASE, other: "a\nB\nc\nd\nE\nf\n", changed: { source: ["1", "4"], other: ["1", "4"] } },
      null,
      {
        source: BASE,
        other: "a\nB\nc\nnew\nnewer\nd\nE\nf\n",
        changed: { source: ["1", "4"], other: ["1", "3", "4", "6"] },
      },
    ],
    [
      "an edit at the start",
      { source: BASE, other: "a\nb\nc\nd\nE\nf\n", changed: { source: ["4"], other: ["4"] } },
      null,
      { source: BASE, other: "first\na\nb\nc\nd\nE\nf\n", changed: { source: ["4"], other: ["0", "5"] } },
    ],
    [
      "an edit at the end",
      { source: BASE, other: "a\nB\nc\nd\ne\nf\n", changed: { source: ["1"], other: ["1"] } },
      null,
      { source: BASE, other: "a\nB\nc\nd\ne\nf\ng\nh", changed: { source: ["1"], other: ["1", "6", "7"] } },
    ],
    [
      "the final line break taken away",
      { source: BASE, other: "a\nB\nc\nd\ne\nf\n", changed: { source: ["1"], other: ["1"] } },
      null,
      { source: BASE, other: "a\nB\nc\nd\ne\nf", changed: { source: ["1", "5"], other: ["1", "5"] } },
    ],
    [
      "a whitespace switch: the same texts, other lines changed",
      { source: BASE, other: "a\nb \nc\nd\n e\nf\n", changed: { source: ["1", "4"], other: ["1", "4"] } },
      null,
      { source: BASE, other: "a\nb \nc\nd\n e\nf\n", changed: { source: [], other: [] } },
    ],
    [
      "an answer held but not painted, then the next",
      { source: BASE, other: "a\nB\nc\nd\ne\nf\n", changed: { source: ["1"], other: ["1"] } },
      { source: BASE, other: "a\nB\nc\nd\nnew\ne\nf\n", changed: { source: ["1"], other: ["1", "4"] } },
      { source: BASE, other: "a\nB\nx\ny\nc\nd\nnew\ne\nf\n", changed: { source: ["1"], other: ["1", "2", "3", "6"] } },
    ],
  ])("%s: the editors show what the whole answer shows", (name, before, between, after) => {
    const start = wholePainted(before, answerOf(before));
    let states = start.states;
    let held = start.held;
    let unpainted = { source: [], other: [] };
    let stretch = null;
    let stale = false;
    let texts = before;
    for (const next of between ? [between, after] : [after]) {
      states = edited(states, texts, next);
      const answer = changesAnswer(texts, next, held.number + 1);
      const merged = mergeAnswerChanges(held, answer, states.source.doc.lines, states.other.doc.lines);
      for (const side of SIDES) {
        unpainted[side] = joinedLines(
          renumberedLines(unpainted[side], answer[`${side}_changes`]),
          merged.repainted[side],
        );
      }
      held = merged.held;
      stretch = merged.window;
      // The answer in between is superseded: merged, not painted.
      if (next === between) stale = true;
      texts = next;
    }
    states = painted(states, held, stretch, unpainted, stale);
    const whole = wholePainted(after, answerOf(after));
    expect(held.changes).toEqual(
      alignChanges(
        whole.states.source.doc.lines,
        whole.states.other.doc.lines,
        whole.held.segments.source,
        whole.held.segments.other,
      ),
    );
    for (const side of SIDES) expect(shown(states[side]), side).toEqual(shown(whole.states[side]));
  });
});
