// The pair of files the folder view shows in its editors, opened from the
// file list (load_pair), and every pair shown before it: a pair keeps its
// editors' states (text, edits, undo history, language) until the window
// closes, so going back to it finds it as it was left.
import { get, writable } from "svelte/store";
import { otherModified, sourceModified } from "./diffStatus.js";
import { currentStates, editors, freshState, showStates } from "./editors.js";
import { adjacentFile } from "./folderList.js";
import { fileTree, unfoldTo } from "./folderRuns.js";
import { invoke } from "./invoke.js";
import { detectedChoice, resolveLanguage } from "./languages.js";
import { firstLineEnd, panes } from "./paneFiles.js";
import { paneLanguages, restoreLanguages } from "./paneLanguages.js";
import { COMMANDS } from "./protocol.js";

const SIDES = ["source", "other"];

// The relative path of the pair in the editors, or null before the first.
export const openPath = writable(null);
// The paths of the pairs whose text differs from their files as read.
export const editedPaths = writable(new Set());

// Each pair shown before, by its path, as it was left.
const kept = new Map();
// The pair in the editors could not be read: it is read again next time.
let openFailed = false;
let latestOpen = 0;

function noteEdited(path, edited) {
  if (path === null || get(editedPaths).has(path) === edited) return;
  editedPaths.update((paths) => {
    const next = new Set(paths);
    if (edited) next.add(path);
    else next.delete(path);
    return next;
  });
}

const editedNow = () => get(sourceModified) || get(otherModified);

// An edit marks the open pair's row at once.
for (const store of [sourceModified, otherModified]) {
  store.subscribe(() => noteEdited(get(openPath), editedNow()));
}

// The pair in the editors, as it is now.
function currentPair() {
  return {
    states: currentStates(),
    languages: get(paneLanguages),
    panes: { source: get(panes.source), other: get(panes.other) },
    scrollY: window.scrollY,
  };
}

function paneOf(file, error) {
  return {
    path: file?.path ?? null,
    language: file?.language ?? null,
    lineEnd: firstLineEnd(file?.text),
    error,
    changedOnDisk: false,
  };
}

// A pair read from disk: a side missing from its folder is an empty,
// unnamed side; a pair that cannot be read shows two empty sides with the
// reason in their headers.
async function readPair(path) {
  let pair;
  let error = "";
  try {
    pair = await invoke(COMMANDS.load_pair.name, { path });
  } catch (reason) {
    error = String(reason);
  }
  const states = {};
  const languages = {};
  const shownPanes = {};
  for (const side of SIDES) {
    const file = pair?.[side] ?? null;
    const language = file?.language ?? null;
    states[side] = freshState(side, file?.text ?? "", await resolveLanguage(language));
    languages[side] = { name: language, choice: detectedChoice(language) };
    shownPanes[side] = paneOf(file, error);
  }
  return { states, languages, panes: shownPanes, scrollY: 0, failed: error !== "" };
}

// Told, once a pair is shown and diffed, where the reader should land:
// "first" or "last" change, or "kept" for where the pair was left. Set by
// the view that holds the current change.
let lander = null;

export function whenPairShown(land) {
  lander = land;
}

// Shows the pair at `path` (a row's relative path): the one kept from
// before, or read afresh. `at` says where to land ("first" or "last"
// change); without it a kept pair is shown where it was left, a new one at
// its first change. Answers whether the pair was shown and diffed; a newer
// request makes an older one give up.
export async function openPair(path, at = null) {
  if (!editors.source) return false;
  const request = ++latestOpen;
  const current = get(openPath);
  if (path === current && !openFailed) {
    lander?.(at ?? "kept", null);
    return true;
  }
  const keptPair = kept.get(path);
  const pair = keptPair ?? (await readPair(path));
  if (request !== latestOpen) return false;
  // A pair that could not be read is not kept, nor is what was typed into its empty sides.
  if (current !== null && !openFailed) kept.set(current, currentPair());
  else noteEdited(current, false);
  openFailed = pair.failed === true;
  openPath.set(path);
  unfoldTo(path);
  restoreLanguages(pair.languages);
  for (const side of SIDES) panes[side].set(pair.panes[side]);
  const diffed = showStates(pair.states);
  noteEdited(path, editedNow());
  const shown = await diffed;
  if (request !== latestOpen) return false;
  lander?.(at ?? (keptPair ? "kept" : "first"), pair.scrollY);
  return shown;
}

// Opens the differing file `direction` (1 or -1) places after or before the
// open one, going round past either end, among those `wanted` takes.
export function openAdjacent(direction, at, wanted) {
  const next = adjacentFile(fileTree.differingFiles(), get(openPath), direction, wanted);
  return next ? openPair(next.path, at) : Promise.resolve(false);
}
