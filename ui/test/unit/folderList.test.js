import { describe, expect, it } from "vitest";
import { FileTree, adjacentFile, folderStatus, hasLineChanges, lineCounts } from "../../src/folderList.js";

// A row as the core sends it; `status` in short: m, s (only in source), o (only in other), i (identical).
const STATUSES = { m: "modified", s: "only_source", o: "only_other", i: "identical" };
function row(path, status = "m", more = {}) {
  return {
    path,
    status: STATUSES[status],
    binary: false,
    added: 1,
    removed: 1,
    language: null,
    error: null,
    ...more,
  };
}

// The list as indented lines: a folder ends in "/".
const shape = (nodes) => nodes.map((node) => `${"  ".repeat(node.depth)}${node.name}${node.folder ? "/" : ""}`);

describe("the file list's tree", () => {
  it("orders folders before files, by name ignoring case, whatever order the batches come in", () => {
    const paths = ["src/b.c", "README", "src/lib/z.h", "Src/a.c", "a.txt", "src/A.c", "src/lib/y.h", "docs/x.md"];
    const expected = [
      "docs/",
      "  x.md",
      "Src/",
      "  a.c",
      "src/",
      "  lib/",
      "    y.h",
      "    z.h",
      "  A.c",
      "  b.c",
      "a.txt",
      "README",
    ];
    for (const batches of [[paths], [paths.slice(0, 3), paths.slice(3)], paths.map((path) => [path]).reverse()]) {
      const tree = new FileTree();
      for (const batch of batches) {
        tree.add(
          batch.map((path) => row(path)),
          1,
        );
        tree.visible();
      }
      expect(shape(tree.visible())).toEqual(expected);
    }
  });

  it("keeps a folder and a file of the same name apart", () => {
    const tree = new FileTree();
    tree.add([row("a", "s"), row("a/b", "o")], 1);
    expect(shape(tree.visible())).toEqual(["a/", "  b", "a"]);
  });

  it("hides identical files and the folders holding only them, unless they are asked for", () => {
    const tree = new FileTree();
    tree.add([row("same/x", "i"), row("mixed/y", "i"), row("mixed/z", "o"), row("top", "i"), row("new", "s")], 1);
    expect(shape(tree.visible())).toEqual(["mixed/", "  z", "new"]);
    expect(shape(tree.visible({ showIdentical: true }))).toEqual([
      "mixed/",
      "  y",
      "  z",
      "same/",
      "  x",
      "new",
      "top",
    ]);
    expect([tree.differing, tree.identical]).toEqual([2, 3]);
  });

  it("shows a folded folder's row but nothing inside it, and walks every differing file regardless", () => {
    const tree = new FileTree();
    tree.add([row("a/b/c"), row("a/d"), row("e")], 1);
    expect(shape(tree.visible({ folded: new Set(["a/b"]) }))).toEqual(["a/", "  b/", "  d", "e"]);
    expect(shape(tree.visible({ folded: new Set(["a"]) }))).toEqual(["a/", "e"]);
    expect(tree.differingFiles().map((file) => file.path)).toEqual(["a/b/c", "a/d", "e"]);
  });

  it("places each file among the differing ones as the full walk does", () => {
    const tree = new FileTree();
    tree.add([row("z/y", "i"), row("z/x"), row("a/b/c"), row("a/b/i", "i"), row("a/d"), row("e"), row("f", "i")], 1);
    tree.add([row("a/a"), row("0")], 1);
    const walked = tree.differingFiles().map((file) => file.path);
    expect(walked).toEqual(["a/b/c", "a/a", "a/d", "z/x", "0", "e"]);
    for (const path of tree.files.keys()) expect(tree.differingIndex(path), path).toBe(walked.indexOf(path));
    expect(tree.differingIndex("not/listed")).toBe(-1);
  });

  it("takes a later run's row for a path in place, with the counts moved", () => {
    const tree = new FileTree();
    tree.add([row("a/x", "m"), row("a/y", "i")], 1);
    tree.add([row("a/x", "m", { added: 0, removed: 0 }), row("a/y", "m")], 2);
    expect(shape(tree.visible())).toEqual(["a/", "  x", "  y"]);
    expect(tree.files.get("a/x").row.added).toBe(0);
    expect([tree.differing, tree.identical, tree.root.folders.get("a").differing]).toEqual([2, 0, 2]);
  });

  it("forgets, once a run is done, the files only earlier runs found and the folders left empty", () => {
    const tree = new FileTree();
    tree.add([row("gone/deep/x"), row("kept/y"), row("kept/z"), row("w")], 1);
    tree.visible();
    tree.add([row("kept/y"), row("w")], 2);
    tree.dropOlder(2);
    expect(shape(tree.visible())).toEqual(["kept/", "  y", "w"]);
    expect([...tree.files.keys()].sort()).toEqual(["kept/y", "w"]);
    expect(tree.differing).toBe(2);
    // A path that comes back is listed again.
    tree.add([row("gone/deep/x")], 3);
    expect(shape(tree.visible())).toEqual(["gone/", "  deep/", "    x", "kept/", "  y", "w"]);
  });

  it("merges many batches, each out of order, into one order", () => {
    const tree = new FileTree();
    const rows = [];
    for (let i = 0; i < 20_000; i++) rows.push(row(`d${i % 100}/f${String(19_999 - i).padStart(5, "0")}`));
    for (let at = 0; at < rows.length; at += 1000) {
      tree.add(rows.slice(at, at + 1000), 1);
      tree.visible();
    }
    const shown = tree.visible();
    expect(shown.length).toBe(20_100);
    expect(shape(shown.slice(0, 3))).toEqual(["d0/", "  f00099", "  f00199"]);
    const names = shown.slice(1, 201).map((node) => node.name);
    expect(names).toEqual([...names].sort());
  });
});

describe("going from file to file", () => {
  const files = ["a", "b", "c", "d"].map((path) => ({
    path,
    row: row(path, "m", path === "c" ? { added: 0, removed: 0 } : {}),
  }));
  const withChanges = (file) => hasLineChanges(file.row);

  it.each([
    ["b", 1, undefined, "c"],
    ["d", 1, undefined, "a"],
    ["a", -1, undefined, "d"],
    ["b", -1, undefined, "a"],
    [null, 1, undefined, "a"],
    [null, -1, undefined, "d"],
    ["not listed", 1, undefined, "a"],
    // Going through changes passes over files without any.
    ["b", 1, withChanges, "d"],
    ["d", -1, withChanges, "b"],
  ])("from %s, a step of %s reaches %s", (from, direction, wanted, reached) => {
    expect(adjacentFile(files, from, direction, wanted)?.path).toBe(reached);
  });

  it("comes back to the one file with changes, and finds none in an empty list", () => {
    const one = [files[0], { path: "x", row: row("x", "m", { binary: true }) }];
    expect(adjacentFile(one, "a", 1, withChanges).path).toBe("a");
    expect(adjacentFile([], null, 1)).toBeNull();
    expect(adjacentFile([one[1]], null, 1, withChanges)).toBeNull();
  });

  it.each([
    [row("x", "m", { added: 12, removed: 3 }), true],
    [row("x", "m", { added: 0, removed: 0 }), false],
    [row("x", "s", { added: 0, removed: 4 }), true],
    [row("x", "m", { binary: true, added: null, removed: null }), false],
    [row("x", "m", { error: "Permission denied (os error 13)", added: null, removed: null }), false],
  ])("row %o has line changes: %s", (given, expected) => {
    expect(hasLineChanges(given)).toBe(expected);
  });
});

describe("the folder view's texts", () => {
  it.each([
    [row("x", "m", { added: 12, removed: 3 }), "+12 \u22123"],
    [row("x", "o", { added: 7, removed: 0 }), "+7 \u22120"],
    [row("x", "m", { binary: true, added: null, removed: null }), ""],
  ])("a row's counts read %j", (given, text) => {
    expect(lineCounts(given)).toBe(text);
  });

  it.each([
    [0, 4, "Change 2 of 5", "File 1 of 4 \u00b7 Change 2 of 5"],
    [3, 4, "No differences", "File 4 of 4 \u00b7 No differences"],
    [-1, 7, "", "File \u2013 of 7"],
    [-1, 0, "", "File \u2013 of 0"],
  ])("file %s of %s with %j reads %j", (index, count, changes, text) => {
    expect(folderStatus(index, count, changes)).toBe(text);
  });
});
