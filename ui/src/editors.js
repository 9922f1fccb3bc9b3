// The two editors of the diff view and the re-diff that ties them together.
import { basicSetup } from "codemirror";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { diffHighlightField, setDiffSegments } from "./diffHighlight.js";
import { invoke } from "./invoke.js";
import { timestamp } from "./timestamp.js";

// One diff view per page, so one pair of editors.
export const editors = { source: null, other: null };

// Any change of text in either editor sends both texts for a fresh diff;
// updates without a text change (selection, focus, highlighting) do not.
const rediffOnChange = EditorView.updateListener.of((update) => {
  if (update.docChanged) refreshDiff();
});

// The complete extension list of one editor; `languageSupport` may be null.
export function editorExtensions(languageSupport) {
  const extensions = [basicSetup, diffHighlightField];
  if (languageSupport) extensions.push(languageSupport);
  extensions.push(rediffOnChange);
  return extensions;
}

export function createEditor(doc, extensions, parent) {
  const state = EditorState.create({ doc, extensions });
  return new EditorView({ state, parent });
}

// Each side takes its half of the answer on its own: an answer that no
// longer fits one editor's text (it shrank while the diff was under way)
// leaves that editor's previous highlighting, while the other editor, whose
// segments still name lines it has, is repainted. The next answer replaces
// both as usual.
export function applyDiff(answer) {
  dispatchSegments(editors.source, "source", answer.source_segments);
  dispatchSegments(editors.other, "other", answer.other_segments);
}

function dispatchSegments(view, target, data) {
  try {
    view.dispatch({ effects: setDiffSegments.of({ target, data }) });
  } catch (error) {
    if (!(error instanceof RangeError)) throw error;
  }
}

export async function refreshDiff() {
  const src = editors.source.state.doc.toString();
  const toDiff = editors.other.state.doc.toString();
  console.log(timestamp(), "Fetching diff");
  let answer;
  try {
    answer = await invoke("diff_line", { src, toDiff });
  } catch {
    // The highlighting stays as it was, mapped through the edits, until a
    // later re-diff succeeds.
    return;
  }
  console.log(timestamp(), "Got diff", answer.timed_out);
  applyDiff(answer);
  console.log(timestamp(), "Dispatched");
}

// The start of the given zero-based line, or null when the editor has no
// such line (a side without differences names none).
export function lineStartPosition(view, lineNumber) {
  const line = lineNumber + 1;
  if (!Number.isInteger(line) || line < 1 || line > view.state.doc.lines) return null;
  return view.state.doc.line(line).from;
}

export function scrollToPosition(view, position) {
  if (position === null) return;
  view.dispatch({ effects: EditorView.scrollIntoView(position, { y: "center", x: "center" }) });
}
