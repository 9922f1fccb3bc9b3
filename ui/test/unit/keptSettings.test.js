import { get } from "svelte/store";
import { beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
vi.mock("../../src/invoke.js", () => ({ invoke: (...args) => invoke(...args) }));

const { keepSettings, loadKeptSettings } = await import("../../src/keptSettings.js");
const { hideUnchanged, whitespace, wrapLines } = await import("../../src/viewSettings.js");

const stores = () => ({ whitespace: get(whitespace), hideUnchanged: get(hideUnchanged), wrapLines: get(wrapLines) });
const DEFAULTS = { whitespace: "exact", hideUnchanged: false, wrapLines: false };

describe("the reader's kept choices", () => {
  beforeEach(() => {
    invoke.mockReset();
    whitespace.set("exact");
    hideUnchanged.set(false);
    wrapLines.set(false);
  });

  it.each([
    [
      "all three kept",
      { whitespace: "all", hide_unchanged: true, wrap_lines: true },
      { whitespace: "all", hideUnchanged: true, wrapLines: true },
    ],
    ["some kept", { wrap_lines: true }, { ...DEFAULTS, wrapLines: true }],
    ["values out of range", { whitespace: "some", hide_unchanged: "yes", wrap_lines: 1 }, DEFAULTS],
    ["nothing kept", null, DEFAULTS],
  ])("start from what get_settings answers: %s", async (_, answer, expected) => {
    invoke.mockResolvedValueOnce(answer);
    await loadKeptSettings();
    expect(invoke).toHaveBeenCalledWith("get_settings", {});
    expect(stores()).toEqual(expected);
  });

  it("start from the defaults when get_settings fails", async () => {
    invoke.mockRejectedValueOnce("command get_settings not found");
    await loadKeptSettings();
    expect(stores()).toEqual(DEFAULTS);
  });

  it("write each change at once, under its own key, and nothing else", async () => {
    invoke.mockRejectedValue("command set_settings not found");
    const stop = keepSettings();
    expect(invoke).not.toHaveBeenCalled();
    whitespace.set("eol");
    wrapLines.set(true);
    hideUnchanged.set(true);
    wrapLines.set(true); // no change
    expect(invoke.mock.calls).toEqual([
      ["set_settings", { settings: { whitespace: "eol" } }],
      ["set_settings", { settings: { wrap_lines: true } }],
      ["set_settings", { settings: { hide_unchanged: true } }],
    ]);
    stop();
    // A failed write changes nothing on the page.
    await Promise.resolve();
    expect(stores()).toEqual({ whitespace: "eol", hideUnchanged: true, wrapLines: true });
  });
});
