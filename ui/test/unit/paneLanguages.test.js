import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EditorState } from "@codemirror/state";
import { languages } from "@codemirror/language-data";
import { get } from "svelte/store";
import { editorExtensions, editorLanguage, editors } from "../../src/editors.js";
import { chooseLanguage, paneLanguages, resetLanguage, startLanguages } from "../../src/paneLanguages.js";

// An editor as far as its language goes: a state that takes the updates.
function fakeEditor() {
  return {
    state: EditorState.create({ extensions: editorExtensions(null) }),
    dispatch(update) {
      this.state = this.state.update(update).state;
    },
  };
}

const catalogueSupport = (name) => languages.find((entry) => entry.name === name).support;
const languageOf = (side) => editorLanguage(editors[side].state);

describe("each pane's language", () => {
  beforeEach(() => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    editors.source = fakeEditor();
    editors.other = fakeEditor();
    startLanguages("MATLAB", "Python");
  });
  afterEach(() => {
    editors.source = null;
    editors.other = null;
    vi.restoreAllMocks();
  });

  it("names the detected languages and the entries that give them their modes", () => {
    expect(get(paneLanguages)).toEqual({
      source: { name: "MATLAB", choice: "Octave" },
      other: { name: "Python", choice: "Python" },
    });
  });

  it("a pick highlights its pane only, and the last pick wins over a slower earlier one", async () => {
    const slow = chooseLanguage("source", "Rust");
    const quick = chooseLanguage("source", "Plain text");
    await Promise.all([slow, quick]);
    expect(get(paneLanguages).source).toEqual({ name: null, choice: "Plain text" });
    expect(languageOf("source")).toBeNull();

    await chooseLanguage("source", "Octave");
    expect(languageOf("source")).toBe(catalogueSupport("Octave"));
    expect(get(paneLanguages).source).toEqual({ name: "Octave", choice: "Octave" });
    expect(languageOf("other")).toBeNull();
    expect(get(paneLanguages).other).toEqual({ name: "Python", choice: "Python" });
  });

  it("a new file in the pane forgets the pick and takes its detected language", async () => {
    await chooseLanguage("other", "Plain text");
    await resetLanguage("other", "Protocol Buffer");
    expect(get(paneLanguages).other).toEqual({ name: "Protocol Buffer", choice: "ProtoBuf" });
    expect(languageOf("other")).toBe(catalogueSupport("ProtoBuf"));
    await resetLanguage("other", null);
    expect(get(paneLanguages).other).toEqual({ name: null, choice: "Plain text" });
    expect(languageOf("other")).toBeNull();
  });
});
