import { describe, expect, it } from "vitest";
import { EditorState } from "@codemirror/state";
import { alignChanges, alignedRows } from "../../src/alignment.js";
import { hiddenIn, hiddenRunsField, openHiddenRun, openedLines, setHiddenRuns } from "../../src/hiddenRunsField.js";
import { hiddenRunLabel, hiddenRuns } from "../../src/unchangedRuns.js";

// A side written one character per line: "=" unchanged (no segments), "x"
// changed; "=12" stands for twelve unchanged lines.
function expand(shape) {
  return shape.replace(/([=x])(\d+)/g, (_, mark, count) => mark.repeat(Number(count)));
}

function side(shape) {
  const marks = expand(shape);
  const segments = [];
  [...marks].forEach((mark, line) => {
    if (mark === "x") segments.push({ line_number: line, index_start: 0, index_end: 1, emphasis: false });
  });
  return { lines: marks.length, segments };
}

// The hidden runs of the answer for these two sides, as "A-lines/B-lines: count".
function hide(sourceShape, otherShape, opened) {
  const a = side(sourceShape);
  const b = side(otherShape);
  const changes = alignChanges(a.lines, b.lines, a.segments, b.segments);
  return hiddenRuns(changes, a.lines, b.lines, opened).map(
    (run) => `${run.fromA}..${run.toA}/${run.fromB}..${run.toB}: ${run.lines}${run.open ? " open" : ""}`,
  );
}

describe("hiddenRuns", () => {
  it.each([
    [
      "a run at the start and one at the end keep context only next to their change",
      "=12x=12",
      "=12xx=12",
      ["0..9/0..9: 9", "16..25/17..26: 9"],
    ],
    ["a run between two changes keeps three lines on each side", "x=20x", "x=20x", ["4..18/4..18: 14"]],
    ["runs of eight lines stay; nine lines hide three", "x=8x=9x", "x=8x=9x", ["13..16/13..16: 3"]],
    ["a run of nine at the start hides six", "=9x", "=9x", ["0..6/0..6: 6"]],
    ["short runs at both ends stay", "=8x=8", "=8xx=8", []],
    ["the other side's lines follow its own numbering", "x=15", "x4=15", ["4..16/7..19: 12"]],
    ["texts without differences hide as one run", "=20", "=20", ["0..20/0..20: 20"]],
  ])("%s", (_, sourceShape, otherShape, expected) => {
    expect(hide(sourceShape, otherShape)).toEqual(expected);
  });

  it("hides a run that an edit splits again around the new change", () => {
    expect(hide("x=30x", "x=30x")).toEqual(["4..28/4..28: 24"]);
    // Line 15 of the other side edited: the answer has a change in the middle of the run.
    expect(hide("x=14x=15x", "x=14x=15x")).toEqual(["4..12/4..12: 8", "19..28/19..28: 9"]);
  });

  it("keeps an opened run open while it is whole, and hides the pieces once an edit splits it", () => {
    const opened = [{ from: 4, to: 28 }];
    expect(hide("x=30x", "x=30x", opened)).toEqual(["4..28/4..28: 24 open"]);
    // Lines inserted elsewhere on the other side: the run is still one.
    expect(hide("x=30x=10", "x=30xxx=10", opened)).toEqual(["4..28/4..28: 24 open", "35..42/37..44: 7"]);
    // An edit in its context lines leaves the hidden part whole.
    expect(hide("x=x=28x", "x=x=28x", opened)).toEqual(["6..28/6..28: 22 open"]);
    expect(hide("x=14x=15x", "x=14x=15x", opened)).toEqual(["4..12/4..12: 8", "19..28/19..28: 9"]);
  });

  it("labels the bar with the count in thousands", () => {
    expect(hiddenRunLabel(12)).toBe("12 unchanged lines");
    expect(hiddenRunLabel(1234567)).toBe("1,234,567 unchanged lines");
  });
});

describe("alignedRows with hidden runs", () => {
  it("counts each hidden run as one row", () => {
    const a = side("=12x=12");
    const b = side("=12xx=12");
    const changes = alignChanges(a.lines, b.lines, a.segments, b.segments);
    const hidden = hiddenRuns(changes, a.lines, b.lines);
    const { rows, total } = alignedRows(changes, a.lines, hidden);
    // Nine lines above the change become one bar; nine below another.
    expect(rows).toEqual([{ row: 4, height: 2, deleted: 1, added: 2 }]);
    expect(total).toBe(25 + 1 - 8 - 8);
  });
});

describe("hiddenRunsField", () => {
  const doc = Array.from({ length: 20 }, (_, i) => `line ${i}`).join("\n");
  const runs = [
    { from: 0, to: 5, lines: 5, open: false, id: 0 },
    { from: 10, to: 17, lines: 7, open: false, id: 1 },
  ];
  const start = () =>
    EditorState.create({ doc, extensions: [hiddenRunsField] }).update({ effects: setHiddenRuns.of(runs) }).state;

  it("hides whole lines, follows edits and forgets everything with an empty list", () => {
    let state = start();
    expect(hiddenIn(state)).toEqual([
      { from: 0, to: 5 },
      { from: 10, to: 17 },
    ]);
    // Two lines inserted above the second run move it down.
    state = state.update({ changes: { from: state.doc.line(8).from, insert: "a\nb\n" } }).state;
    expect(hiddenIn(state)).toEqual([
      { from: 0, to: 5 },
      { from: 12, to: 19 },
    ]);
    state = state.update({ effects: setHiddenRuns.of([]) }).state;
    expect(hiddenIn(state)).toEqual([]);
    expect(openedLines(state)).toEqual([]);
  });

  // The bars of a set, with the decoration objects that draw them.
  const barsOf = (state) => {
    const out = [];
    state.field(hiddenRunsField).decorations.between(0, state.doc.length, (from, to, bar) => out.push(bar));
    return out;
  };

  it("takes a step at a time: only the named runs change, the rest stay as they are", () => {
    const empty = EditorState.create({ doc, extensions: [hiddenRunsField] });
    const cases = [
      // [the state's runs before, the step, bars after]
      { before: [], step: { runs, only: new Set([1]) }, after: [{ from: 10, to: 17 }] },
      {
        before: [runs[1]],
        step: { runs, only: new Set([0]) },
        after: [
          { from: 0, to: 5 },
          { from: 10, to: 17 },
        ],
      },
      { before: runs, step: { runs: [], only: new Set([0]) }, after: [{ from: 10, to: 17 }] },
      {
        before: runs,
        step: { runs: [], only: new Set([2]) },
        after: [
          { from: 0, to: 5 },
          { from: 10, to: 17 },
        ],
      },
    ];
    for (const { before, step, after } of cases) {
      const state = empty
        .update({ effects: setHiddenRuns.of(before) })
        .state.update({ effects: setHiddenRuns.of(step) }).state;
      expect(hiddenIn(state)).toEqual(after);
    }
  });

  it("keeps the bars that stay and replaces only those that change", () => {
    const state = start();
    const [first, second] = barsOf(state);
    const longer = { ...runs[1], to: 18, lines: 8 };
    const next = state.update({ effects: setHiddenRuns.of([runs[0], longer]) }).state;
    expect(hiddenIn(next)).toEqual([
      { from: 0, to: 5 },
      { from: 10, to: 18 },
    ]);
    const [kept, changed] = barsOf(next);
    expect(kept).toBe(first);
    expect(changed).not.toBe(second);
    // The same list again changes nothing at all.
    expect(next.update({ effects: setHiddenRuns.of([runs[0], longer]) }).state.field(hiddenRunsField).decorations).toBe(
      next.field(hiddenRunsField).decorations,
    );
  });

  it("leaves a run opened outside a step open", () => {
    let state = EditorState.create({ doc, extensions: [hiddenRunsField] }).update({
      effects: setHiddenRuns.of({ runs, only: new Set([1]) }),
    }).state;
    state = state.update({ effects: openHiddenRun.of(1) }).state;
    state = state.update({ effects: setHiddenRuns.of({ runs, only: new Set([0]) }) }).state;
    expect(hiddenIn(state)).toEqual([{ from: 0, to: 5 }]);
    expect(openedLines(state)).toEqual([{ from: 10, to: 17 }]);
  });

  it("opens one run and remembers its lines through edits", () => {
    let state = start().update({ effects: openHiddenRun.of(1) }).state;
    expect(hiddenIn(state)).toEqual([{ from: 0, to: 5 }]);
    expect(openedLines(state)).toEqual([{ from: 10, to: 17 }]);
    state = state.update({ changes: { from: 0, insert: "new\n" } }).state;
    expect(openedLines(state)).toEqual([{ from: 11, to: 18 }]);
    // A list whose run is marked open keeps it remembered, not hidden.
    state = state.update({ effects: setHiddenRuns.of([{ from: 11, to: 18, lines: 7, open: true, id: 0 }]) }).state;
    expect(hiddenIn(state)).toEqual([]);
    expect(openedLines(state)).toEqual([{ from: 11, to: 18 }]);
  });
});
