import { describe, expect, it } from "vitest";
import { statusNote } from "../../src/diffStatus.js";

describe("the status note of an answer", () => {
  const SIMPLIFIED = "Simplified diff: some changes are shown as whole lines";
  it.each([
    ["a simplified answer", { simplified: true, timed_out: false }, SIMPLIFIED],
    ["a simplified answer that also took long", { simplified: true, timed_out: true }, SIMPLIFIED],
    ["a full answer that took long", { simplified: false, timed_out: true }, ""],
    ["a full answer", { simplified: false, timed_out: false }, ""],
    ["an answer without the key, however long it took", { timed_out: true }, ""],
    ["a key that is not a boolean", { simplified: "yes" }, ""],
  ])("%s", (_, answer, note) => {
    expect(statusNote(answer)).toBe(note);
  });
});
