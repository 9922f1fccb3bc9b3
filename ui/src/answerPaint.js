// What each editor is given to show an answer that brought only what
// changed (see answerChanges.js): the highlighting of the lines it changed,
// and the spacers and copy buttons of the stretch of the change list it
// redid. A large answer is painted in slices, each one transaction per
// editor that carries only the segments of its own lines.
import { patchAlignment, setAlignment, spacersFor } from "./alignment.js";
import { SIDES } from "./answerChanges.js";
import { patchCopyButtons, setCopyButtons } from "./copyButtons.js";
import { patchDiffSegments } from "./diffHighlight.js";

// Both sides' line ranges ({ source, other }, each [from, to) ascending)
// cut into slices of at most `most` lines in all; at least one slice.
export function slicesOf(ranges, most) {
  const slices = [{ source: [], other: [] }];
  let size = 0;
  for (const side of SIDES) {
    for (const [from, to] of ranges[side]) {
      for (let at = from; at < to;) {
        if (size === most) {
          slices.push({ source: [], other: [] });
          size = 0;
        }
        const end = Math.min(to, at + most - size);
        slices.at(-1)[side].push([at, end]);
        size += end - at;
        at = end;
      }
    }
  }
  return slices;
}

// The segments of a side's lines in the ranges, in line order.
export function segmentsIn(segments, ranges) {
  const out = [];
  for (const [from, to] of ranges) {
    let low = 0;
    let high = segments.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (segments[middle].line_number < from) low = middle + 1;
      else high = middle;
    }
    for (let i = low; i < segments.length && segments[i].line_number < to; i++) out.push(segments[i]);
  }
  return out;
}

// The spacers and copy buttons of `held` for the redone `stretch` of its
// change list, or, with `whole`, for all of it (the editors show another
// answer's).
export function aidEffects(held, stretch, whole) {
  const changes = held.changes;
  const effects = { source: [], other: [] };
  if (whole) {
    for (const side of SIDES) {
      effects[side].push(setAlignment.of(spacersFor(changes, side)), setCopyButtons.of({ side, changes }));
    }
    return effects;
  }
  if (stretch.fromA === null) return effects;
  const bounds = { source: [stretch.fromA, stretch.toA], other: [stretch.fromB, stretch.toB] };
  for (const side of SIDES) {
    const [fromLine, toLine] = bounds[side];
    effects[side].push(
      patchAlignment.of({ spacers: spacersFor(changes, side), fromLine, toLine }),
      patchCopyButtons.of({ side, changes: stretch.changes, fromLine, toLine }),
    );
  }
  return effects;
}

// Each side's effect painting the lines of one slice from `held`, or none.
export function highlightEffects(held, slice) {
  const effects = { source: [], other: [] };
  for (const side of SIDES) {
    const lines = slice[side];
    if (lines.length === 0) continue;
    effects[side].push(patchDiffSegments.of({ target: side, lines, data: segmentsIn(held.segments[side], lines) }));
  }
  return effects;
}
