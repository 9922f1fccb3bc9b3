// The two editors of the diff view and the re-diff that ties them together.
import { basicSetup } from "codemirror";
import { Annotation, Compartment, EditorState, Prec, Transaction } from "@codemirror/state";
import { isolateHistory } from "@codemirror/commands";
import { EditorView, ViewPlugin } from "@codemirror/view";
import { get } from "svelte/store";
import {
  alignmentField,
  currentLineHeight,
  sameSpacers,
  setAlignment,
  spacersByHeight,
  spacersFor,
  spacersIn,
} from "./alignment.js";
import { appearanceExtensions, equalGutters } from "./appearance.js";
import { darkScheme } from "./colorScheme.js";
import {
  heldAnswer,
  isAnswerChange,
  joinedLines,
  mergeAnswerChanges,
  renumberedLines,
  SIDES,
  wholeAnswer,
} from "./answerChanges.js";
import { aidEffects, highlightEffects, slicesOf } from "./answerPaint.js";
import { copyGutter, setCopyButtons, whenCopyAsked } from "./copyButtons.js";
import { copiedLinesChange } from "./copyLines.js";
import { logDispatched, logFetchingDiff, logGotDiff } from "./consoleLines.js";
import { diffHighlightField, setDiffSegments } from "./diffHighlight.js";
import {
  changeList,
  diffNote,
  diffStarted,
  hiddenRunList,
  otherModified,
  sourceModified,
  statusNote,
} from "./diffStatus.js";
import { hiddenRunsField, openHiddenRun, openedLines, setHiddenRuns, whenRunOpened } from "./hiddenRunsField.js";
import { invoke, offerStartText } from "./invoke.js";
import protocol, { COMMANDS } from "./protocol.js";
import { keepLevel } from "./level.js";
import { READING_AIDS } from "./readingAids.js";
import { hiddenRuns } from "./unchangedRuns.js";
import { hideUnchanged, whitespace, wrapLines } from "./viewSettings.js";

const DIFF_LINE = COMMANDS.diff_line;

// One diff view per page, so one pair of editors.
export const editors = { source: null, other: null };

// Each editor's text as it was read, to tell when an edit has made it differ.
const originals = { source: null, other: null };

// Any change of text in either editor sends both texts for a fresh diff;
// updates without a text change (selection, focus, highlighting) do not.
//
// It listens as a view plugin, first of all of them, rather than as an update
// listener: plugins hear of an update before the editor redraws its lines and
// sets the selection, listeners only after. The request then leaves while the
// editor redraws, and on a long text the answer is often back in time to be
// painted in the same frame as the typed character.
const rediffOnChange = Prec.highest(
  ViewPlugin.define(() => ({
    update(update) {
      if (!update.transactions.some((tr) => tr.docChanged && !tr.annotation(startTextFill))) return;
      noteModified(update.view, update.state.doc);
      refreshDiff();
    },
  })),
);

function noteModified(view, doc) {
  // Unchanged parts of a text share their storage with the original, so
  // the comparison skips them instead of reading the whole text.
  if (view === editors.source && originals.source) sourceModified.set(!doc.eq(originals.source));
  if (view === editors.other && originals.other) otherModified.set(!doc.eq(originals.other));
}

// Remembers both editors' current texts as the files' texts.
export function rememberOriginals() {
  originals.source = editors.source.state.doc;
  originals.other = editors.other.state.doc;
}

// The files' texts as the page got them are held by the window's bridge, so
// that an editor's first edit can go as a change of its text as loaded. The
// editor turns "\r\n" and "\r" into line breaks of its own; such a text is not
// the one the bridge holds, and goes whole once.
export function offerStartTexts(sourceText, otherText) {
  if (typeof sourceText === "string" && !sourceText.includes("\r")) {
    offerStartText(DIFF_LINE.args.src, editors.source.state.doc);
  }
  if (typeof otherText === "string" && !otherText.includes("\r")) {
    offerStartText(DIFF_LINE.args.toDiff, editors.other.state.doc);
  }
}

// The toolbar and the pane headers stay at the top of the window over the
// text; what the editor scrolls into view (the cursor, a search match) must
// land below them.
const belowStickyHeaders = EditorView.scrollMargins.of(() => {
  let top = 0;
  for (const selector of [".diff-toolbar", ".pane-header"]) {
    top += document.querySelector(selector)?.offsetHeight ?? 0;
  }
  return { top };
});

// The transactions that put in the lines of a start text that arrive after
// the first screen (startParts.js): the file's own text, not an edit, so no
// re-diff, no undo step and no edited mark.
export const startTextFill = Annotation.define();

// While an editor waits for the rest of its start text it takes no edits:
// an edit would be made to lines that are not there yet.
const awaitingText = new Compartment();

export function setAwaitingText(view, awaiting) {
  view.dispatch({ effects: awaitingText.reconfigure(awaiting ? EditorState.readOnly.of(true) : []) });
}

// Whether both editors hold their whole texts.
let textsWhole = true;

export function noteTextsWhole(whole) {
  textsWhole = whole;
}

export function editorsWhole() {
  return textsWhole;
}

// Each editor's language support sits in a compartment of its own, so that
// the reader's choice of language replaces it without rebuilding the editor.
const languageSlot = new Compartment();
const PLAIN = [];
// A file dropped on an editor replaces the pane's file (the window passes
// the drop on, see paneFiles.js); the editor must not paste its text in.
const noFileDrops = EditorView.domEventHandlers({
  drop(event) {
    if (!event.dataTransfer?.types.includes("Files")) return false;
    event.preventDefault();
    return true;
  },
});

// The complete extension list of one editor; `languageSupport` may be null.
export function editorExtensions(languageSupport) {
  const aids = READING_AIDS ? [alignmentField, hiddenRunsField, keepLevel, alignWrapped] : [];
  const appearance = appearanceExtensions({ wrap: get(wrapLines), darkTheme: get(darkScheme) });
  return [
    basicSetup,
    diffHighlightField,
    [aids, belowStickyHeaders, appearance, noFileDrops],
    languageSlot.of(languageSupport ?? PLAIN),
    awaitingText.of([]),
    rediffOnChange,
  ];
}

// Highlights one editor in another language (null: as plain text), at once.
export function setEditorLanguage(view, languageSupport) {
  view.dispatch({ effects: languageSlot.reconfigure(languageSupport ?? PLAIN) });
}

// The language support an editor state highlights with, or null.
export function editorLanguage(state) {
  const support = languageSlot.get(state);
  return support === PLAIN ? null : (support ?? null);
}

// The editor showing `side` ("source" or "other"), with the copy buttons
// facing the other editor.
export function createEditor(doc, extensions, parent, side) {
  return new EditorView({ state: editorState(doc, extensions, side), parent });
}

// An editor's state for `side`: its extensions and the copy buttons facing
// the other editor, which a file loaded later must keep as well.
function editorState(doc, extensions, side) {
  const copying = READING_AIDS ? copyGutter(side) : [];
  return EditorState.create({ doc, extensions: [extensions, copying] });
}

// Puts a newly read file into one editor (`side`, "source" or "other") as a
// fresh start: its text, the extensions of its language, no undo history
// reaching back into the previous file, and the text as the file's own for
// the edited mark. Both sides are then diffed again; until the answer comes,
// the other side keeps its marks.
//
// The text goes to the core as a change from whatever the page last sent
// under the editor's name, which the core holds: the text it held for this
// editor from start-up describes the previous file and is never offered
// again.
export function replaceDocument(side, text, extensions) {
  const view = editors[side];
  view.setState(editorState(text, extensions, side));
  originals[side] = view.state.doc;
  (side === "source" ? sourceModified : otherModified).set(false);
  aligned = null;
  // The new state has no highlighting, spacers or buttons to patch.
  repaintWhole = true;
  if (get(wrapLines)) equalGutters([editors.source, editors.other], true);
  refreshDiff();
}

// The last answer, whole, as the page holds it (answerChanges.js): an
// answer that brings only what changed is merged into it. `unpainted` holds
// the lines, numbered as in `held`, whose highlighting an answer changed but
// the editors do not show yet (the answer came after a newer edit, or its
// painting was cut short by one); `repaintWhole` is set while the editors'
// spacers and buttons, or everything, are not those of `held`.
let held = null;
let unpainted = { source: [], other: [] };
let repaintWhole = false;
// The spacers, buttons and change list shown are not those of the answer
// before `held`, so the next answer cannot patch them.
let staleAids = false;

// What the editors show: both states and the texts their files were read as,
// to be shown again by showStates. The folder view keeps each pair of files
// this way, edits and all, while another pair is shown.
export function currentStates() {
  return { source: editors.source.state, other: editors.other.state, originals: { ...originals } };
}

// A state of `side` for a newly read file: its text and its language's extensions.
export function freshState(side, text, extensions) {
  return editorState(text, extensions, side);
}

// Shows both states at once, each taking its text as the file's own unless
// `originals` names another, and diffs both again. The change list is
// emptied until the answer comes: it named the lines of other texts. Answers
// whether that diff was shown.
export function showStates({ source, other, originals: read }) {
  for (const [side, state] of [
    ["source", source],
    ["other", other],
  ]) {
    editors[side].setState(state);
    originals[side] = read?.[side] ?? state.doc;
    (side === "source" ? sourceModified : otherModified).set(!state.doc.eq(originals[side]));
  }
  aligned = null;
  cancelPendingStep();
  // A state kept from while unchanged lines were hidden still has its bars.
  if (READING_AIDS && !get(hideUnchanged)) {
    for (const view of [editors.source, editors.other]) view.dispatch({ effects: setHiddenRuns.of([]) });
    hiddenRunList.set([]);
  }
  changeList.set([]);
  // The new states have no highlighting, spacers or buttons to patch.
  repaintWhole = true;
  if (get(wrapLines)) equalGutters([editors.source, editors.other], true);
  return refreshDiff();
}

// Each side takes its half of the answer on its own: an answer that no
// longer fits one editor's text (it shrank while the diff was under way)
// leaves that editor's previous highlighting, while the other editor, whose
// segments still name lines it has, is repainted. The next answer replaces
// both as usual.
//
// The spacers that align the two editors, and the hidden runs while
// unchanged lines are hidden, ride in the same transaction as the segments,
// so each answer repaints each editor once.
// The changes the spacers were last placed for, with the texts they were
// found in: once either text is edited they wait for the next answer.
let aligned = null;

export function applyDiff(answer) {
  held = heldAnswer(answer, editors.source.state.doc.lines, editors.other.state.doc.lines);
  unpainted = { source: [], other: [] };
  repaintWhole = false;
  staleAids = false;
  if (!READING_AIDS) {
    dispatchSegments(editors.source, "source", answer.source_segments, []);
    dispatchSegments(editors.other, "other", answer.other_segments, []);
    diffNote.set(statusNote(answer));
    return;
  }
  const changes = held.changes;
  aligned = { changes, source: editors.source.state.doc, other: editors.other.state.doc };
  // The answer's runs replace whatever a toggle has still to hide or show.
  const stepCancelled = cancelPendingStep();
  allowRealign();
  const spacers = sideSpacers(changes);
  const sourceEffects = [setAlignment.of(spacers.source), setCopyButtons.of({ side: "source", changes })];
  const otherEffects = [setAlignment.of(spacers.other), setCopyButtons.of({ side: "other", changes })];
  if (get(hideUnchanged)) {
    const runs = hiddenRuns(
      changes,
      editors.source.state.doc.lines,
      editors.other.state.doc.lines,
      openedLines(editors.source.state),
    );
    sourceEffects.push(setHiddenRuns.of(sideOf(runs, "source")));
    otherEffects.push(setHiddenRuns.of(sideOf(runs, "other")));
    hiding = true;
    hiddenRunList.set(stillHidden(runs));
  } else if (stepCancelled) {
    sourceEffects.push(setHiddenRuns.of([]));
    otherEffects.push(setHiddenRuns.of([]));
    hiddenRunList.set([]);
  }
  dispatchSegments(editors.source, "source", answer.source_segments, sourceEffects);
  dispatchSegments(editors.other, "other", answer.other_segments, otherEffects);
  changeList.set(changes);
  diffNote.set(statusNote(answer));
}

// Lines of highlighting painted in one frame: a large answer is painted in
// slices of about this many lines, so that a key pressed meanwhile is drawn
// before the rest, and the rest is left to that key's answer.
const SLICE_LINES = 2000;

// Paints an answer that brought only what changed, merged into `held`:
// the highlighting of the lines it changed and of those left unpainted
// before, and the spacers and copy buttons of `stretch`, the part of the
// change list it redid (see mergeAnswerChanges), in slices of SLICE_LINES
// lines a frame.
async function applyAnswerChanges(stretch, answer) {
  const painting = held;
  const aidsAsWell = READING_AIDS && (get(hideUnchanged) || get(wrapLines) || pendingStep !== null);
  if (repaintWhole || aidsAsWell) {
    // Hidden runs and wrapped lines are placed from the whole change list.
    applyDiff(wholeAnswer(held));
    return;
  }
  const docs = { source: editors.source.state.doc, other: editors.other.state.doc };
  const slices = slicesOf(unpainted, SLICE_LINES);
  for (let i = 0; i < slices.length; i++) {
    if (i > 0) {
      await new Promise((resolve) => afterPaint(resolve));
      const untouched = editors.source.state.doc === docs.source && editors.other.state.doc === docs.other;
      // A newer edit: what is left is painted with its answer.
      if (!untouched || held !== painting) return;
    }
    const effects = highlightEffects(held, slices[i]);
    if (i === 0 && READING_AIDS) {
      const aids = aidEffects(held, stretch, staleAids);
      for (const side of SIDES) effects[side].unshift(...aids[side]);
    }
    for (const side of SIDES) {
      if (effects[side].length === 0) continue;
      try {
        editors[side].dispatch({ effects: effects[side] });
      } catch (error) {
        if (!(error instanceof RangeError)) throw error;
        applyDiff(wholeAnswer(held));
        return;
      }
    }
    if (i === 0) {
      if (READING_AIDS) {
        staleAids = false;
        aligned = { changes: held.changes, source: docs.source, other: docs.other };
        changeList.set(held.changes);
      }
      diffNote.set(statusNote(answer));
    }
  }
  unpainted = { source: [], other: [] };
}

// Both sides' spacers for a change list: counted in lines, or, with long
// lines wrapped, in the heights the editors give their lines.
function sideSpacers(changes) {
  if (get(wrapLines)) return spacersByHeight(changes, editors.source, editors.other);
  return { source: spacersFor(changes, "source"), other: spacersFor(changes, "other") };
}

// Places the spacers again for the last answer's changes, in the sides whose
// spacers would change: after the editors measured new heights for wrapped
// lines (lines drawn for the first time, a narrower window), or once lines
// wrap or stop wrapping.
// Answers whether it moved any spacer.
export function realign() {
  if (!READING_AIDS || !aligned || !editors.source || !editors.other) return false;
  if (editors.source.state.doc !== aligned.source || editors.other.state.doc !== aligned.other) return false;
  const spacers = sideSpacers(aligned.changes);
  let moved = false;
  for (const side of ["source", "other"]) {
    const view = editors[side];
    if (sameSpacers(spacersIn(view.state, true), spacers[side])) continue;
    view.dispatch({ effects: setAlignment.of(spacers[side]) });
    moved = true;
  }
  return moved;
}

// Placing spacers changes the editors' heights, and with them their estimates
// for the lines they have not drawn: left to themselves, measuring and
// placing could chase each other without end and hold the page. So only a
// few rounds follow each thing that can change what is drawn (an answer, a
// scroll, a resize, the toggle); then the spacers stay until the next one.
const REALIGN_ROUNDS = 3;
let realignRounds = REALIGN_ROUNDS;

export function allowRealign() {
  realignRounds = REALIGN_ROUNDS;
}

let realignPending = false;

// Each editor's measuring ends in an update; the spacers are placed again
// right after it, before the frame is shown (no update may start inside
// another). Without wrapping every line is one line high and the spacers
// counted in lines stay right.
const alignWrapped = EditorView.updateListener.of((update) => {
  if (!get(wrapLines)) return;
  if (update.docChanged) equalGutters([editors.source, editors.other].filter(Boolean), true);
  if (!(update.heightChanged || update.geometryChanged) || realignPending || realignRounds <= 0) return;
  realignPending = true;
  queueMicrotask(() => {
    realignPending = false;
    if (realign()) realignRounds--;
  });
});

// `effects`, the alignment's (empty in a build without it), go with the
// segments, or alone when the segments do not fit.
function dispatchSegments(view, target, data, effects) {
  const segments = setDiffSegments.of({ target, data });
  try {
    view.dispatch({ effects: effects.length > 0 ? [segments, ...effects] : segments });
  } catch (error) {
    if (!(error instanceof RangeError)) throw error;
    if (effects.length === 0) return;
    // The segments did not fit, but the spacers and hidden runs are counted
    // from the editors' own line counts and always do: keep the sides aligned.
    view.dispatch({ effects });
  }
}

// One side's lines of the runs to hide, with each run's place in the list
// as its id in both editors.
function sideOf(runs, side) {
  return runs.map((run, id) =>
    side === "source"
      ? { from: run.fromA, to: run.toA, lines: run.lines, open: run.open, id }
      : { from: run.fromB, to: run.toB, lines: run.lines, open: run.open, id },
  );
}

// Whether the editors hide runs at the moment.
let hiding = false;

// Rows below the window that the first step of a toggle covers: the editors
// draw about 1000 pixels past the window's lower edge, and this leaves some
// to spare. Above the kept line the first step changes nothing: the rows the
// editors drew there (out of sight, above the window or under the headers)
// stay as they are, and are not drawn anew for the first frame.
const FIRST_STEP_MARGIN_PX = 2500;

// The toggle's second step, while it waits for the first step's frame:
// { cancelled, opened }, the ids of runs the reader opened meanwhile.
let pendingStep = null;

// Answers whether there was one.
function cancelPendingStep() {
  if (!pendingStep) return false;
  pendingStep.cancelled = true;
  pendingStep = null;
  return true;
}

// Hides the long runs of unchanged lines of the last answer, or shows every
// line again (and forgets which runs the reader opened). Keeps the line at
// the top of the window where it is, as far as the page can scroll.
//
// In a long text every bar changes the editors' map of line heights, and
// thousands of them take far longer than the frame. So the toggle goes in two
// steps: first the runs from the kept line down, which is all the window shows;
// then, once that frame is painted, all the others, off screen (those above
// the kept line among them), with the page scrolled before the next frame so
// that nothing in view moves.
export function showHiddenRuns(on) {
  if (!READING_AIDS || on === hiding || !editors.source) return;
  hiding = on;
  cancelPendingStep();
  const anchor = topLineInView();
  const runs = on ? hiddenRuns(get(changeList), editors.source.state.doc.lines, editors.other.state.doc.lines) : [];
  // Showing every line again touches the bars there are; hiding touches the new ones.
  const touched = on ? runs.map((run, id) => ({ ...run, id })) : get(hiddenRunList);
  const first = anchor ? runsNear(touched, editors.source.state.doc.lineAt(anchor.position).number - 1, on) : null;
  if (!first || first.size === touched.length) {
    setRuns(runs, null);
    hiddenRunList.set(stillHidden(runs));
  } else {
    setRuns(runs, first);
    const step = { cancelled: false, opened: new Set() };
    pendingStep = step;
    const docs = [editors.source.state.doc, editors.other.state.doc];
    afterPaint(() => {
      if (step.cancelled || editors.source.state.doc !== docs[0] || editors.other.state.doc !== docs[1]) return;
      pendingStep = null;
      // Off forgets every opened run; on leaves the ones opened meanwhile open.
      setRuns(runs, on ? new Set(touched.filter((run) => !first.has(run.id)).map((run) => run.id)) : null);
      hiddenRunList.set(stillHidden(runs).filter((run) => !step.opened.has(run.id)));
      // The line kept in place by the first step stays there.
      keepInPlace(anchor);
    });
  }
  if (anchor) keepInPlace(anchor);
}

// Gives both editors the runs, or a step towards them: only the runs whose
// ids are in `only` (see setHiddenRuns).
function setRuns(runs, only) {
  for (const side of ["source", "other"]) {
    const list = sideOf(runs, side);
    editors[side].dispatch({ effects: setHiddenRuns.of(only ? { runs: list, only } : list) });
  }
}

// The ids of the runs (in order, as hiddenRuns gives them) that reach below
// source line `line` and start within the window's height and the margin
// under it, once the runs are hidden (`hiding`) or shown.
function runsNear(runs, line, hiding) {
  const rows = Math.ceil((window.innerHeight + FIRST_STEP_MARGIN_PX) / currentLineHeight());
  const near = new Set();
  // Rows from the kept line down to the end of the runs so far.
  let below = 0;
  let at = line;
  for (const run of runs) {
    if (run.toA <= line) continue;
    if (run.fromA > at) below += run.fromA - at;
    if (below >= rows) break;
    near.add(run.id);
    if (run.toA > at) {
      below += hiding ? 1 : run.toA - Math.max(run.fromA, at);
      at = run.toA;
    }
  }
  return near;
}

// Runs `act` once the next frame has been painted.
function afterPaint(act) {
  requestAnimationFrame(() => setTimeout(act, 0));
}

// The runs behind a bar, with their ids.
function stillHidden(runs) {
  return runs.map((run, id) => ({ ...run, id })).filter((run) => !run.open);
}

// The first source line whose top is in the window below the sticky
// headers: its position and its top on screen.
function topLineInView() {
  const view = editors.source;
  const header = document.querySelector(".pane-header");
  const visibleTop = header ? header.getBoundingClientRect().bottom : 0;
  for (const block of view.viewportLineBlocks) {
    const top = view.documentTop + block.top;
    if (top >= visibleTop && top < window.innerHeight) return { position: block.from, top };
  }
  return null;
}

// Frames a toggle goes on putting its kept line back: scrolling draws rows
// the editors had only estimated, and their measured heights can move the
// line again on the frame after.
const KEEP_FRAMES = 6;

// The latest request to keep a line in place; an older one gives way.
let keeping = 0;

// The line at the top of the window below the sticky headers, by number,
// and its top on screen; null while no line is there.
export function topLineByNumber() {
  const anchor = topLineInView();
  return anchor && { line: editors.source.state.doc.lineAt(anchor.position).number, top: anchor.top };
}

// Puts that line back where it was once the editors have drawn their new
// heights. Text put in above the window (a long pair's stretches filled in
// at start) would otherwise move what the reader sees: the page scrolls,
// not the editors, and keeps its offset in pixels.
export function keepLineInPlace({ line, top }) {
  const doc = editors.source.state.doc;
  if (line > doc.lines) return;
  keepInPlace({ position: doc.line(line).from, top });
}

// Once the editors have drawn their new heights, scrolls the page so that
// the anchor's line (or the bar now hiding it) is back where it was, and
// again on the next frames until it stays there for two.
async function keepInPlace({ position, top }) {
  const mine = ++keeping;
  let steady = 0;
  for (let frame = 0; frame < KEEP_FRAMES && steady < 2; frame++) {
    await nextFrame();
    const view = editors.source;
    if (mine !== keeping || position > view.state.doc.length) return;
    const move = view.documentTop + view.lineBlockAt(position).top - top;
    if (Math.abs(move) < 1) {
      steady += 1;
    } else {
      window.scrollBy(0, move);
      steady = 0;
    }
  }
}

// A bar clicked in either editor opens its run in both.
whenRunOpened((id) => {
  pendingStep?.opened.add(id);
  for (const view of [editors.source, editors.other]) view?.dispatch({ effects: openHiddenRun.of(id) });
  hiddenRunList.update((runs) => runs.filter((run) => run.id !== id));
});

// Copies change `index` of the last answer across, "right" (the source
// editor's lines of it replace the other editor's) or "left". Each copy is
// one step of the receiving editor's undo history, never joined to the typing
// around it. Does nothing while an edit waits for its answer: the change list
// then names lines of texts the editors no longer hold. Answers whether it
// copied.
export function copyChange(index, toward) {
  if (
    !textsWhole ||
    !aligned ||
    editors.source.state.doc !== aligned.source ||
    editors.other.state.doc !== aligned.other
  ) {
    return false;
  }
  const change = aligned.changes[index];
  if (!change) return false;
  const source = { doc: aligned.source, from: change.fromA, to: change.toA };
  const other = { doc: aligned.other, from: change.fromB, to: change.toB };
  const [sending, receiving, view] =
    toward === "right" ? [source, other, editors.other] : [other, source, editors.source];
  view.dispatch({
    changes: copiedLinesChange(sending, receiving),
    annotations: [isolateHistory.of("full"), Transaction.userEvent.of("input.copy")],
  });
  return true;
}

// A button names the line it stands beside on its side; the change starting
// there (or, beside a spacer, whose side is empty there) is the one to copy.
whenCopyAsked((line, toward) => {
  if (!aligned) return;
  const key = toward === "right" ? "fromA" : "fromB";
  const changes = aligned.changes;
  let low = 0;
  let high = changes.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (changes[middle][key] < line) low = middle + 1;
    else high = middle;
  }
  if (changes[low]?.[key] === line) copyChange(low, toward);
});

// The arguments of one diff_line call: the two texts, and the whitespace
// choice only when it is not the default, so that with the default every
// call is the same as ever.
// `heldNumber`, when given, is the number of the answer the page holds (0
// for none): the answer is then numbered, and may bring only what changed.
export function diffLineArgs(src, toDiff, choice, heldNumber) {
  const args = { [DIFF_LINE.args.src]: src, [DIFF_LINE.args.toDiff]: toDiff };
  if (choice !== protocol.whitespace.default) args[DIFF_LINE.args.whitespace] = choice;
  if (heldNumber !== undefined) args[DIFF_LINE.args.held] = heldNumber;
  return args;
}

// Asks for a diff of both editors' texts as they are now; the answer, or
// null when the call failed. `whole` asks for the whole answer.
export async function fetchDiff(whole = false) {
  // The documents themselves: the bridge sends only what changed in them.
  const heldNumber = whole ? 0 : (held?.number ?? 0);
  const args = diffLineArgs(editors.source.state.doc, editors.other.state.doc, get(whitespace), heldNumber);
  logFetchingDiff();
  const finished = diffStarted();
  try {
    return await invoke(DIFF_LINE.name, args);
  } catch {
    return null;
  } finally {
    finished();
  }
}

// Answers whether the answer was shown.
export async function refreshDiff(whole = false) {
  const docs = { source: editors.source.state.doc, other: editors.other.state.doc };
  const answer = await fetchDiff(whole);
  // A failed call leaves the highlighting as it was, mapped through the
  // edits, until a later re-diff succeeds.
  if (answer === null) return false;
  // Replies come in call order; one older than the answer held is left.
  if (held && answer.answer !== undefined && answer.answer <= held.number) return false;
  logGotDiff(answer.timed_out);
  if (isAnswerChange(answer) && answer.base !== held?.number) {
    // Based on an answer the page does not hold: ask for the whole one.
    return whole ? false : refreshDiff(true);
  }
  const current = editors.source.state.doc === docs.source && editors.other.state.doc === docs.other;
  if (!isAnswerChange(answer)) {
    if (current) {
      applyDiff(answer);
      logDispatched();
      return true;
    } else {
      // Superseded by a newer edit: held for the next answer to build on,
      // not painted.
      held = heldAnswer(answer, docs.source.lines, docs.other.lines);
      repaintWhole = true;
    }
    return false;
  }
  const merged = mergeAnswerChanges(held, answer, docs.source.lines, docs.other.lines);
  held = merged.held;
  for (const side of SIDES) {
    const changes = answer[`${side}_changes`];
    unpainted[side] = joinedLines(renumberedLines(unpainted[side], changes), merged.repainted[side]);
  }
  if (!current) {
    staleAids = true;
    return false;
  }
  await applyAnswerChanges(merged.window, answer);
  logDispatched();
  return true;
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

// Where a change begins in one editor: its first line, or, for the side
// without lines in it, the line its spacer sits above.
function changeStart(view, fromLine) {
  const doc = view.state.doc;
  return fromLine < doc.lines ? doc.line(fromLine + 1).from : doc.length;
}

// Brings one change into view in both editors. The page scrolls both
// together, so the vertical position is the one asked for last: the side
// that has lines in the change. Each editor scrolls sideways on its own.
export function scrollToChange(change) {
  const sourcePosition = changeStart(editors.source, change.fromA);
  const otherPosition = changeStart(editors.other, change.fromB);
  const request = (position) => EditorView.scrollIntoView(position, { y: "center", x: "nearest" });
  const sourceHasLines = change.toA > change.fromA;
  const order = sourceHasLines
    ? [
        [editors.other, otherPosition],
        [editors.source, sourcePosition],
      ]
    : [
        [editors.source, sourcePosition],
        [editors.other, otherPosition],
      ];
  for (const [view, position] of order) view.dispatch({ effects: request(position) });
  revealBoth(sourcePosition, otherPosition);
}

const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));

// Once the editors have carried out their scroll requests (in their next
// frame), moves the page so that both positions are in view together: the
// page follows only the last request, and the other side's position can lie
// apart from it (a change that starts lower on one side). When the two do
// not fit in the window at once, the upper one goes to the top.
//
// In files taller than the browser allows, moving the page makes the
// editors draw other stretches, and what they draw moves a little once they
// have (see level.js); so this looks again after each move, a few times.
// A newer reveal (the next change asked for while the start-up scroll still
// settles) ends the older one, which would otherwise pull the page back.
let latestReveal = 0;

export async function revealBoth(sourcePosition, otherPosition) {
  const reveal = ++latestReveal;
  for (let attempt = 0; attempt < 5; attempt++) {
    await nextFrame();
    await nextFrame();
    if (reveal !== latestReveal) return;
    const move = moveToReveal(sourcePosition, otherPosition);
    if (Math.abs(move) < 1) return;
    window.scrollBy(0, move);
  }
}

// How far to scroll the page to bring both positions into view.
function moveToReveal(sourcePosition, otherPosition) {
  const spans = [];
  for (const [view, position] of [
    [editors.source, sourcePosition],
    [editors.other, otherPosition],
  ]) {
    if (position === null || position > view.state.doc.length) continue;
    const block = view.lineBlockAt(position);
    spans.push([view.documentTop + block.top, view.documentTop + block.bottom]);
  }
  if (spans.length === 0) return 0;
  const top = Math.min(...spans.map(([from]) => from));
  const bottom = Math.max(...spans.map(([, to]) => to));
  // The headers that stay at the top of the window cover what is under them.
  const header = document.querySelector(".pane-header");
  const visibleTop = header ? header.getBoundingClientRect().bottom : 0;
  const visibleBottom = window.innerHeight;
  if (top >= visibleTop && bottom <= visibleBottom) return 0;
  if (bottom - top > visibleBottom - visibleTop) return top - visibleTop;
  return (top + bottom) / 2 - (visibleTop + visibleBottom) / 2;
}
