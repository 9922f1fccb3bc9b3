// From the detector's language name to one editor's extension list. The
// detector and the editor's language catalogue name languages differently,
// so the page keeps its own table between the two.
import { languages } from "@codemirror/language-data";
import { logLanguageFound, logLanguageUnresolved, logResolvingLanguage } from "./consoleLines.js";
import { editorExtensions } from "./editors.js";
import { noteLanguageLoadFailure } from "./pageState.js";

// Kept as a compact listing rather than one name a line.
// prettier-ignore
const SAME_NAME = [
  "APL", "ASN.1", "Brainfuck", "C", "C#", "C++", "Clojure", "CMake", "CoffeeScript",
  "Common Lisp", "Crystal", "CSS", "Cython", "D", "Dart", "Dockerfile", "Dylan", "EBNF",
  "ECL", "edn", "Eiffel", "Elm", "Erlang", "F#", "Factor", "Forth", "Fortran", "Gherkin",
  "Go", "Groovy", "Haskell", "Haxe", "HTML", "HTTP", "HXML", "IDL", "Java", "JavaScript",
  "JSON", "JSX", "Julia", "Kotlin", "Liquid", "LiveScript", "Lua", "Markdown",
  "Mathematica", "Modelica", "Nginx", "NSIS", "Objective-C", "Objective-C++", "OCaml",
  "Oz", "Pascal", "Perl", "PHP", "PLSQL", "PowerShell", "Puppet", "Python", "R",
  "RPM Spec", "Ruby", "Rust", "SAS", "Sass", "Scala", "Scheme", "SCSS", "Shell",
  "Smalltalk", "SPARQL", "SQL", "Squirrel", "Stylus", "Swift", "SystemVerilog", "Tcl",
  "Textile", "TOML", "TSX", "Turtle", "TypeScript", "VBScript", "Verilog", "VHDL", "Vue",
  "WebAssembly", "XML", "XQuery", "YAML",
];

// Detector name to catalogue entry name. Lookups are exact: no case
// folding, no aliases, no file extensions. The catalogue's SQL dialects,
// "Closure Stylesheets (GSS)", "ClojureScript", "RPM Changes" and "DTD" are
// deliberately absent: their detector counterparts keep their own entries.
export const languageNameMap = Object.freeze({
  ...Object.fromEntries(SAME_NAME.map((name) => [name, name])),
  Less: "LESS",
  COBOL: "Cobol",
  q: "Q",
  Diff: "diff",
  MATLAB: "Octave",
  "Protocol Buffer": "ProtoBuf",
  CSV: "Spreadsheet",
  "Roff Manpage": "Troff",
  PigLatin: "Pig",
  WebIDL: "Web IDL",
  "Visual Basic .NET": "VB.NET",
  "mIRC Script": "mIRC",
  "Standard ML": "SML",
  M: "MUMPS",
  INI: "Properties files",
  JSONLD: "JSON-LD",
  TeX: "LaTeX",
  // The detector's "Assembly" covers assembly files in general, and the
  // GNU assembler's syntax is by far the common one among them; the Z80
  // mode only suits one processor family.
  Assembly: "Gas",
  // Django templates share their tag and filter syntax with Jinja2; the
  // Angular mode would misread both.
  "HTML+Django": "Jinja2",
});

export const PLAIN_TEXT = "Plain text";

// Every entry of the pane header's language list: "Plain text", then each
// language the editors have a mode for, by the catalogue's name (Svelte's
// mode comes with the page), in alphabetical order.
export const languageChoices = Object.freeze([
  PLAIN_TEXT,
  ...[...languages.map((entry) => entry.name), "Svelte"].sort((a, b) =>
    a.localeCompare(b, "en", { sensitivity: "base" }),
  ),
]);

// The entries whose name or one of whose aliases holds `query`, in any case.
export function filterChoices(query) {
  const wanted = query.trim().toLowerCase();
  if (wanted === "") return languageChoices;
  const aliases = (name) => languages.find((entry) => entry.name === name)?.alias ?? [];
  return languageChoices.filter((name) => [name, ...aliases(name)].some((word) => word.toLowerCase().includes(wanted)));
}

// The list entry that gives the detector's language its mode ("Plain text"
// when none does).
export function detectedChoice(name) {
  if (name === "Svelte") return name;
  const catalogueName = Object.hasOwn(languageNameMap, name) ? languageNameMap[name] : undefined;
  return catalogueName ?? PLAIN_TEXT;
}

// The loaded support of a catalogue entry, or null when its module cannot be
// fetched: a missing mode must not keep an editor from appearing; it shows
// plain text instead.
async function loadSupport(description, name) {
  try {
    return await description.load();
  } catch (error) {
    noteLanguageLoadFailure(name, description.name, error);
    return null;
  }
}

// Svelte's support is not in the catalogue; like the catalogue's, it is
// fetched only when an editor needs it, and it brings HTML, CSS and
// JavaScript along.
async function svelteSupport() {
  const { svelte } = await import("@replit/codemirror-lang-svelte");
  return svelte();
}

// The language support for the detector's language name, or null.
export async function detectedSupport(name) {
  if (name === "Svelte") return svelteSupport();
  const catalogueName = Object.hasOwn(languageNameMap, name) ? languageNameMap[name] : undefined;
  logResolvingLanguage(name, catalogueName);
  const description = languages.find((entry) => entry.name === catalogueName);
  if (!description) {
    logLanguageUnresolved(name, catalogueName);
    return null;
  }
  logLanguageFound(name, catalogueName);
  return loadSupport(description, name);
}

// The language support for an entry of the list, or null for "Plain text".
export async function choiceSupport(choice) {
  if (choice === "Svelte") return svelteSupport();
  const description = languages.find((entry) => entry.name === choice);
  return description ? loadSupport(description, choice) : null;
}

// One editor's extension list for the detector's language name.
export async function resolveLanguage(name) {
  return editorExtensions(await detectedSupport(name));
}
