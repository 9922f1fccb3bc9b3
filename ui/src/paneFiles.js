// The file each pane shows, and replacing or saving it: a file picked in the
// desktop's chooser, a file dropped on an editor, reloading a file that
// changed on disk, and saving a pane's text as a new file. The window opens
// the choosers and takes the drops; the page hears of them as events
// (events.js) and asks the core to read or write the file.
import { get, writable } from "svelte/store";
import { otherModified, sourceModified } from "./diffStatus.js";
import { editors, editorsWhole, replaceDocument } from "./editors.js";
import { EVENTS, onEvent } from "./events.js";
import { invoke } from "./invoke.js";
import { COMMANDS } from "./protocol.js";
import { resolveLanguage } from "./languages.js";
import { resetLanguage } from "./paneLanguages.js";

// Each pane's file (its path, null without one), its language (the
// detector's name), its first line end (what a save or a patch of the pane
// writes again, as the editor itself holds "\n"), the error its last load or
// save gave ("" when none), and whether the file changed on disk since it was
// read.
function paneStore() {
  return writable({ path: null, language: null, lineEnd: "\n", error: "", changedOnDisk: false });
}

// The first line end of a file's text as read: "\r\n", "\r" or "\n" (also
// for a text without any).
export function firstLineEnd(text) {
  return /\r\n|\r|\n/.exec(text ?? "")?.[0] ?? "\n";
}
export const panes = Object.freeze({ source: paneStore(), other: paneStore() });

const modified = { source: sourceModified, other: otherModified };

export const CONFIRM_REPLACE = "This pane's text has been edited. Replace it and lose the edits?";

// The panes as the page started: the files start-up read.
export function startPanes(start) {
  for (const side of ["source", "other"]) {
    panes[side].set({
      path: start[side].path,
      language: start[side].language,
      lineEnd: firstLineEnd(start[side].text),
      error: "",
      changedOnDisk: false,
    });
  }
}

function setError(side, error) {
  panes[side].update((pane) => ({ ...pane, error: error instanceof Error ? error.message : String(error) }));
}

// Reads `path` into the pane. An edited pane asks first; a file that cannot
// be read leaves the pane as it was, with the error in its header. Answers
// whether the pane now shows the file.
export async function loadFile(side, path) {
  if (get(modified[side]) && !window.confirm(CONFIRM_REPLACE)) return false;
  let loaded;
  try {
    loaded = await invoke(COMMANDS.load_file.name, { side, path });
  } catch (error) {
    setError(side, error);
    return false;
  }
  const extensions = await resolveLanguage(loaded.language);
  replaceDocument(side, loaded.text, extensions);
  // The reader's pick of a language held for the file that was there.
  resetLanguage(side, loaded.language);
  panes[side].set({
    path: loaded.path,
    language: loaded.language,
    lineEnd: firstLineEnd(loaded.text),
    error: "",
    changedOnDisk: false,
  });
  return true;
}

// Reads the pane's file again, after it changed on disk.
export function reload(side) {
  const { path } = get(panes[side]);
  return path === null ? Promise.resolve(false) : loadFile(side, path);
}

// Writes the pane's text to `path`; a refusal or a failure shows in its
// header. Answers whether the text was saved.
export async function saveTo(side, path) {
  // A text still coming in would be saved in part.
  if (!editorsWhole()) return false;
  try {
    await invoke(COMMANDS.save_file.name, { side, path, text: editors[side].state.doc });
  } catch (error) {
    setError(side, error);
    return false;
  }
  panes[side].update((pane) => ({ ...pane, error: "" }));
  return true;
}

// The desktop's choosers, opened by the window; what the user picks comes
// back as an event.
export function chooseFile(side) {
  invoke(COMMANDS.choose_file.name, { side }).catch((error) => setError(side, error));
}

export function chooseSavePath(side) {
  invoke(COMMANDS.choose_save_path.name, { side }).catch((error) => setError(side, error));
}

// The pane a point of the page falls in: the column (marked `data-pane`)
// holding its header and editor, also below a short editor's last line, so
// that a file dropped anywhere on an empty window's half goes to that side;
// null beside both (the overview strip).
export function paneAt(x) {
  for (const column of document.querySelectorAll("[data-pane]")) {
    const { left, right } = column.getBoundingClientRect();
    if (x >= left && x < right) return column.dataset.pane;
  }
  return null;
}

// Listens to the window's events about files; answers the function that stops.
export function followFileEvents() {
  const stops = [
    onEvent(EVENTS.file_chosen, ({ side, path }) => loadFile(side, path)),
    onEvent(EVENTS.save_path_chosen, ({ side, path }) => saveTo(side, path)),
    onEvent(EVENTS.file_dropped, ({ path, x }) => {
      const side = paneAt(x);
      if (side !== null) loadFile(side, path);
    }),
    onEvent(EVENTS.file_changed_on_disk, ({ side, path }) => {
      // A change of a file the pane no longer shows is old news.
      if (get(panes[side]).path !== path) return;
      panes[side].update((pane) => ({ ...pane, changedOnDisk: true }));
    }),
  ];
  return () => stops.forEach((stop) => stop());
}

// The editor holding the keyboard's focus: "source", "other" or null.
export function focusedSide() {
  if (editors.source?.hasFocus) return "source";
  if (editors.other?.hasFocus) return "other";
  return null;
}
