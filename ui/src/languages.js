// From the detector's language name to one editor's extension list. The
// detector and the editor's language catalogue name languages differently,
// so the page keeps its own table between the two.
import { languages } from "@codemirror/language-data";
import { svelte } from "@replit/codemirror-lang-svelte";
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

export async function resolveLanguage(name) {
  if (name === "Svelte") return editorExtensions(svelte());
  const catalogueName = Object.hasOwn(languageNameMap, name) ? languageNameMap[name] : undefined;
  logResolvingLanguage(name, catalogueName);
  const description = languages.find((entry) => entry.name === catalogueName);
  if (!description) {
    logLanguageUnresolved(name, catalogueName);
    return editorExtensions(null);
  }
  logLanguageFound(name, catalogueName);
  try {
    return editorExtensions(await description.load());
  } catch (error) {
    // A module that cannot be fetched must not keep the editors from
    // appearing: this editor shows plain text instead.
    noteLanguageLoadFailure(name, catalogueName, error);
    return editorExtensions(null);
  }
}
