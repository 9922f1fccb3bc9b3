// "Copy as patch": the unified patch that turns the left editor's text into
// the right one's, made by the core from both editors as they are now, put on
// the clipboard. A patch must give the right text byte for byte, so it counts
// every character whatever the whitespace choice.
import { get } from "svelte/store";
import { editors } from "./editors.js";
import { baseName } from "./fileName.js";
import { inWindow, invoke } from "./invoke.js";
import { panes } from "./paneFiles.js";
import { COMMANDS } from "./protocol.js";

// What the toolbar says after a click.
export const PATCH_COPIED = "Patch copied";
export const NOTHING_TO_COPY = "No differences to copy";
export const COPY_FAILED = "Could not copy the patch";

// A side's text with the line ends of its file, so that the patch applies to
// the files themselves: the editors hold "\n" whatever the file had.
function asInFile(side) {
  const doc = editors[side].state.doc;
  const { lineEnd } = get(panes[side]);
  return lineEnd === "\n" ? doc : doc.toString().replaceAll("\n", lineEnd);
}

// The patch of the editors' texts, headed with the files' base names; the
// core names a side without a file "untitled".
export function fetchPatch(sourcePath, otherPath) {
  const args = { src: asInFile("source"), toDiff: asInFile("other") };
  if (sourcePath != null) args.sourceName = baseName(sourcePath);
  if (otherPath != null) args.otherName = baseName(otherPath);
  return invoke(COMMANDS.unified_patch.name, args);
}

// Puts the patch on the clipboard and answers what to tell the reader.
export async function copyPatch(sourcePath, otherPath) {
  if (editors.source.state.doc.eq(editors.other.state.doc)) return NOTHING_TO_COPY;
  try {
    await writeClipboard(fetchPatch(sourcePath, otherPath));
    return PATCH_COPIED;
  } catch {
    // The core's error or the clipboard's refusal; either way nothing was copied.
    return COPY_FAILED;
  }
}

// The web view's own clipboard calls do not reach the desktop's clipboard, so
// in the window the window copies. In a browser a clipboard write counts as
// the reader's only while the click that asked for it is recent, and the
// patch comes later, from the core: a ClipboardItem takes the text as a
// promise and so claims the clipboard at once; writeText, where there is no
// ClipboardItem, only once the text is here.
async function writeClipboard(textPromise) {
  if (inWindow()) {
    await invoke(COMMANDS.set_clipboard.name, { text: await textPromise });
    return;
  }
  if (typeof ClipboardItem === "function" && navigator.clipboard?.write) {
    const blob = textPromise.then((text) => new Blob([text], { type: "text/plain" }));
    await navigator.clipboard.write([new ClipboardItem({ "text/plain": blob })]);
    return;
  }
  await navigator.clipboard.writeText(await textPromise);
}
