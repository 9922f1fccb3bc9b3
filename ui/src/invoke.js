// The page's one door to the core. In the application window the shell
// registers a script message handler with reply named "twinpane"; anywhere
// else (the browser test host) commands go over HTTP to the page's own
// origin with the run's token. Callers see the same promise either way:
// the answer on success, the error text on failure. The core writes each
// answer as JSON text once; the page parses it once (the window's bridge
// hands over the text itself, the host's reply carries it inside its own).
//
// Either way a long string argument (an editor's text) travels as "texts":
// whole, or as a change of a text the core already holds, which rebuilds it,
// so that the command still receives its arguments whole. Every keystroke
// would otherwise carry both editors' texts whole, and reading megabytes out
// of each message costs more than the diff.

export function invoke(command, args = {}) {
  const bridge = globalThis.window?.webkit?.messageHandlers?.twinpane;
  const call = bridge ? invokeOverBridge(bridge, command, args) : invokeOverHttp(command, args);
  return Promise.resolve(call).catch((error) => {
    throw errorText(error);
  });
}

function errorText(error) {
  return error instanceof Error ? error.message : String(error);
}

// A string argument may also be given as an editor's document (a CodeMirror
// `Text`): over the bridge its change is then found from the parts an edit
// left shared, without reading the whole text on every keystroke.
const isDocument = (value) =>
  typeof value === "object" && value !== null && typeof value.sliceString === "function" && "children" in value;

const LONG_TEXT = 4096;

// The error the window's bridge answers when it does not hold the text a
// change was based on; the call is then sent again with its texts whole.
export const RESEND_TEXTS = "resend whole texts: a change's base is not held";

// The bridge's messages arrive in the order they are posted, so each change
// is based on the text last posted under its name, without waiting for an
// answer. Every text is numbered by the page.
const postedOverBridge = new Map(); // argument name -> { id, text }
let lastTextId = 0;

// The window's bridge also holds, under number 0, the texts the page was
// given at start: the first edit of a large file then sends its change, not
// megabytes whole. `doc` must be exactly the text the page was given.
export const START_TEXT_ID = 0;

export function offerStartText(name, doc) {
  postedOverBridge.set(name, { id: START_TEXT_ID, text: doc });
}

async function invokeOverBridge(bridge, command, args) {
  try {
    return await postOverBridge(bridge, command, args, true);
  } catch (error) {
    if (errorText(error) !== RESEND_TEXTS) throw error;
    return postOverBridge(bridge, command, args, false);
  }
}

async function postOverBridge(bridge, command, args, allowChanges) {
  const message = { command, args: {} };
  for (const [name, value] of Object.entries(args)) {
    const text = typeof value === "string" || isDocument(value);
    if (!text || value.length < LONG_TEXT) {
      message.args[name] = isDocument(value) ? value.toString() : value;
      continue;
    }
    const id = ++lastTextId;
    const base = allowChanges ? postedOverBridge.get(name) : undefined;
    (message.texts ??= {})[name] = base
      ? { id, base: base.id, ...changeOf(base.text, value) }
      : { id, text: value.toString() };
    postedOverBridge.set(name, { id, text: value });
  }
  return JSON.parse(await bridge.postMessage(message));
}

function changeOf(base, value) {
  if (isDocument(base) && isDocument(value)) return documentChange(base, value);
  return textChange(base.toString(), value.toString());
}

// Over HTTP the requests may overtake each other, so a change is based only
// on a text whose number the host has sent back in an answer.

// Argument name -> { id, text } of the last text the host numbered for it.
const acknowledged = new Map();

async function invokeOverHttp(command, args) {
  args = Object.fromEntries(
    Object.entries(args).map(([name, value]) => [name, isDocument(value) ? value.toString() : value]),
  );
  let reply = await postCommand(command, args, true);
  // The host no longer holds a text the call was based on; send them whole.
  if (reply.resend) reply = await postCommand(command, args, false);
  if (!reply.ok) throw reply.error;
  return reply.value;
}

async function postCommand(command, args, allowChanges) {
  const token = new URLSearchParams(window.location.search).get("token") ?? "";
  const call = { command, args: {} };
  const sentTexts = {};
  for (const [name, value] of Object.entries(args)) {
    if (typeof value !== "string" || value.length < LONG_TEXT) {
      call.args[name] = value;
      continue;
    }
    const base = allowChanges ? acknowledged.get(name) : undefined;
    if (base) {
      const { head, tail, middle } = textChange(base.text, value);
      (call.texts ??= {})[name] = { base: base.id, head, tail, middle };
    } else {
      (call.texts ??= {})[name] = { text: value };
    }
    sentTexts[name] = value;
  }
  const response = await fetch("/command", {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Twinpane-Token": token },
    body: JSON.stringify(call),
  });
  const reply = await response.json();
  for (const [name, id] of Object.entries(reply.texts ?? {})) {
    if (name in sentTexts) acknowledged.set(name, { id, text: sentTexts[name] });
  }
  return reply;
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
