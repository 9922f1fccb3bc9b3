// The page's one door to the core. In the application window the shell
// registers a script message handler with reply named "twinpane"; anywhere
// else (the browser test host) the same messages go over HTTP to the page's
// own origin with the run's token. Callers see the same promise either way:
// the answer on success, the error text on failure.
//
// Both carriers read one protocol (protocol.json): every call is numbered,
// and a long text argument (an editor's text) travels apart from the short
// ones, whole or as the change from the text last sent under its name, which
// the core holds and rebuilds, so that the command still receives it whole.
// Every keystroke would otherwise carry both editors' texts whole, and reading
// megabytes out of each message costs more than the diff.

import protocol, { COMMANDS } from "./protocol.js";

const MESSAGE = protocol.message.fields;
const TEXT = protocol.texts.fields;

// The error a call gets when the core does not hold the text a change was
// based on; the call is then sent again with its texts whole.
export const RESEND_TEXTS = protocol.errors.resendTexts;

// The core also holds, under this number, the texts the page was given at
// start: the first edit of a large file then sends its change, not megabytes
// whole. The page numbers its own texts from 1.
export const START_TEXT_ID = protocol.texts.startId;

// The page runs in the application window (rather than in a browser against
// the test host).
export function inWindow() {
  return Boolean(globalThis.window?.webkit?.messageHandlers?.[protocol.handler]);
}

export function invoke(command, args = {}) {
  const bridge = globalThis.window?.webkit?.messageHandlers?.[protocol.handler];
  const post = bridge ? (message) => postOverBridge(bridge, message) : postOverHttp;
  return call(post, command, args).catch((error) => {
    throw errorText(error);
  });
}

function errorText(error) {
  return error instanceof Error ? error.message : String(error);
}

async function call(post, command, args) {
  const declared = COMMANDS[command];
  if (!declared) throw new Error(`command ${command} is not in the protocol`);
  try {
    return await post(message(declared, args, true));
  } catch (error) {
    if (errorText(error) !== RESEND_TEXTS) throw error;
    return post(message(declared, args, false));
  }
}

// A string argument may also be given as an editor's document (a CodeMirror
// `Text`): its change is then found from the parts an edit left shared,
// without reading the whole text on every keystroke.
const isDocument = (value) =>
  typeof value === "object" && value !== null && typeof value.sliceString === "function" && "children" in value;

// Calls are numbered in the order they are made; the core reads them in that
// order, so each change is based on the text last sent under its name,
// without waiting for an answer.
let lastCall = 0;
let lastTextId = 0;
const sentTexts = new Map(); // argument name -> { id, text }

// `doc` must be exactly the text the page was given at start.
export function offerStartText(name, doc) {
  sentTexts.set(name, { id: START_TEXT_ID, text: doc });
}

function message(declared, args, allowChanges) {
  const made = { [MESSAGE.call]: ++lastCall, [MESSAGE.command]: declared.name, [MESSAGE.args]: {} };
  for (const [name, value] of Object.entries(args)) {
    if (!(name in declared.types)) throw new Error(`command ${declared.name} takes no argument ${name}`);
    const text = typeof value === "string" || isDocument(value);
    if (declared.types[name] !== "text" || !text || value.length < protocol.texts.longText) {
      made[MESSAGE.args][name] = isDocument(value) ? value.toString() : value;
      continue;
    }
    const id = ++lastTextId;
    const base = allowChanges ? sentTexts.get(name) : undefined;
    (made[MESSAGE.texts] ??= {})[name] = base
      ? { [TEXT.id]: id, [TEXT.base]: base.id, ...changeFields(changeOf(base.text, value)) }
      : { [TEXT.id]: id, [TEXT.text]: value.toString() };
    sentTexts.set(name, { id, text: value });
  }
  return made;
}

const changeFields = ({ head, tail, middle }) => ({ [TEXT.head]: head, [TEXT.tail]: tail, [TEXT.middle]: middle });

function changeOf(base, value) {
  if (isDocument(base) && isDocument(value)) return documentChange(base, value);
  return textChange(base.toString(), value.toString());
}

// The window's bridge answers with the answer's JSON text, parsed here once.
async function postOverBridge(bridge, made) {
  return JSON.parse(await bridge.postMessage(made));
}

// Over HTTP the host tells one page from another (a test may open several)
// by a session named once per page.
const session =
  globalThis.crypto?.randomUUID?.() ?? `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;

async function postOverHttp(made) {
  const token = new URLSearchParams(window.location.search).get("token") ?? "";
  const response = await fetch("/command", {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Twinpane-Token": token, "X-Twinpane-Session": session },
    body: JSON.stringify(made),
  });
  if (!response.ok) throw new Error((await response.text()).trim());
  const reply = await response.json();
  if (!reply.ok) throw new Error(reply.error);
  return reply.value;
}

const isHighSurrogate = (code) => code >= 0xd800 && code <= 0xdbff;
const isLowSurrogate = (code) => code >= 0xdc00 && code <= 0xdfff;

// Comparing slices of a few hundred characters runs at memory speed; only
// the last, unequal slice is searched character by character.
const SLICE = 256;

// How `text` differs from `base`: it keeps `base`'s first `head` and last
// `tail` UTF-16 code units, with `middle` between them. Neither end cuts a
// surrogate pair, so both ends fall on whole characters for the host.
export function textChange(base, text) {
  const limit = Math.min(base.length, text.length);
  let head = 0;
  while (head + SLICE <= limit && base.substring(head, head + SLICE) === text.substring(head, head + SLICE)) {
    head += SLICE;
  }
  while (head < limit && base.charCodeAt(head) === text.charCodeAt(head)) head++;
  if (head > 0 && isHighSurrogate(text.charCodeAt(head - 1))) head--;
  let tail = 0;
  const tailLimit = limit - head;
  const baseEnd = base.length;
  const textEnd = text.length;
  while (
    tail + SLICE <= tailLimit &&
    base.substring(baseEnd - tail - SLICE, baseEnd - tail) === text.substring(textEnd - tail - SLICE, textEnd - tail)
  ) {
    tail += SLICE;
  }
  while (tail < tailLimit && base.charCodeAt(baseEnd - 1 - tail) === text.charCodeAt(textEnd - 1 - tail)) tail++;
  if (tail > 0 && isLowSurrogate(text.charCodeAt(textEnd - tail))) tail--;
  return { head, tail, middle: text.slice(head, textEnd - tail) };
}

// Code units at the start of two documents that are surely equal: subtrees
// an edit left shared are skipped whole, and characters are compared only in
// the first pair of leaves that differ. It may stop short of the texts' true
// common start (where an edit regrouped the tree), never past it.
function sharedHead(a, b) {
  let head = 0;
  for (;;) {
    if (a === b) return head + a.length;
    if (!a.children || !b.children) return head + commonPrefix(a.toString(), b.toString());
    let i = 0;
    while (i < a.children.length && i < b.children.length && a.children[i] === b.children[i]) {
      // Each child is followed by the line break that joins it to the next.
      head += a.children[i].length + 1;
      i++;
    }
    if (i === a.children.length || i === b.children.length) return head - 1;
    a = a.children[i];
    b = b.children[i];
  }
}

// The same from the end.
function sharedTail(a, b) {
  let tail = 0;
  for (;;) {
    if (a === b) return tail + a.length;
    if (!a.children || !b.children) return tail + commonSuffix(a.toString(), b.toString());
    let i = a.children.length - 1;
    let j = b.children.length - 1;
    while (i >= 0 && j >= 0 && a.children[i] === b.children[j]) {
      tail += a.children[i].length + 1;
      i--;
      j--;
    }
    if (i < 0 || j < 0) return tail - 1;
    a = a.children[i];
    b = b.children[j];
  }
}

function commonPrefix(a, b) {
  const limit = Math.min(a.length, b.length);
  let at = 0;
  while (at < limit && a.charCodeAt(at) === b.charCodeAt(at)) at++;
  return at;
}

function commonSuffix(a, b) {
  const limit = Math.min(a.length, b.length);
  let at = 0;
  while (at < limit && a.charCodeAt(a.length - 1 - at) === b.charCodeAt(b.length - 1 - at)) at++;
  return at;
}

// How document `doc` differs from document `base`, in the form of
// `textChange`: the work is in proportion to the edit and the tree's depth,
// not to the text's length.
export function documentChange(base, doc) {
  const limit = Math.min(base.length, doc.length);
  let head = Math.min(sharedHead(base, doc), limit);
  let tail = Math.min(sharedTail(base, doc), limit - head);
  if (head > 0 && isHighSurrogate(doc.sliceString(head - 1, head).charCodeAt(0))) head--;
  if (tail > 0 && isLowSurrogate(doc.sliceString(doc.length - tail, doc.length - tail + 1).charCodeAt(0))) tail--;
  return { head, tail, middle: doc.sliceString(head, doc.length - tail) };
}
