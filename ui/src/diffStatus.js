// What the window shows about the comparison besides the editors: the change
// list of the last answer, whether that answer is coarser than a full search
// would give, whether a re-diff is keeping the user waiting, and which
// editors hold edited text.
import { writable } from "svelte/store";

// The last answer's changes in aligned order (see alignChanges).
export const changeList = writable([]);
// The runs of unchanged lines hidden behind a bar, in order, with their
// lines on both sides (see hiddenRuns); empty while nothing is hidden.
export const hiddenRunList = writable([]);
// The status note of the last answer (see statusNote), or "".
export const diffNote = writable("");

export const SIMPLIFIED_NOTE = "Simplified diff: some changes are shown as whole lines";

// The status note for an answer: whether it is coarser than a full search
// would give (`simplified`: some changes are whole blocks of lines where a
// full search would have found equal lines or words inside). How long the
// diff took says nothing about that and shows nowhere. An answer without the
// key is a full one.
export function statusNote(answer) {
  return answer?.simplified === true ? SIMPLIFIED_NOTE : "";
}
// A re-diff has been under way for longer than SLOW_DIFF_MS.
export const diffSlow = writable(false);
// Each editor's text differs from the file as it was read.
export const sourceModified = writable(false);
export const otherModified = writable(false);

// Below this a wait goes unnoticed; above it the user wonders whether the
// edit was seen.
export const SLOW_DIFF_MS = 300;

// Start times of the re-diffs under way, by request number.
const pending = new Map();
let nextRequest = 0;

function updateSlow() {
  const now = performance.now();
  let slow = false;
  for (const started of pending.values()) {
    if (now - started >= SLOW_DIFF_MS) slow = true;
  }
  diffSlow.set(slow);
}

// Marks a re-diff as under way; call the returned function once it is over,
// answered or not.
export function diffStarted() {
  const request = nextRequest++;
  pending.set(request, performance.now());
  const timer = setTimeout(updateSlow, SLOW_DIFF_MS);
  return () => {
    clearTimeout(timer);
    pending.delete(request);
    updateSlow();
  };
}
