import { describe, expect, it } from "vitest";
import { changeStatus, stepChange } from "../../src/navigation.js";

describe("change navigation", () => {
  it.each([
    [0, 0, "No differences"],
    [0, 3, "Change 1 of 3"],
    [2, 3, "Change 3 of 3"],
    // An answer with fewer changes than before keeps the current one in range.
    [5, 2, "Change 2 of 2"],
  ])("change %s of %s reads %j", (current, count, text) => {
    expect(changeStatus(current, count)).toBe(text);
  });

  it.each([
    [0, 3, 1, 1],
    [2, 3, 1, 0],
    [0, 3, -1, 2],
    [1, 3, -1, 0],
    [0, 1, 1, 0],
    [0, 1, -1, 0],
    [0, 0, 1, 0],
    [7, 3, 1, 0],
  ])("from %s of %s, a step of %s reaches %s", (current, count, step, reached) => {
    expect(stepChange(current, count, step)).toBe(reached);
  });
});
