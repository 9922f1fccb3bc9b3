import { readFileSync } from "node:fs";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Text } from "@codemirror/state";
import { RESEND_TEXTS, START_TEXT_ID, documentChange, invoke, offerStartText, textChange } from "../../src/invoke.js";

// Edits with the change this page sends for each; the shell's own test
// applies the same changes with the code that rebuilds the texts and must
// get every text back exactly.
const sharedEdits = JSON.parse(
  readFileSync(new URL("../../../tests/shell/fixtures/text_changes.json", import.meta.url), "utf8"),
);

// What the host does with a change: keep both ends of the base, put the
// middle between them.
function rebuild(base, { head, tail, middle }) {
  return base.slice(0, head) + middle + base.slice(base.length - tail);
}

describe("textChange", () => {
  it.each([
    [
      "typing inside a line",
      "let a = 1;\nlet b = 2;\n",
      "let a = 17;\nlet b = 2;\n",
      { head: 9, tail: 13, middle: "7" },
    ],
    ["identical texts keep everything at the head", "same\n", "same\n", { head: 5, tail: 0, middle: "" }],
    ["from nothing", "", "new text", { head: 0, tail: 0, middle: "new text" }],
    ["to nothing", "old text", "", { head: 0, tail: 0, middle: "" }],
    // "aa" into "aaa": head takes what it can, tail never overlaps it.
    ["repeated characters", "aa", "aaa", { head: 2, tail: 0, middle: "a" }],
    // The pairs share their high surrogate (U+1F600 and U+1F601 both start
    // with \ud83d): the head must not end between the two halves.
    ["an emoji changed into its neighbour", "x😀y", "x😁y", { head: 1, tail: 1, middle: "😁" }],
    // U+1F600 and U+1F700 share no half... but U+10400 and U+1F400 share the
    // low one (\udc00): the tail must not start between the halves.
    ["an emoji whose low half stays", "a\ud801\udc00b", "a\ud83d\udc00b", { head: 1, tail: 1, middle: "\ud83d\udc00" }],
  ])("%s", (_, base, text, expected) => {
    const change = textChange(base, text);
    expect(change).toEqual(expected);
    expect(rebuild(base, change)).toBe(text);
  });

  it.each(sharedEdits.map((edit) => [edit.name, edit]))("the shared table: %s", (_, edit) => {
    const change = textChange(edit.base, edit.text);
    expect(change).toEqual({ head: edit.head, tail: edit.tail, middle: edit.middle });
    expect(rebuild(edit.base, change)).toBe(edit.text);
  });

  it("finds the change in long texts, past many equal slices at both ends", () => {
    const line = (i) => `line ${i} with some text 😀\n`;
    const lines = Array.from({ length: 2000 }, (_, i) => line(i));
    const base = lines.join("");
    for (const at of [0, 1, 999, 1999]) {
      for (const [from, to] of [
        ["some", "other"],
        ["😀", "😁"],
      ]) {
        const edited = [...lines];
        edited[at] = edited[at].replace(from, to);
        const text = edited.join("");
        const change = textChange(base, text);
        expect(rebuild(base, change)).toBe(text);
        expect(change.middle).toBe(to);
      }
    }
  });

  it("rebuilds every edit of a mixed text, ends always on whole characters", () => {
    const base = "héllo 😀 wörld\n😀😀 end";
    const edits = [];
    for (let at = 0; at <= base.length; at++) {
      edits.push(base.slice(0, at) + "😁" + base.slice(at));
      edits.push(base.slice(0, at) + base.slice(at + 1));
    }
    for (const text of edits) {
      const change = textChange(base, text);
      expect(rebuild(base, change)).toBe(text);
      for (const cut of [change.head, base.length - change.tail]) {
        const after = base.charCodeAt(cut);
        expect(after >= 0xdc00 && after <= 0xdfff).toBe(false);
      }
    }
  });
});

// An editor's document changes by edits that leave most of its tree shared;
// the change found from the shared parts must rebuild the exact text.
describe("documentChange", () => {
  const doc = (text) => Text.of(text.split("\n"));

  it.each(sharedEdits.map((edit) => [edit.name, edit]))("the shared table as documents: %s", (_, edit) => {
    const change = documentChange(doc(edit.base), doc(edit.text));
    expect(rebuild(edit.base, change)).toBe(edit.text);
  });

  it("finds an edit of a long document from the parts it left shared", () => {
    const lines = Array.from({ length: 20000 }, (_, i) => `line ${i} 😀 with some text`);
    const base = Text.of(lines);
    const baseText = base.toString();
    const edits = [
      [0, 0, "start "],
      [base.length, base.length, "\nend"],
      [base.line(10001).from + 5, base.line(10001).from + 6, "X"],
      [base.line(3).to, base.line(4).from, ""], // joins two lines
      [base.line(500).from, base.line(9000).to, "gone"],
      // typing into the emoji's place: its halves stay whole at both ends
      [base.line(77).from + 8, base.line(77).from + 10, "😁"],
    ];
    for (const [from, to, insert] of edits) {
      const edited = base.replace(from, to, Text.of(insert.split("\n")));
      const change = documentChange(base, edited);
      expect(rebuild(baseText, change)).toBe(edited.toString());
      // Only the edit's neighbourhood is sent (a few leaves where the edit
      // regrouped the tree), not the text.
      expect(change.middle.length).toBeLessThan(insert.length + baseText.length / 50);
    }
  });

  it("follows a run of edits, each based on the document before", () => {
    let base = Text.of(Array.from({ length: 5000 }, (_, i) => `${i}: é`));
    for (let key = 0; key < 200; key++) {
      const at = (key * 7919) % base.length;
      const next = base.replace(at, at, Text.of([key % 3 ? ";" : "😀"]));
      expect(rebuild(base.toString(), documentChange(base, next))).toBe(next.toString());
      base = next;
    }
  });
});

// In the window the bridge answers with the answer's JSON text, which the
// page parses once; an error rejects the call with its text.
describe("invoke through the window's bridge", () => {
  afterEach(() => vi.unstubAllGlobals());

  function stubBridge(postMessage) {
    vi.stubGlobal("window", { webkit: { messageHandlers: { twinpane: { postMessage } } } });
  }

  it("parses the answer's JSON text, numbers in full and keys in order", async () => {
    const posted = [];
    stubBridge(async (message) => {
      posted.push(message);
      return '{"source_segments":[],"source_first_diff_line":18446744073709551615,"timed_out":false}';
    });
    const answer = await invoke("diff_line", { src: "a", toDiff: "b" });
    expect(posted).toEqual([{ command: "diff_line", args: { src: "a", toDiff: "b" } }]);
    expect(Object.keys(answer)).toEqual(["source_segments", "source_first_diff_line", "timed_out"]);
    expect(answer.source_first_diff_line).toBe(2 ** 64); // the double nearest to 2^64 - 1
    stubBridge(async () => "null");
    expect(await invoke("warn", { msg: "x" })).toBeNull();
  });

  it("sends long texts whole first, then as changes of the text posted before", async () => {
    const posted = [];
    stubBridge(async (message) => {
      posted.push(message);
      return "null";
    });
    const long = "x".repeat(5000);
    await invoke("diff_line", { src: long, toDiff: "short" });
    await invoke("diff_line", { src: long + "!", toDiff: "short" });
    const [first, second] = posted.slice(-2);
    expect(first.args).toEqual({ toDiff: "short" });
    expect(first.texts.src).toEqual({ id: first.texts.src.id, text: long });
    expect(second.args).toEqual({ toDiff: "short" });
    expect(second.texts.src).toEqual({
      id: first.texts.src.id + 1,
      base: first.texts.src.id,
      head: 5000,
      tail: 0,
      middle: "!",
    });
  });

  it("sends the texts whole again when the bridge no longer holds the base", async () => {
    const posted = [];
    stubBridge(async (message) => {
      posted.push(message);
      if (message.texts?.src?.base !== undefined) throw new Error(RESEND_TEXTS);
      return '{"ok":1}';
    });
    const long = "y".repeat(5000);
    await invoke("diff_line", { src: long });
    expect(await invoke("diff_line", { src: long + "?" })).toEqual({ ok: 1 });
    expect(posted.slice(-2).map((message) => message.texts.src.text)).toEqual([undefined, long + "?"]);
  });

  it("sends an edited document as its change, and short documents as strings", async () => {
    const posted = [];
    stubBridge(async (message) => {
      posted.push(message);
      return "null";
    });
    const base = Text.of(Array.from({ length: 3000 }, (_, i) => `line ${i}`));
    // A name no earlier call used, so that the first text goes whole.
    await invoke("diff_line", { document: base, toDiff: Text.of(["short"]) });
    const edited = base.replace(6, 6, Text.of(["!"]));
    await invoke("diff_line", { document: edited, toDiff: Text.of(["short"]) });
    const [first, second] = posted.slice(-2);
    expect(first.texts.document.text).toBe(base.toString());
    expect(first.args).toEqual({ toDiff: "short" });
    expect(second.texts.document.base).toBe(first.texts.document.id);
    expect(rebuild(base.toString(), second.texts.document)).toBe(edited.toString());
    expect(second.texts.document.middle.length).toBeLessThan(1000);
  });

  it("bases the first change of a text given at start on it, and resends whole if it is not held", async () => {
    const posted = [];
    let held = true;
    stubBridge(async (message) => {
      posted.push(message);
      if (!held && message.texts?.loaded?.base !== undefined) throw new Error(RESEND_TEXTS);
      return "null";
    });
    const loaded = Text.of(Array.from({ length: 3000 }, (_, i) => `line ${i}`));
    offerStartText("loaded", loaded);
    const edited = loaded.replace(4, 4, Text.of([";"]));
    await invoke("diff_line", { loaded: edited });
    const first = posted.at(-1).texts.loaded;
    expect(first.base).toBe(START_TEXT_ID);
    expect(first.id).toBeGreaterThan(START_TEXT_ID);
    expect(rebuild(loaded.toString(), first)).toBe(edited.toString());

    held = false;
    offerStartText("loaded", loaded);
    await invoke("diff_line", { loaded: edited });
    expect(posted.slice(-2).map((message) => message.texts.loaded.text)).toEqual([undefined, edited.toString()]);
  });

  it("rejects with the error's text", async () => {
    stubBridge(async () => {
      throw new Error("superseded by a newer edit");
    });
    await expect(invoke("diff_line", { src: "", toDiff: "" })).rejects.toBe("superseded by a newer edit");
  });
});
