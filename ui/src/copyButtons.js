// The buttons that copy a change across, one per change, in a gutter of each
// editor on the side facing the other editor: "Copy to the right" after the
// source editor's text, "Copy to the left" before the other editor's line
// numbers. Each sits beside the change's first line on its side, or, on a
// side with no lines in the change, beside the spacer that stands in for the
// other side's lines. Changes and their spacers are never inside a hidden
// run, and a gutter marker sits at the top of its line or spacer however tall
// wrapping makes it, so the buttons stay in reach either way.
//
// The buttons come from the same change list as the spacers, in the same
// transaction, and follow edits until the next answer replaces them.
import { Prec, RangeSet, StateEffect, StateField } from "@codemirror/state";
import { BlockType, GutterMarker, ViewPlugin, gutter } from "@codemirror/view";
import { isSpacer } from "./alignment.js";

export const COPY_LABELS = Object.freeze({ right: "Copy to the right", left: "Copy to the left" });

// The keys that copy the current change: Alt with the comma key (left) or
// the period key to its right. No keymap of the editors' setup binds them,
// and the common desktops keep them free; every combination with the arrow
// keys is taken by one or the other. Matched by the character, so a layout
// that needs Shift for "." still works.
export const COPY_KEYS = Object.freeze({ right: "Alt+.", left: "Alt+," });

// "right", "left", or null for any other key.
export function copyKeyToward(event) {
  if (!event.altKey || event.ctrlKey || event.metaKey) return null;
  if (event.key === ".") return "right";
  if (event.key === ",") return "left";
  return null;
}

// Replaces an editor's buttons: { side, changes }, the side the editor shows
// and the change list of the answer (see alignChanges).
export const setCopyButtons = StateEffect.define();

// Replaces the buttons of a stretch of lines only: { side, changes,
// fromLine, toLine }, `changes` those of the change list that lie between
// lines fromLine and toLine of the editor's side (both included; toLine null
// for the text's end). The other buttons stay where the edits moved them.
export const patchCopyButtons = StateEffect.define();

// Told (the side's zero-based line the button stands beside, "right" or
// "left") when a button is clicked; set by whoever holds both editors. A
// button knows no index in the change list: the changes after an edit are
// renumbered, and their buttons, moved with the text, stay as they are.
let copier = null;

export function whenCopyAsked(copy) {
  copier = copy;
}

class CopyButton extends GutterMarker {
  constructor(toward) {
    super();
    this.toward = toward;
  }

  eq(other) {
    return other.toward === this.toward;
  }

  toDOM(view) {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "cm-copy-change";
    button.textContent = this.toward === "right" ? "→" : "←";
    button.setAttribute("aria-label", COPY_LABELS[this.toward]);
    button.title = `${COPY_LABELS[this.toward]} (${COPY_KEYS[this.toward]})`;
    button.addEventListener("click", () => copier?.(buttonLine(view, button), this.toward));
    return button;
  }
}

// The line a button stands beside: the line whose block it is drawn in (a
// spacer above a line belongs to that line's block), or, beside the spacer
// that hangs below the last line, the line count.
function buttonLine(view, button) {
  const rect = button.getBoundingClientRect();
  const height = rect.top + rect.height / 2 - view.documentTop;
  const block = view.lineBlockAtHeight(height);
  const doc = view.state.doc;
  const line = doc.lineAt(block.from).number - 1;
  if (line === doc.lines - 1 && Array.isArray(block.type)) {
    const texts = block.type.filter((part) => part.type === BlockType.Text);
    if (texts.length > 0 && height > texts.at(-1).bottom) return doc.lines;
  }
  return line;
}

// Keeps the gutter as wide as a button in an editor without changes, so both
// editors' gutters stay equally wide (wrapped lines must wrap alike).
class GutterWidth extends GutterMarker {
  toDOM() {
    const element = document.createElement("span");
    element.className = "cm-copy-change";
    element.setAttribute("aria-hidden", "true");
    element.style.visibility = "hidden";
    element.textContent = "→";
    return element;
  }
}

// The buttons of one editor: `lines`, those beside a line, and `spacers`,
// those beside a spacer, each at the position its line or spacer is at.
function buttonRanges(doc, side, changes) {
  const button = new CopyButton(side === "source" ? "right" : "left");
  const lines = [];
  const spacers = [];
  for (const change of changes) {
    const [from, to] = side === "source" ? [change.fromA, change.toA] : [change.fromB, change.toB];
    // A spacer sits above the line after the change, or hangs below the last.
    if (from === to) spacers.push(button.range(from < doc.lines ? doc.line(from + 1).from : doc.length));
    else lines.push(button.range(doc.line(from + 1).from));
  }
  return { lines, spacers };
}

function buildButtons(doc, { side, changes }) {
  const { lines, spacers } = buttonRanges(doc, side, changes);
  return { lines: RangeSet.of(lines), spacers: RangeSet.of(spacers) };
}

function patchButtons(doc, buttons, { side, changes, fromLine, toLine }) {
  const { lines, spacers } = buttonRanges(doc, side, changes);
  const start = fromLine < doc.lines ? doc.line(fromLine + 1).from : doc.length;
  const end = toLine !== null && toLine < doc.lines ? doc.line(toLine + 1).from : doc.length;
  const patch = (set, add) =>
    set.update({ add, sort: true, filter: (from) => from < start || from > end, filterFrom: start, filterTo: end });
  return { lines: patch(buttons.lines, lines), spacers: patch(buttons.spacers, spacers) };
}

const NO_BUTTONS = { lines: RangeSet.empty, spacers: RangeSet.empty };

export const copyButtonsField = StateField.define({
  create() {
    return NO_BUTTONS;
  },
  update(buttons, transaction) {
    for (const effect of transaction.effects) {
      if (effect.is(setCopyButtons)) return buildButtons(transaction.state.doc, effect.value);
      if (effect.is(patchCopyButtons)) return patchButtons(transaction.state.doc, buttons, effect.value);
    }
    if (!transaction.docChanged) return buttons;
    return { lines: buttons.lines.map(transaction.changes), spacers: buttons.spacers.map(transaction.changes) };
  },
});

// The button beside a spacer drawn at `position`, or null.
function spacerButton(state, position) {
  let found = null;
  state.field(copyButtonsField).spacers.between(position, position, (from, to, button) => {
    if (from === position) found = button;
  });
  return found;
}

// The editor hides its gutters from assistive technology, line numbers and
// all; the copy buttons must stay reachable, so the container of their
// gutter is shown to it again and only its other gutters are hidden.
const exposeButtons = ViewPlugin.fromClass(
  class {
    constructor(view) {
      this.view = view;
      this.gutter = null;
      this.expose();
    }

    update() {
      this.expose();
    }

    expose() {
      if (!this.gutter?.isConnected) this.gutter = this.view.dom.querySelector(".cm-copy-gutter");
      const container = this.gutter?.parentElement;
      if (!container?.hasAttribute("aria-hidden")) return;
      container.removeAttribute("aria-hidden");
      for (const sibling of container.children) {
        if (sibling !== this.gutter) sibling.setAttribute("aria-hidden", "true");
      }
    }
  },
);

// The copy gutter of the editor showing `side`, "source" or "other".
export function copyGutter(side) {
  const buttons = gutter({
    class: "cm-copy-gutter",
    side: side === "source" ? "after" : "before",
    markers: (view) => view.state.field(copyButtonsField).lines,
    widgetMarker: (view, widget, block) => (isSpacer(widget) ? spacerButton(view.state, block.from) : null),
    initialSpacer: () => new GutterWidth(),
  });
  // Before the line numbers, next to the source editor.
  return [copyButtonsField, side === "source" ? buttons : Prec.high(buttons), exposeButtons];
}
