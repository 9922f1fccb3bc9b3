import { describe, expect, it } from "vitest";
import { EditorState } from "@codemirror/state";
import { diffLineArgs, lineStartPosition } from "../../src/editors.js";

// The largest unsigned 64-bit value, as the page reads it: the nearest double, 2^64.
const NO_DIFF_LINE = 2 ** 64;

describe("lineStartPosition", () => {
  const view = { state: EditorState.create({ doc: "one\ntwo\nthree" }) };

  it.each([
    [0, 0],
    [2, 8],
    [3, null],
    [NO_DIFF_LINE, null],
    [-1, null],
  ])("line %s starts at %s", (line, position) => {
    expect(lineStartPosition(view, line)).toBe(position);
  });
});

describe("diffLineArgs", () => {
  it.each([
    ["exact", { src: "a", toDiff: "b" }],
    ["eol", { src: "a", toDiff: "b", whitespace: "eol" }],
    ["all", { src: "a", toDiff: "b", whitespace: "all" }],
  ])("sends the whitespace choice %s only when it is not the default", (choice, args) => {
    expect(diffLineArgs("a", "b", choice)).toStrictEqual(args);
  });
});
