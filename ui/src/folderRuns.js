// The folder view's listing: the core lists and compares the two folders on a
// worker (compare_folders) and tells the page of the rows as it finds them
// (folder_rows, folder_progress). A new whitespace choice starts a new run,
// as the rows' counts depend on it; the rows of the newer run replace the
// older's in place, so the list does not empty and fill again, and once it is
// done the files it no longer found are dropped.
import { get, writable } from "svelte/store";
import { EVENTS, onEvent } from "./events.js";
import { FileTree } from "./folderList.js";
import { invoke } from "./invoke.js";
import protocol, { COMMANDS } from "./protocol.js";
import { whitespace } from "./viewSettings.js";

const COMPARE = COMMANDS.compare_folders;

export const fileTree = new FileTree();
// Counts up with every change of fileTree, for whatever shows it.
export const treeVersion = writable(0);
// The latest run's files compared so far, and whether it is done.
export const listing = writable({ files: 0, done: false });
// Why the core could not start a run, or "".
export const listingError = writable("");
// Whether the list shows byte-identical files too.
export const showIdentical = writable(false);
// The paths of the folders folded in the list.
export const folded = writable(new Set());

// Unfolds every folder above the file at `path`, so that its row shows.
export function unfoldTo(path) {
  const parts = path.split("/").slice(0, -1);
  const above = parts.map((_, index) => parts.slice(0, index + 1).join("/"));
  if (!above.some((folder) => get(folded).has(folder))) return;
  folded.update((paths) => new Set([...paths].filter((folder) => !above.includes(folder))));
}

// The newest run heard of, by its answer or by its first event; events of
// older runs are old news. A run's events may come before its answer.
let latestRun = 0;

function noteRun(run) {
  if (run <= latestRun) return;
  latestRun = run;
  listing.set({ files: 0, done: false });
}

// Rows come up to twenty times a second, and whatever shows the tree walks
// it whole; while a run lasts, the tree is shown again at most this often.
export const TREE_SHOWN_EVERY_MS = 250;
let lastShown = -Infinity;
let showTimer = null;

function showTree() {
  clearTimeout(showTimer);
  showTimer = null;
  lastShown = performance.now();
  treeVersion.update((version) => version + 1);
}

function showTreeSoon() {
  if (showTimer !== null) return;
  const wait = lastShown + TREE_SHOWN_EVERY_MS - performance.now();
  if (wait <= 0) showTree();
  else showTimer = setTimeout(showTree, wait);
}

function takeRows({ run, rows }) {
  if (run < latestRun) return;
  noteRun(run);
  fileTree.add(rows, run);
  showTreeSoon();
}

function takeProgress({ run, files, done }) {
  if (run < latestRun) return;
  noteRun(run);
  listing.set({ files, done });
  if (!done) return;
  fileTree.dropOlder(run);
  showTree();
}

// The arguments of a run: the whitespace choice only when it is not the
// default, as diff_line is called.
export function compareArgs(choice) {
  return choice === protocol.whitespace.default ? {} : { [COMPARE.args.whitespace]: choice };
}

export async function compareFolders() {
  try {
    const answer = await invoke(COMPARE.name, compareArgs(get(whitespace)));
    listingError.set("");
    noteRun(answer.run);
  } catch (error) {
    listingError.set(String(error));
  }
}

// Listens to the core's rows and starts the first run, and a new one with
// each new whitespace choice; answers the function that stops listening.
export function followFolders() {
  const stops = [onEvent(EVENTS.folder_rows, takeRows), onEvent(EVENTS.folder_progress, takeProgress)];
  let first = true;
  stops.push(
    whitespace.subscribe(() => {
      if (first) first = false;
      else compareFolders();
    }),
  );
  compareFolders();
  return () => stops.forEach((stop) => stop());
}
