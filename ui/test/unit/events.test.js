import { get } from "svelte/store";
import { beforeEach, describe, expect, it, vi } from "vitest";

// The page's window, as far as events and the theme need it.
globalThis.window = new EventTarget();
globalThis.document = { documentElement: { dataset: {} } };

let answerScheme;
vi.mock("../../src/invoke.js", () => ({
  inWindow: () => true,
  invoke: () =>
    new Promise((resolve) => {
      answerScheme = resolve;
    }),
}));

const { EVENTS, onEvent } = await import("../../src/events.js");
const protocol = (await import("../../src/protocol.js")).default;

// As the window sends it.
function dispatchEvent(name, data) {
  const { domEvent, fields } = protocol.event;
  window.dispatchEvent(new CustomEvent(domEvent, { detail: { [fields.name]: name, [fields.data]: data } }));
}
const { darkScheme, followColorScheme } = await import("../../src/colorScheme.js");
const { DARK_THEME, LIGHT_THEME } = await import("../../src/themeColors.js");

describe("the program's events", () => {
  it("reach the listeners of their own name only, until stopped", () => {
    const chosen = [];
    const dropped = [];
    const stopChosen = onEvent(EVENTS.file_chosen, (data) => chosen.push(data));
    onEvent(EVENTS.file_dropped, (data) => dropped.push(data));
    dispatchEvent(EVENTS.file_chosen, { side: "other", path: "/a" });
    dispatchEvent(EVENTS.file_dropped, { path: "/b", x: 1, y: 2 });
    stopChosen();
    dispatchEvent(EVENTS.file_chosen, { side: "source", path: "/c" });
    expect(chosen).toEqual([{ side: "other", path: "/a" }]);
    expect(dropped).toEqual([{ path: "/b", x: 1, y: 2 }]);
  });

  it("must be declared", () => {
    expect(() => onEvent("file_opened", () => {})).toThrow(/not in the protocol/);
  });
});

describe("the desktop's colour scheme", () => {
  beforeEach(() => {
    document.documentElement.dataset = {};
  });

  it("follows a change told before the page's own question is answered", async () => {
    followColorScheme();
    expect(document.documentElement.dataset.theme).toBe(LIGHT_THEME);
    dispatchEvent(EVENTS.color_scheme_changed, "dark");
    expect(document.documentElement.dataset.theme).toBe(DARK_THEME);
    expect(get(darkScheme)).toBe(true);
    // The answer, asked for before the change, comes late: it is older news.
    answerScheme("light");
    await Promise.resolve();
    await Promise.resolve();
    expect(document.documentElement.dataset.theme).toBe(DARK_THEME);
    dispatchEvent(EVENTS.color_scheme_changed, "light");
    expect(document.documentElement.dataset.theme).toBe(LIGHT_THEME);
    expect(get(darkScheme)).toBe(false);
  });
});
