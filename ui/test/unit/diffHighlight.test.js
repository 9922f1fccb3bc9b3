import { beforeEach, describe, expect, it, vi } from "vitest";
import { EditorState } from "@codemirror/state";
import { diffHighlightField, setDiffSegments } from "../../src/diffHighlight.js";

// A decoration written as "line@L class" or "mark F-T class", in set order.
function shape(state) {
  const out = [];
  state.field(diffHighlightField).between(0, state.doc.length, (from, to, value) => {
    out.push(from === to ? `line@${from} ${value.spec.class}` : `mark ${from}-${to} ${value.spec.class}`);
  });
  return out;
}

function seg(line_number, index_start, index_end, emphasis) {
  return { line_number, index_start, index_end, emphasis };
}

function withSegments(state, target, data) {
  return state.update({ effects: setDiffSegments.of({ target, data }) }).state;
}

const DOC = "let x = 1;\nfoo bar baz\nlast";

describe("diffHighlightField", () => {
  let state;
  beforeEach(() => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    state = EditorState.create({ doc: DOC, extensions: [diffHighlightField] });
  });

  it.each([
    [
      "first word changed: whole line tinted, first word emphasised at offset 0",
      "source",
      [seg(0, 0, 3, true), seg(0, 3, 11, false)],
      ["line@0 deleted-line", "mark 0-3 deleted-emphasis"],
    ],
    [
      "several plain stretches in one line give one tint",
      "other",
      [seg(1, 0, 4, false), seg(1, 4, 7, true), seg(1, 7, 12, false)],
      ["line@11 added-line", "mark 15-18 added-emphasis"],
    ],
    [
      "a line whose stretches are all emphasised gets marks and no tint",
      "other",
      [seg(2, 0, 4, true)],
      ["mark 23-27 added-emphasis"],
    ],
    [
      "an emphasised line break reaches into the next line",
      "source",
      [seg(0, 0, 10, false), seg(0, 10, 11, true), seg(1, 0, 12, false)],
      ["line@0 deleted-line", "mark 10-11 deleted-emphasis", "line@11 deleted-line"],
    ],
    ["an empty emphasised stretch paints nothing", "source", [seg(0, 4, 4, true)], []],
  ])("%s", (_name, target, data, expected) => {
    expect(shape(withSegments(state, target, data))).toEqual(expected);
  });

  it("logs the effect value and then each segment as it is turned into a decoration", () => {
    const data = [seg(0, 0, 3, true), seg(0, 3, 11, false)];
    withSegments(state, "source", data);
    const lines = console.log.mock.calls;
    const foo = lines.findIndex((args) => args[0] === "foo");
    expect(lines[foo][1]).toEqual({ target: "source", data });
    expect(lines.slice(foo + 1).map((args) => args[0])).toEqual(data);
    expect(lines.some((args) => args[1] === "Returning update")).toBe(false);
  });

  it("an answer replaces every decoration and an empty list clears the editor", () => {
    state = withSegments(state, "source", [seg(0, 0, 11, false), seg(1, 0, 3, true)]);
    state = withSegments(state, "source", [seg(2, 0, 4, false)]);
    expect(shape(state)).toEqual(["line@23 deleted-line"]);
    expect(shape(withSegments(state, "source", []))).toEqual([]);
  });

  it("between answers the decorations follow the edited text", () => {
    state = withSegments(state, "other", [seg(1, 0, 4, false), seg(1, 4, 7, true)]);
    state = state.update({ changes: { from: 0, insert: "// new first line\n" } }).state;
    expect(shape(state)).toEqual(["line@29 added-line", "mark 33-36 added-emphasis"]);
    const [stamp, text] = console.log.mock.calls.at(-1);
    expect(text).toBe("Returning update");
    expect(stamp).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });

  it.each([
    ["a line the text no longer has", [seg(3, 0, 1, false)]],
    ["a stretch past the end of the text", [seg(2, 0, 9, true)]],
  ])("a segment naming %s is rejected and the previous set kept", (_name, data) => {
    state = withSegments(state, "source", [seg(0, 0, 11, false)]);
    expect(() => withSegments(state, "source", data)).toThrow(RangeError);
    expect(shape(state)).toEqual(["line@0 deleted-line"]);
  });
});
