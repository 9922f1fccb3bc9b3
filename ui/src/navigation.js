// Stepping through the changes of the aligned view, one at a time. The
// current change is an index into the answer's change list; the list
// changes with every answer, so the index is kept within it.

// The status line for change `current` (zero-based) of `count`.
export function changeStatus(current, count) {
  if (count === 0) return "No differences";
  return `Change ${clampChange(current, count) + 1} of ${count}`;
}

export function clampChange(current, count) {
  if (count === 0) return 0;
  return Math.min(Math.max(current, 0), count - 1);
}

// The change `step` places after (1) or before (-1) `current`; past either
// end it goes round to the other.
export function stepChange(current, count, step) {
  if (count === 0) return 0;
  return (((clampChange(current, count) + step) % count) + count) % count;
}
