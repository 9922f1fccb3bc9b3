import { describe, expect, it } from "vitest";
import { Text } from "@codemirror/state";
import { copiedLinesChange } from "../../src/copyLines.js";

const text = (string) => Text.of(string.split("\n"));

// The receiving text after the copy.
function copied(sendingText, [fromS, toS], receivingText, [fromR, toR]) {
  const receiving = text(receivingText);
  const change = copiedLinesChange(
    { doc: text(sendingText), from: fromS, to: toS },
    { doc: receiving, from: fromR, to: toR },
  );
  return { change, result: receiving.replace(change.from, change.to, text(change.insert)).toString() };
}

describe("copiedLinesChange", () => {
  // The editors count the empty line after a final line break as a line of
  // its own, so "a\nb\n" has three lines: "a", "b" and "".
  it.each([
    // name, sending text, its lines, receiving text, its lines, receiving text after, change
    [
      "a replaced line in the middle",
      "a\nB\nc\n",
      [1, 2],
      "a\nb\nc\n",
      [1, 2],
      "a\nB\nc\n",
      { from: 2, to: 4, insert: "B\n" },
    ],
    [
      "lines inserted in the middle",
      "a\nx\ny\nc",
      [1, 3],
      "a\nc",
      [1, 1],
      "a\nx\ny\nc",
      { from: 2, to: 2, insert: "x\ny\n" },
    ],
    ["lines removed from the middle", "a\nc", [1, 1], "a\nx\ny\nc", [1, 3], "a\nc", { from: 2, to: 6, insert: "" }],
    ["lines inserted before the first", "x\na", [0, 1], "a", [0, 0], "x\na", { from: 0, to: 0, insert: "x\n" }],
    ["the first line removed", "a", [0, 0], "x\na", [0, 1], "a", { from: 0, to: 2, insert: "" }],
    [
      "a line added after a last line without a break",
      "a\nb",
      [1, 2],
      "a",
      [1, 1],
      "a\nb",
      { from: 1, to: 1, insert: "\nb" },
    ],
    ["the last line removed, leaving no final break", "a", [1, 1], "a\nb", [1, 2], "a", { from: 1, to: 3, insert: "" }],
    [
      "a last line without a break replacing one with a break",
      "a\nb",
      [1, 2],
      "a\nc\n",
      [1, 3],
      "a\nb",
      { from: 1, to: 4, insert: "\nb" },
    ],
    [
      "a last line with a break replacing one without",
      "a\nc\n",
      [1, 3],
      "a\nb",
      [1, 2],
      "a\nc\n",
      { from: 1, to: 3, insert: "\nc\n" },
    ],
    [
      "a line inserted before the final break",
      "a\nb\n",
      [1, 2],
      "a\n",
      [1, 1],
      "a\nb\n",
      { from: 2, to: 2, insert: "b\n" },
    ],
    ["a line removed before the final break", "a\n", [1, 1], "a\nb\n", [1, 2], "a\n", { from: 2, to: 4, insert: "" }],
    ["the whole text replaced", "x\ny", [0, 2], "a\nb\nc\n", [0, 4], "x\ny", { from: 0, to: 6, insert: "x\ny" }],
    ["the whole text emptied", "", [0, 0], "a\nb", [0, 2], "", { from: 0, to: 3, insert: "" }],
    [
      "the same lines elsewhere in the sending text",
      "q\nr\nB1\nB2\n",
      [2, 4],
      "b\nz",
      [0, 1],
      "B1\nB2\nz",
      { from: 0, to: 2, insert: "B1\nB2\n" },
    ],
  ])("%s", (_name, sending, sendingLines, receiving, receivingLines, after, change) => {
    const { change: found, result } = copied(sending, sendingLines, receiving, receivingLines);
    expect(found).toEqual(change);
    expect(result).toBe(after);
  });

  // Any two texts and any ranges: the receiving text's lines become its lines
  // before the range, the sending range's lines, and its lines after.
  it("splices exactly the sending lines into the receiving lines for random texts", () => {
    let seed = 7;
    const random = (n) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    const randomLines = () => Array.from({ length: 1 + random(5) }, () => ["", "a", "b", "cc"][random(4)]);
    const randomRange = (count) => {
      const from = random(count + 1);
      return [from, from + random(count - from + 1)];
    };
    for (let round = 0; round < 2000; round++) {
      const sendingLines = randomLines();
      const receivingLines = randomLines();
      const [fromS, toS] = randomRange(sendingLines.length);
      const [fromR, toR] = randomRange(receivingLines.length);
      const expected = [
        ...receivingLines.slice(0, fromR),
        ...sendingLines.slice(fromS, toS),
        ...receivingLines.slice(toR),
      ];
      const { result } = copied(sendingLines.join("\n"), [fromS, toS], receivingLines.join("\n"), [fromR, toR]);
      // A text always has a line; no lines at all reads as one empty line.
      expect(result, JSON.stringify({ sendingLines, receivingLines, fromS, toS, fromR, toR })).toBe(
        expected.join("\n"),
      );
    }
  });
});
