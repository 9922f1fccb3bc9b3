import { describe, expect, it } from "vitest";
import { EditorState } from "@codemirror/state";
import { alignmentField, setAlignment, spacerRows } from "../../src/alignment.js";
import { lineAtRow, rowOfLine } from "../../src/level.js";

// A side of `lineCount` lines with the given spacers ({ line, lines }).
function rowsOf(lineCount, spacers) {
  const doc = Array.from({ length: lineCount }, (_, i) => `line ${i}`).join("\n");
  let state = EditorState.create({ doc, extensions: alignmentField });
  state = state.update({ effects: setAlignment.of(spacers) }).state;
  return spacerRows(state);
}

describe("rows of the aligned document", () => {
  // Ten lines; two rows of padding above line 3, one above line 7, and three
  // after the last line.
  const rows = rowsOf(10, [
    { line: 3, lines: 2 },
    { line: 7, lines: 1 },
    { line: 10, lines: 3 },
  ]);

  it.each([
    [0, 0],
    [2, 2],
    [3, 5],
    [6, 8],
    [7, 10],
    [9, 12],
  ])("line %i sits in row %i", (line, row) => {
    expect(rowOfLine(rows, line)).toBe(row);
    expect(lineAtRow(rows, row, 10)).toBe(line);
  });

  it.each([
    [3, "padding above line 3"],
    [4, "padding above line 3"],
    [9, "padding above line 7"],
    [13, "padding after the last line"],
    [15, "past the end"],
  ])("row %i holds no line (%s)", (row) => {
    expect(lineAtRow(rows, row, 10)).toBeNull();
  });

  it("without spacers a line's row is its number", () => {
    const plain = rowsOf(5, []);
    expect(rowOfLine(plain, 4)).toBe(4);
    expect(lineAtRow(plain, 4, 5)).toBe(4);
    expect(lineAtRow(plain, 5, 5)).toBeNull();
  });

  it("a spacer above the first line pads rows 0 on", () => {
    const padded = rowsOf(3, [{ line: 0, lines: 2 }]);
    expect(lineAtRow(padded, 0, 3)).toBeNull();
    expect(lineAtRow(padded, 1, 3)).toBeNull();
    expect(lineAtRow(padded, 2, 3)).toBe(0);
    expect(rowOfLine(padded, 0)).toBe(2);
  });
});
