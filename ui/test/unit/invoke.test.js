import { readFileSync } from "node:fs";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Text } from "@codemirror/state";
import { RESEND_TEXTS, START_TEXT_ID, documentChange, textChange } from "../../src/invoke.js";
import protocol from "../../../src/shell/protocol.json";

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

// Each test starts from a page that has sent nothing yet.
async function freshInvoke() {
  vi.resetModules();
  return import("../../src/invoke.js");
}

// In the window the bridge answers with the answer's JSON text, which the
// page parses once; an error rejects the call with its text.
describe("invoke through the window's bridge", () => {
  afterEach(() => vi.unstubAllGlobals());

  function stubBridge(postMessage) {
    vi.stubGlobal("window", { webkit: { messageHandlers: { twinpane: { postMessage } } } });
  }

  it("numbers its calls and parses the answer's JSON text, numbers in full and keys in order", async () => {
    const { invoke } = await freshInvoke();
    const posted = [];
    stubBridge(async (message) => {
      posted.push(message);
      return '{"source_segments":[],"source_first_diff_line":18446744073709551615,"timed_out":false}';
    });
    const answer = await invoke("diff_line", { src: "a", toDiff: "b" });
    expect(posted).toEqual([{ call: 1, command: "diff_line", args: { src: "a", toDiff: "b" } }]);
    expect(Object.keys(answer)).toEqual(["source_segments", "source_first_diff_line", "timed_out"]);
    expect(answer.source_first_diff_line).toBe(2 ** 64);
    stubBridge(async () => "null");
    expect(await invoke("warn", { msg: "x" })).toBeNull();
  });

  it("sends long texts whole first, then as changes of the text posted before", async () => {
    const { invoke } = await freshInvoke();
    const posted = [];
    stubBridge(async (message) => {
      posted.push(message);
      return "null";
    });
    const long = "x".repeat(5000);
    await invoke("diff_line", { src: long, toDiff: "short" });
    await invoke("diff_line", { src: long + "!", toDiff: "short" });
    // Only the arguments the protocol declares as texts travel apart.
    await invoke("warn", { msg: long });
    const [first, second, warn] = posted;
    expect(first).toEqual({
      call: 1,
      command: "diff_line",
      args: { toDiff: "short" },
      texts: { src: { id: 1, text: long } },
    });
    expect(second.texts.src).toEqual({ id: 2, base: 1, head: 5000, tail: 0, middle: "!" });
    expect(warn).toEqual({ call: 3, command: "warn", args: { msg: long } });
  });

  it("refuses a command or an argument the protocol does not declare", async () => {
    const { invoke } = await freshInvoke();
    stubBridge(async () => "null");
    await expect(invoke("diff_lines", {})).rejects.toBe("command diff_lines is not in the protocol");
    await expect(invoke("diff_line", { source: "a" })).rejects.toBe("command diff_line takes no argument source");
  });

  it("sends the texts whole again when the bridge no longer holds the base", async () => {
    const { invoke } = await freshInvoke();
    const posted = [];
    stubBridge(async (message) => {
      posted.push(message);
      if (message.texts?.src?.base !== undefined) throw new Error(RESEND_TEXTS);
      return '{"ok":1}';
    });
    const long = "y".repeat(5000);
    await invoke("diff_line", { src: long });
    expect(await invoke("diff_line", { src: long + "?" })).toEqual({ ok: 1 });
    expect(posted.slice(-2).map((message) => [message.call, message.texts.src.text])).toEqual([
      [2, undefined],
      [3, long + "?"],
    ]);
  });

  it("sends an edited document as its change, and short documents as strings", async () => {
    const { invoke } = await freshInvoke();
    const posted = [];
    stubBridge(async (message) => {
      posted.push(message);
      return "null";
    });
    const base = Text.of(Array.from({ length: 3000 }, (_, i) => `line ${i}`));
    await invoke("diff_line", { src: base, toDiff: Text.of(["short"]) });
    const edited = base.replace(6, 6, Text.of(["!"]));
    await invoke("diff_line", { src: edited, toDiff: Text.of(["short"]) });
    const [first, second] = posted;
    expect(first.texts.src.text).toBe(base.toString());
    expect(first.args).toEqual({ toDiff: "short" });
    expect(second.texts.src.base).toBe(first.texts.src.id);
    expect(rebuild(base.toString(), second.texts.src)).toBe(edited.toString());
    expect(second.texts.src.middle.length).toBeLessThan(1000);
  });

  it("bases the first change of a text given at start on it, and resends whole if it is not held", async () => {
    const { invoke, offerStartText } = await freshInvoke();
    const posted = [];
    let held = true;
    stubBridge(async (message) => {
      posted.push(message);
      if (!held && message.texts?.toDiff?.base !== undefined) throw new Error(RESEND_TEXTS);
      return "null";
    });
    const loaded = Text.of(Array.from({ length: 3000 }, (_, i) => `line ${i}`));
    offerStartText("toDiff", loaded);
    const edited = loaded.replace(4, 4, Text.of([";"]));
    await invoke("diff_line", { src: "", toDiff: edited });
    const first = posted.at(-1).texts.toDiff;
    expect(first.base).toBe(START_TEXT_ID);
    expect(first.id).toBeGreaterThan(START_TEXT_ID);
    expect(rebuild(loaded.toString(), first)).toBe(edited.toString());

    held = false;
    offerStartText("toDiff", loaded);
    await invoke("diff_line", { src: "", toDiff: edited });
    expect(posted.slice(-2).map((message) => message.texts.toDiff.text)).toEqual([undefined, edited.toString()]);
  });

  it("rejects with the error's text", async () => {
    const { invoke } = await freshInvoke();
    stubBridge(async () => {
      throw new Error("superseded by a newer edit");
    });
    await expect(invoke("diff_line", { src: "", toDiff: "" })).rejects.toBe("superseded by a newer edit");
  });
});

// Anywhere else the same messages go to the page's test host over HTTP.
describe("invoke over HTTP", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("posts the bridge's messages with the token and the page's session, and unwraps the reply", async () => {
    const { invoke } = await freshInvoke();
    const requests = [];
    vi.stubGlobal("window", { location: { search: "?token=t0k" } });
    vi.stubGlobal("fetch", async (url, init) => {
      requests.push({ url, headers: init.headers, body: JSON.parse(init.body) });
      const body = requests.length === 1 ? { ok: true, value: { x: 1 } } : { ok: false, error: RESEND_TEXTS };
      if (requests.length === 3) return { ok: false, text: async () => "Missing or wrong token.\n" };
      return { ok: true, json: async () => body };
    });
    const long = "z".repeat(5000);
    expect(await invoke("diff_line", { src: long, toDiff: "" })).toEqual({ x: 1 });
    // The host no longer holds the base: the call goes again whole, and its refusal rejects.
    await expect(invoke("diff_line", { src: long + "!", toDiff: "" })).rejects.toBe("Missing or wrong token.");
    expect(requests.map((request) => request.url)).toEqual(["/command", "/command", "/command"]);
    expect(requests[0].headers["X-Twinpane-Token"]).toBe("t0k");
    const sessions = new Set(requests.map((request) => request.headers["X-Twinpane-Session"]));
    expect(sessions.size).toBe(1);
    expect([...sessions][0]).toMatch(/\S{8,}/);
    expect(requests.map((request) => request.body)).toEqual([
      { call: 1, command: "diff_line", args: { toDiff: "" }, texts: { src: { id: 1, text: long } } },
      {
        call: 2,
        command: "diff_line",
        args: { toDiff: "" },
        texts: { src: { id: 2, base: 1, head: 5000, tail: 0, middle: "!" } },
      },
      { call: 3, command: "diff_line", args: { toDiff: "" }, texts: { src: { id: 3, text: long + "!" } } },
    ]);
  });
});

// The names the page uses are the protocol file's.
describe("protocol", () => {
  it("declares the commands the page calls with the arguments it sends", async () => {
    const { COMMANDS } = await import("../../src/protocol.js");
    expect(Object.keys(COMMANDS)).toEqual([
      "get_startup_data",
      "get_start_screen",
      "get_start_lines",
      "diff_line",
      "unified_patch",
      "get_file_names",
      "get_settings",
      "set_settings",
      "get_color_scheme",
      "set_clipboard",
      "load_file",
      "save_file",
      "choose_file",
      "choose_save_path",
      "show_window",
      "compare_folders",
      "load_pair",
      "warn",
    ]);
    expect(COMMANDS.diff_line.types).toEqual({ src: "text", toDiff: "text", whitespace: "string", held: "json" });
    // The same text names as diff_line: a patch then sends only what changed since the last diff.
    expect(COMMANDS.unified_patch.types).toEqual({
      src: "text",
      toDiff: "text",
      sourceName: "string",
      otherName: "string",
    });
    expect(COMMANDS.save_file.types).toEqual({ side: "string", path: "string", text: "text" });
    expect(COMMANDS.get_start_lines.types).toEqual({ side: "string", from: "json", to: "json" });
    expect(COMMANDS.compare_folders.types).toEqual({ whitespace: "string" });
    expect(COMMANDS.load_pair.types).toEqual({ path: "string" });
    expect(protocol.errors.resendTexts).toBe(RESEND_TEXTS);
    expect(START_TEXT_ID).toBe(0);
  });
});
