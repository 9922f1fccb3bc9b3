import { describe, expect, it } from "vitest";
import { EditorState } from "@codemirror/state";
import { alignChanges, alignedRows, alignmentField, setAlignment, spacersFor, spacersIn } from "../../src/alignment.js";

// A side written one character per editor line: "=" unchanged (no
// segments), "x" changed. The answer's segments follow from it.
function side(shape) {
  const segments = [];
  [...shape].forEach((mark, line) => {
    if (mark === "x") segments.push({ line_number: line, index_start: 0, index_end: 1, emphasis: false });
  });
  return { lines: shape.length, segments };
}

// Changes written "A-range/B-range", ranges as "from..to" of zero-based lines.
function shapeOf(changes) {
  return changes.map((c) => `${c.fromA}..${c.toA}/${c.fromB}..${c.toB}`);
}

function align(sourceShape, otherShape) {
  const a = side(sourceShape);
  const b = side(otherShape);
  return alignChanges(a.lines, b.lines, a.segments, b.segments);
}

// Every line of one side and its spacers, as rows: each unchanged line's
// row must equal its partner's.
function unchangedRows(shape, spacers) {
  const before = new Map(spacers.map((s) => [s.line, s.lines]));
  const rows = [];
  let row = 0;
  for (let line = 0; line < shape.length; line++) {
    row += before.get(line) ?? 0;
    if (shape[line] === "=") rows.push(row);
    row++;
  }
  return { rows, height: row + (before.get(shape.length) ?? 0) };
}

describe("alignChanges and spacersFor", () => {
  // source shape, other shape, changes, source spacers, other spacers. The
  // editor's empty line after a final line break is an unchanged "=" at the end.
  it.each([
    ["identical texts", "===", "===", [], [], []],
    ["insertion in the middle", "===", "=xxx==", ["1..1/1..4"], [{ line: 1, lines: 3 }], []],
    ["deletion in the middle", "=xx==", "===", ["1..3/1..1"], [], [{ line: 1, lines: 2 }]],
    ["replacement, more lines on the left", "=xxx=", "=x=", ["1..4/1..2"], [], [{ line: 2, lines: 2 }]],
    ["replacement, more lines on the right", "=x=", "=xxxx=", ["1..2/1..5"], [{ line: 2, lines: 3 }], []],
    ["replacement of equal size needs no spacer", "=xx=", "=xx=", ["1..3/1..3"], [], []],
    ["insertion at the start", "==", "xx==", ["0..0/0..2"], [{ line: 0, lines: 2 }], []],
    ["deletion at the end, with final line breaks", "=xx=", "==", ["1..3/1..1"], [], [{ line: 1, lines: 2 }]],
    ["insertion at the very end, no final line break", "==", "==xx", ["2..2/2..4"], [{ line: 2, lines: 2 }], []],
    [
      "changed last line without a final line break on one side",
      "=x",
      "=x=",
      ["1..2/1..3"],
      [{ line: 2, lines: 1 }],
      [],
    ],
    ["empty source against a text", "=", "xx=", ["0..0/0..2"], [{ line: 0, lines: 2 }], []],
    ["empty source against a text without final line break", "=", "xx", ["0..1/0..2"], [{ line: 1, lines: 1 }], []],
    ["both empty", "=", "=", [], [], []],
    [
      "several changes keep their order",
      "x=x==x",
      "=xx=x=",
      ["0..1/0..0", "2..3/1..3", "4..4/4..5", "5..6/6..6"],
      [
        { line: 3, lines: 1 },
        { line: 4, lines: 1 },
      ],
      [
        { line: 0, lines: 1 },
        { line: 6, lines: 1 },
      ],
    ],
  ])("%s", (_, sourceShape, otherShape, changes, sourceSpacers, otherSpacers) => {
    const found = align(sourceShape, otherShape);
    expect(shapeOf(found)).toEqual(changes);
    expect(spacersFor(found, "source")).toEqual(sourceSpacers);
    expect(spacersFor(found, "other")).toEqual(otherSpacers);
    // The point of it all: the k-th unchanged lines share a row, and both sides end level.
    const left = unchangedRows(sourceShape, sourceSpacers);
    const right = unchangedRows(otherShape, otherSpacers);
    const paired = Math.min(left.rows.length, right.rows.length);
    expect(left.rows.slice(0, paired)).toEqual(right.rows.slice(0, paired));
    expect(left.height).toBe(right.height);
  });

  it("ignores segments naming lines the editor no longer has", () => {
    const changes = alignChanges(2, 2, [{ line_number: 9, index_start: 0, index_end: 1, emphasis: false }], []);
    expect(changes).toEqual([]);
  });

  it("counts several segments of one line as one changed line", () => {
    const seg = (line, start, end) => ({ line_number: line, index_start: start, index_end: end, emphasis: false });
    const changes = alignChanges(3, 3, [seg(1, 0, 2), seg(1, 2, 4)], [seg(1, 0, 4)]);
    expect(shapeOf(changes)).toEqual(["1..2/1..2"]);
  });
});

describe("alignedRows", () => {
  it("places each change below the padding of the changes before it", () => {
    const { rows, total } = alignedRows(align("x=x==x", "=xx=x="), 6);
    expect(rows).toEqual([
      { row: 0, height: 1, deleted: 1, added: 0 },
      { row: 2, height: 2, deleted: 1, added: 2 },
      { row: 5, height: 1, deleted: 0, added: 1 },
      { row: 7, height: 1, deleted: 1, added: 0 },
    ]);
    // Both sides agree: 6 source lines and 2 padded, 6 other lines and 2 padded.
    expect(total).toBe(8);
  });
});

describe("alignmentField", () => {
  const state = () => EditorState.create({ doc: "a\nb\nc", extensions: [alignmentField] });

  it("places spacers above their line, or below the last line", () => {
    const next = state().update({
      effects: setAlignment.of([
        { line: 0, lines: 2 },
        { line: 3, lines: 1 },
      ]),
    }).state;
    expect(spacersIn(next)).toEqual([
      { line: 0, lines: 2 },
      { line: 3, lines: 1 },
    ]);
  });

  it("maps spacers through edits between answers and replaces them with the next answer", () => {
    let current = state().update({ effects: setAlignment.of([{ line: 2, lines: 4 }]) }).state;
    current = current.update({ changes: { from: 0, insert: "new\n" } }).state;
    expect(spacersIn(current)).toEqual([{ line: 3, lines: 4 }]);
    current = current.update({ effects: setAlignment.of([]) }).state;
    expect(spacersIn(current)).toEqual([]);
  });

  it("placed again, keeps the spacers that stay and changes only the others", () => {
    const ten = EditorState.create({ doc: "0\n1\n2\n3\n4\n5\n6\n7\n8\n9", extensions: [alignmentField] });
    // What the set itself holds, read from its decorations.
    const drawn = (state) => {
      const out = [];
      state.field(alignmentField).between(0, state.doc.length, (from, to, value) => {
        out.push({
          from,
          side: value.spec.side,
          lines: value.spec.widget.lines,
          height: value.spec.widget.height,
          value,
        });
      });
      return out;
    };
    const first = Array.from({ length: 10 }, (_, line) => ({ line, lines: 1, height: 18 }));
    const before = ten.update({ effects: setAlignment.of(first) }).state;
    const second = first.filter(({ line }) => line !== 7).map((s) => (s.line === 4 ? { ...s, height: 40 } : s));
    second.push({ line: 10, lines: 2, height: 36 });
    const after = before.update({ effects: setAlignment.of(second) }).state;

    expect(spacersIn(after, true)).toEqual(second);
    const old = drawn(before);
    const now = drawn(after);
    expect(now.map(({ from, side, lines, height }) => ({ from, side, lines, height }))).toEqual(
      second.map(({ line, lines, height }) => ({
        from: line < 10 ? after.doc.line(line + 1).from : after.doc.length,
        side: line < 10 ? -1 : 1,
        lines,
        height,
      })),
    );
    // Lines 0 to 3 kept their very decorations; line 4's changed.
    now.slice(0, 4).forEach((s, i) => expect(s.value).toBe(old[i].value));
    expect(now[4].value).not.toBe(old[4].value);
  });
});
