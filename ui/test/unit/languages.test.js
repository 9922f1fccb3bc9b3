import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LanguageSupport } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import { languages } from "@codemirror/language-data";
import { svelteLanguage } from "@replit/codemirror-lang-svelte";
import { languageNameMap, resolveLanguage } from "../../src/languages.js";
import { editorLanguage } from "../../src/editors.js";
import { pageState } from "../../src/pageState.js";

// The language support an editor made with the extension list highlights
// with, or null for a plain editor.
function supportOf(extensions) {
  const support = editorLanguage(EditorState.create({ extensions }));
  if (support !== null) expect(support).toBeInstanceOf(LanguageSupport);
  return support;
}

function catalogueEntry(name) {
  return languages.find((entry) => entry.name === name);
}

describe("resolveLanguage", () => {
  beforeEach(() => {
    vi.spyOn(console, "log").mockImplementation(() => {});
  });
  afterEach(() => vi.restoreAllMocks());

  it("gives Svelte its built-in support without any console line", async () => {
    const support = supportOf(await resolveLanguage("Svelte"));
    expect(support.language).toBe(svelteLanguage);
    expect(console.log).not.toHaveBeenCalled();
  });

  it.each([
    ["MATLAB", "Octave"],
    ["SQL", "SQL"],
    ["Protocol Buffer", "ProtoBuf"],
    ["Assembly", "Gas"],
    ["HTML+Django", "Jinja2"],
    ["Rust", "Rust"],
  ])("%s loads the catalogue's %s entry", async (name, catalogueName) => {
    const support = supportOf(await resolveLanguage(name));
    expect(support).toBe(catalogueEntry(catalogueName).support);
    expect(console.log.mock.calls).toEqual([
      ["Attempting to resolve language: ", name, catalogueName],
      ["Found language: ", name, catalogueName],
    ]);
  });

  it("SQL does not load any of the catalogue's dialects", async () => {
    await resolveLanguage("SQL");
    for (const dialect of ["PostgreSQL", "MySQL", "MariaDB SQL", "SQLite", "MS SQL"]) {
      expect(catalogueEntry(dialect).support).toBeUndefined();
    }
  });

  it.each([
    ["svelte", undefined],
    ["less", undefined],
    ["Octave", undefined],
    ["Jinja", undefined],
    ["Whitespace", undefined],
    [null, undefined],
  ])("%s gives a plain editor", async (name, catalogueName) => {
    expect(supportOf(await resolveLanguage(name))).toBeNull();
    expect(console.log.mock.calls).toEqual([
      ["Attempting to resolve language: ", name, catalogueName],
      ["Unable to resolve language: ", name, catalogueName],
    ]);
  });

  it("a language asked for twice is loaded once", async () => {
    const first = supportOf(await resolveLanguage("Python"));
    const second = supportOf(await resolveLanguage("Python"));
    expect(second).toBe(first);
  });

  it("a module that fails to load gives a plain editor", async () => {
    const entry = catalogueEntry("Cobol");
    const loadFunc = entry.loadFunc;
    entry.loadFunc = () => Promise.reject(new Error("network down"));
    try {
      expect(supportOf(await resolveLanguage("COBOL"))).toBeNull();
    } finally {
      entry.loadFunc = loadFunc;
    }
    expect(pageState.languageLoadFailures).toEqual([{ language: "COBOL", catalogue: "Cobol", error: "network down" }]);
    // The failure is not remembered: a later request loads the module.
    expect(supportOf(await resolveLanguage("COBOL"))).toBe(entry.support);
    expect(pageState.languageLoadFailures).toHaveLength(1);
  });

  it("every table row names an entry the catalogue has", () => {
    const missing = Object.entries(languageNameMap).filter(([, name]) => !catalogueEntry(name));
    expect(missing).toEqual([]);
    expect(Object.keys(languageNameMap)).toHaveLength(92 + 17 + 2);
  });
});
