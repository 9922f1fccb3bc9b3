// How the editors look, apart from the diff: long lines wrapped or not, and
// the light or dark theme. Each is a compartment of both editors' extensions,
// switched without rebuilding them.
import { Compartment } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { HighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { tags } from "@lezer/highlight";
import { dark } from "./themeColors.js";

const colour = dark.text;

// The syntax colours of the dark theme, tag for tag the editor's own light
// set, in colours readable on every dark surface (see themeColors.js).
const darkHighlightStyle = HighlightStyle.define([
  { tag: tags.meta, color: colour.meta },
  { tag: tags.link, textDecoration: "underline" },
  { tag: tags.heading, textDecoration: "underline", fontWeight: "bold" },
  { tag: tags.emphasis, fontStyle: "italic" },
  { tag: tags.strong, fontWeight: "bold" },
  { tag: tags.strikethrough, textDecoration: "line-through" },
  { tag: tags.keyword, color: colour.keyword },
  { tag: [tags.atom, tags.bool, tags.url, tags.contentSeparator, tags.labelName], color: colour.atom },
  { tag: [tags.literal, tags.inserted], color: colour.literal },
  { tag: [tags.string, tags.deleted], color: colour.string },
  { tag: [tags.regexp, tags.escape, tags.special(tags.string)], color: colour.regexp },
  { tag: tags.definition(tags.variableName), color: colour.definition },
  { tag: tags.local(tags.variableName), color: colour.local },
  { tag: [tags.typeName, tags.namespace], color: colour.type },
  { tag: tags.className, color: colour.class },
  { tag: [tags.special(tags.variableName), tags.macroName], color: colour.macro },
  { tag: tags.definition(tags.propertyName), color: colour.property },
  { tag: tags.comment, color: colour.comment },
  { tag: tags.invalid, color: colour.invalid },
]);

// The editor's own dark styles (search panel, tooltips) under the page's
// colours (app.css), and the dark syntax colours in place of the light ones.
const darkEditor = [EditorView.darkTheme.of(true), syntaxHighlighting(darkHighlightStyle)];

const NO_EXTENSION = [];
const wrapping = new Compartment();
const theming = new Compartment();

export function appearanceExtensions({ wrap = false, darkTheme = false } = {}) {
  return [
    wrapping.of(wrap ? EditorView.lineWrapping : NO_EXTENSION),
    theming.of(darkTheme ? darkEditor : NO_EXTENSION),
  ];
}

// Each switch changes only the editors not yet switched, so that setting a
// choice the editors already follow costs no update.
function reconfigure(views, compartment, content) {
  for (const view of views) {
    if (compartment.get(view.state) !== content) view.dispatch({ effects: compartment.reconfigure(content) });
  }
}

// The gutters change first: each editor's update lays the page out again
// (the editor reads the document's selection), and that layout then takes in
// the gutters' new width with the first editor's wrapping.
export function setWrapping(views, wrap) {
  equalGutters(views, wrap);
  reconfigure(views, wrapping, wrap ? EditorView.lineWrapping : NO_EXTENSION);
}

export function setDarkEditors(views, darkTheme) {
  reconfigure(views, theming, darkTheme ? darkEditor : NO_EXTENSION);
}

// Wrapped lines break at the width left beside the gutters, so both editors'
// line-number gutters are made as wide as the wider of the two (the side with
// more lines has more digits): equal lines then wrap alike on both sides.
// The width goes as a count of digits to the stylesheet (app.css), which
// applies it under the class alone. The count stays set while lines do not
// wrap, and is written only when it changes: every element of the editor
// inherits a custom property, and a new value restyles them all, where the
// class restyles only the line numbers. (Switching wrapping restyles one
// editor's lines in its own update; the count must not restyle the other's
// lines in the same layout once more.)
export function equalGutters(views, on) {
  const digits = String(Math.max(...views.map((view) => String(view.state.doc.lines).length)));
  for (const view of views) {
    view.dom.classList.toggle("tp-equal-gutters", on);
    if (view.dom.style.getPropertyValue("--tp-number-digits") !== digits) {
      view.dom.style.setProperty("--tp-number-digits", digits);
    }
  }
}
