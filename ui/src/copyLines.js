// Copying a change across: the receiving editor's lines of a change are
// replaced by the sending editor's lines of it, exactly, so that after the
// copy both sides hold the same lines there and the change is gone.
//
// A change names zero-based, end-exclusive line ranges of both texts (see
// alignChanges). A text of n lines has n - 1 line breaks, so removing or
// inserting whole lines must take or give one break along with them: the
// break after the lines while a line follows them, else the one before
// them. Done that way, a last line without a final line break keeps having
// none, and a side with no lines in the change gets or loses exactly the
// sending side's lines.

// The lines [from, to) of a CodeMirror text joined by its breaks, or null
// when the range is empty (no lines is not one empty line).
function joinedLines(doc, from, to) {
  if (from >= to) return null;
  return doc.sliceString(doc.line(from + 1).from, doc.line(to).to);
}

// The change ({ from, to, insert }, in the receiving text's positions)
// that replaces the receiving side's lines of a change by the sending side's.
// `sending` and `receiving` are each { doc, from, to }: a CodeMirror text and
// that side's line range in it.
export function copiedLinesChange(sending, receiving) {
  const lines = joinedLines(sending.doc, sending.from, sending.to);
  const { doc, from, to } = receiving;
  if (to < doc.lines) {
    // A line follows: each copied line brings its own break after it.
    return { from: doc.line(from + 1).from, to: doc.line(to + 1).from, insert: lines === null ? "" : `${lines}\n` };
  }
  if (from > 0) {
    // The change runs to the end of the text: each line comes after a break.
    return { from: doc.line(from).to, to: doc.length, insert: lines === null ? "" : `\n${lines}` };
  }
  // The change is the whole text.
  return { from: 0, to: doc.length, insert: lines ?? "" };
}
