import { describe, expect, it } from "vitest";
import { EditorState } from "@codemirror/state";
import {
  FILL_LINES,
  FIRST_SCREEN_LINES,
  fillChange,
  missingStretches,
  screenDiff,
  screenPart,
} from "../../src/startParts.js";

// Lines [from, to) of a text cut at line feeds, each with its line end, as
// get_start_lines answers them.
function linesOf(text, from, to) {
  const starts = [0];
  for (let at = text.indexOf("\n"); at !== -1; at = text.indexOf("\n", at + 1)) starts.push(at + 1);
  const start = (line) => (line < starts.length ? starts[line] : text.length);
  return text.slice(start(from), start(to));
}

// The first screen of `text` around line `first`, as get_start_screen cuts it.
function screenOf(text, first) {
  const lines = text.split("\n").length;
  const from = Math.min(first - Math.min(first, Math.floor(FIRST_SCREEN_LINES / 3)), lines - FIRST_SCREEN_LINES);
  return { lines, from, text: linesOf(text, from, from + FIRST_SCREEN_LINES) };
}

function numbered(count, end = "\n", finalEnd = true) {
  const lines = Array.from({ length: count }, (_, i) => `line ${i}`);
  return lines.join(end) + (finalEnd ? end : "");
}

describe("a text in parts", () => {
  // Every line stays at its number from the first screen on, and the
  // stretches put in one after the other give back the text, whatever its
  // line ends and wherever the screen lies.
  const cases = [
    ["screen in the middle", numbered(FILL_LINES * 2 + 500), FILL_LINES + 7],
    ["screen at the top", numbered(FILL_LINES + 3000), 0],
    ["screen at the end, no final line feed", numbered(FILL_LINES + 3000, "\n", false), FILL_LINES + 2999],
    ["screen at the end, final line feed", numbered(5000), 4999],
    ["CRLF", numbered(7000, "\r\n"), 3000],
  ];
  it.each(cases)("%s", (_, text, first) => {
    const part = screenPart(screenOf(text, first));
    let doc = EditorState.create({ doc: part.doc }).doc;
    expect(doc.lines).toBe(part.lines);
    const expected = text.replaceAll("\r\n", "\n");
    const shownLine = part.from + 1;
    expect(doc.line(shownLine).text).toBe(expected.split("\n")[part.from]);
    const stretches = missingStretches(part);
    for (const [from, to] of stretches) {
      expect(to - from).toBeLessThanOrEqual(FILL_LINES);
      doc = doc.replace(...spread(fillChange(doc, from, to, part.lines, linesOf(text, from, to))));
      expect(doc.lines).toBe(part.lines);
    }
    expect(doc.toString()).toBe(expected);
    const covered = stretches.reduce((sum, [from, to]) => sum + to - from, part.to - part.from);
    expect(covered).toBe(part.lines);
  });
});

function spread({ from, to, insert }) {
  return [from, to, EditorState.create({ doc: insert }).doc];
}

describe("the first screen's diff", () => {
  it("keeps every changed line tinted and marks only within the stretches", () => {
    const segment = (line_number, emphasis) => ({ line_number, index_start: 2, index_end: 5, emphasis });
    const diff = {
      source_segments: [segment(1, false), segment(1, true), segment(50, true)],
      other_segments: [segment(60, true), segment(99, true)],
      source_first_diff_line: 1,
      other_first_diff_line: 60,
    };
    const shown = screenDiff(diff, { source: { from: 40, to: 70 }, other: { from: 40, to: 70 } });
    const plain = (line_number) => ({ line_number, index_start: 0, index_end: 0, emphasis: false });
    expect(shown.source_segments).toEqual([segment(1, false), plain(1), segment(50, true)]);
    expect(shown.other_segments).toEqual([segment(60, true), plain(99)]);
    expect(shown.other_first_diff_line).toBe(60);
  });
});
