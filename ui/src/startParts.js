// A long pair's startup record in parts, so that the window's first screen
// costs what it shows rather than what the files hold. The page first asks
// for the first screen (get_start_screen): the languages, the first diff,
// each text's count of lines and a stretch of lines around its first
// difference. The editors start with those lines in place and every other
// line empty, which keeps every line at its number: the diff's marks, the
// overview and the scroll to the first difference are right from the first
// frame. The missing lines then come a stretch at a time (get_start_lines)
// and are put in place; until an editor has its whole text it takes no
// edits. A pair short enough to come whole in one answer is asked for as the
// one record, get_startup_data.

import { Transaction } from "@codemirror/state";
import { invoke } from "./invoke.js";
import { COMMANDS } from "./protocol.js";
import { startTextFill } from "./editors.js";

// Lines of each text on the first screen: the editors draw about a thousand
// pixels beyond each edge of the window, a hundred or so lines, and the
// stretch leaves room for the first scrolls.
export const FIRST_SCREEN_LINES = 2000;
// Lines of a text per call once the first screen is drawn: each call and
// each insertion then stays well inside a frame's worth of work.
export const FILL_LINES = 50000;

const SIDES = ["source", "other"];

export function fetchStartScreen() {
  return invoke(COMMANDS.get_start_screen.name, { lines: FIRST_SCREEN_LINES });
}

// Whether the screen's texts come in parts; otherwise the page asks for the
// whole record.
export function comesInParts(screen) {
  return SIDES.every((side) => typeof screen?.[side]?.text === "string");
}

// One side of the screen: the text's count of lines, the stretch's lines
// [from, to), and the editor's first text, in which every other line is
// empty.
export function screenPart({ lines, from, text }) {
  const to = Math.min(from + FIRST_SCREEN_LINES, lines);
  const after = to < lines ? "\n".repeat(lines - to - 1) : "";
  return { lines, from, to, stretch: text, doc: "\n".repeat(from) + text + after };
}

// The stretches of lines [from, to) the side still lacks, in text order.
export function missingStretches({ lines, from, to }) {
  const stretches = [];
  for (const [start, end] of [
    [0, from],
    [to, lines],
  ]) {
    for (let at = start; at < end; at += FILL_LINES) stretches.push([at, Math.min(at + FILL_LINES, end)]);
  }
  return stretches;
}

// The change that puts lines [from, to) of a text of `lines` lines, each
// with its line end, in place of their empty stand-ins in `doc`. The line
// break after the last of them stays the stand-in's.
export function fillChange(doc, from, to, lines, text) {
  let insert = text;
  if (to < lines) {
    const end = insert.endsWith("\r\n") ? 2 : insert.endsWith("\n") ? 1 : 0;
    insert = insert.slice(0, insert.length - end);
  }
  return { from: doc.line(from + 1).from, to: doc.line(to).to, insert };
}

// Fetches one side's missing lines and puts them into its editor. Answers
// the side's whole text as read, or null if the editor took another
// document meanwhile (a file opened into the pane), whose text it keeps.
async function fillSide(view, side, part, filled) {
  const before = [];
  const after = [];
  let doc = view.state.doc;
  for (const [from, to] of missingStretches(part)) {
    const text = await invoke(COMMANDS.get_start_lines.name, { side, from, to });
    if (view.state.doc !== doc) return null;
    view.dispatch({
      changes: fillChange(doc, from, to, part.lines, text),
      annotations: [startTextFill.of(true), Transaction.addToHistory.of(false)],
    });
    doc = view.state.doc;
    filled();
    (from < part.from ? before : after).push(text);
  }
  return before.join("") + part.stretch + after.join("");
}

// Fills both editors; answers both whole texts as read ({source, other},
// null for a side that took another document). `filled` is called after
// each stretch put in.
export async function fillStartTexts(views, parts, filled = () => {}) {
  const [source, other] = await Promise.all(SIDES.map((side) => fillSide(views[side], side, parts[side], filled)));
  return { source, other };
}

// The first diff as the first screen can show it: a mark within a line that
// is not in yet would reach past its empty stand-in, so outside the
// stretches each changed line is only tinted.
export function screenDiff(diff, parts) {
  const shown = (segments, { from, to }) =>
    segments.map((segment) =>
      segment.emphasis && (segment.line_number < from || segment.line_number >= to)
        ? { ...segment, index_start: 0, index_end: 0, emphasis: false }
        : segment,
    );
  return {
    ...diff,
    source_segments: shown(diff.source_segments, parts.source),
    other_segments: shown(diff.other_segments, parts.other),
  };
}
