import { get } from "svelte/store";
import { describe, expect, it, vi } from "vitest";

globalThis.window = new EventTarget();

// The core as compare_folders meets it: each call answers the next run's number.
const calls = [];
vi.mock("../../src/invoke.js", () => ({
  invoke: async (command, args) => {
    calls.push({ command, args });
    return { run: calls.length, source: "/a", other: "/b" };
  },
}));

const protocol = (await import("../../src/protocol.js")).default;
const { EVENTS } = await import("../../src/events.js");
const { whitespace } = await import("../../src/viewSettings.js");
const { fileTree, followFolders, listing } = await import("../../src/folderRuns.js");

function send(name, data) {
  const { domEvent, fields } = protocol.event;
  window.dispatchEvent(new CustomEvent(domEvent, { detail: { [fields.name]: name, [fields.data]: data } }));
}
const row = (path, added) => ({
  path,
  status: "modified",
  binary: false,
  added,
  removed: 0,
  language: null,
  error: null,
});
const listed = () =>
  fileTree.visible().map((node) => (node.folder ? `${node.path}/` : `${node.path} +${node.row.added}`));
const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the folder listing", () => {
  it("runs again on a new whitespace choice, ignores older runs' events, and drops what the newer did not find", async () => {
    followFolders();
    await settled();
    send(EVENTS.folder_rows, { run: 1, rows: [row("a/x", 5), row("gone", 1)] });
    send(EVENTS.folder_progress, { run: 1, files: 2, done: false });
    expect(listed()).toEqual(["a/", "a/x +5", "gone +1"]);
    expect(get(listing)).toEqual({ files: 2, done: false });

    whitespace.set("all");
    await settled();
    expect(calls).toEqual([
      { command: "compare_folders", args: {} },
      { command: "compare_folders", args: { whitespace: "all" } },
    ]);
    expect(get(listing)).toEqual({ files: 0, done: false });
    // The first run's late news changes nothing.
    send(EVENTS.folder_rows, { run: 1, rows: [row("late", 9)] });
    send(EVENTS.folder_progress, { run: 1, files: 3, done: true });
    expect(get(listing)).toEqual({ files: 0, done: false });

    send(EVENTS.folder_rows, { run: 2, rows: [row("a/x", 2)] });
    expect(listed()).toEqual(["a/", "a/x +2", "gone +1"]);
    send(EVENTS.folder_progress, { run: 2, files: 1, done: true });
    expect(listed()).toEqual(["a/", "a/x +2"]);
    expect(get(listing)).toEqual({ files: 1, done: true });

    // A run whose events come before its answer is taken all the same.
    send(EVENTS.folder_rows, { run: 3, rows: [row("b", 4)] });
    expect(get(listing)).toEqual({ files: 0, done: false });
    expect(listed()).toEqual(["a/", "a/x +2", "b +4"]);
  });
});
