// The folder view's list: the rows the core finds while it compares two
// folders, kept as a tree of folders in the list's order as they arrive in
// batches, and the walks the list and the navigation make over it. Pure: no
// stores, no page.
//
// A listing can hold a hundred thousand files, arriving a few thousand at a
// time. Each folder keeps its children sorted, and a batch's newcomers wait
// beside them until the next walk, which sorts only them and merges them in:
// a batch costs its own sorting and one pass over the folders it touched,
// never a sort of the whole list again.

export const STATUS = Object.freeze({
  modified: "modified",
  onlySource: "only_source",
  onlyOther: "only_other",
  identical: "identical",
});

// What the list calls each status, for the reader and for assistive tools.
export const STATUS_NAMES = Object.freeze({
  [STATUS.modified]: "Modified",
  [STATUS.onlySource]: "Only in source",
  [STATUS.onlyOther]: "Only in other",
  [STATUS.identical]: "Identical",
});

const isIdentical = (row) => row.status === STATUS.identical;

// Within a folder: its folders first, then its files, each by name ignoring
// case; names equal but for case by their code points, so the order is the
// same on every run.
export function compareEntries(a, b) {
  if (a.folder !== b.folder) return a.folder ? -1 : 1;
  if (a.key !== b.key) return a.key < b.key ? -1 : 1;
  if (a.name !== b.name) return a.name < b.name ? -1 : 1;
  return 0;
}

function folderNode(name, parent) {
  return {
    folder: true,
    name,
    key: name.toLowerCase(),
    path: parent && parent.path !== "" ? `${parent.path}/${name}` : name,
    parent,
    depth: parent ? parent.depth + 1 : -1,
    // Children in order, and the ones that came since the last walk.
    children: [],
    pending: [],
    // A folder and a file may share a name (a folder on one side, a file on
    // the other), so the two kinds are looked up apart.
    folders: new Map(),
    files: new Map(),
    // Files below, at any depth.
    differing: 0,
    identical: 0,
  };
}

function fileNode(name, parent, row, run) {
  return { folder: false, name, key: name.toLowerCase(), path: row.path, parent, depth: parent.depth + 1, row, run };
}

// Adds `by` to the counts of every folder above `node`.
function count(node, row, by) {
  for (let folder = node.parent; folder; folder = folder.parent) {
    if (isIdentical(row)) folder.identical += by;
    else folder.differing += by;
  }
}

function mergeSorted(a, b) {
  const merged = new Array(a.length + b.length);
  let i = 0;
  let j = 0;
  let k = 0;
  while (i < a.length && j < b.length) merged[k++] = compareEntries(a[i], b[j]) <= 0 ? a[i++] : b[j++];
  while (i < a.length) merged[k++] = a[i++];
  while (j < b.length) merged[k++] = b[j++];
  return merged;
}

// Puts a folder's newcomers in their places.
function settle(folder) {
  if (folder.pending.length === 0) return;
  folder.pending.sort(compareEntries);
  folder.children = mergeSorted(folder.children, folder.pending);
  folder.pending = [];
}

export class FileTree {
  constructor() {
    this.root = folderNode("", null);
    // Every file by its path.
    this.files = new Map();
  }

  // Files that differ, and byte-identical files.
  get differing() {
    return this.root.differing;
  }

  get identical() {
    return this.root.identical;
  }

  // Takes a batch of rows found by run `run`; a row for a path already
  // listed replaces what was known of it.
  add(rows, run) {
    for (const row of rows) {
      const known = this.files.get(row.path);
      if (known) {
        count(known, known.row, -1);
        known.row = row;
        known.run = run;
        count(known, row, 1);
        continue;
      }
      const parts = row.path.split("/");
      let folder = this.root;
      for (const name of parts.slice(0, -1)) {
        let next = folder.folders.get(name);
        if (!next) {
          next = folderNode(name, folder);
          folder.folders.set(name, next);
          folder.pending.push(next);
        }
        folder = next;
      }
      const file = fileNode(parts.at(-1), folder, row, run);
      folder.files.set(file.name, file);
      folder.pending.push(file);
      this.files.set(row.path, file);
      count(file, row, 1);
    }
  }

  // Once run `run` is done, forgets the files only earlier runs found (gone
  // from disk since), and the folders left empty.
  dropOlder(run) {
    const emptied = new Set();
    for (const [path, file] of this.files) {
      if (file.run >= run) continue;
      this.files.delete(path);
      count(file, file.row, -1);
      file.parent.files.delete(file.name);
      emptied.add(file.parent);
    }
    const gone = (node) =>
      node.folder ? node.parent.folders.get(node.name) !== node : this.files.get(node.path) !== node;
    while (emptied.size > 0) {
      const [folder] = emptied;
      emptied.delete(folder);
      folder.children = folder.children.filter((node) => !gone(node));
      folder.pending = folder.pending.filter((node) => !gone(node));
      if (folder !== this.root && folder.folders.size === 0 && folder.files.size === 0) {
        folder.parent.folders.delete(folder.name);
        emptied.add(folder.parent);
      }
    }
  }

  // The rows the list shows, in order: folders and files, identical files
  // only when `showIdentical`, and nothing inside the folders whose paths
  // are in `folded`. A folder with nothing to show is left out.
  visible({ showIdentical = false, folded = new Set() } = {}) {
    const shown = [];
    const walk = (folder) => {
      settle(folder);
      for (const node of folder.children) {
        if (node.folder) {
          if (node.differing === 0 && !(showIdentical && node.identical > 0)) continue;
          shown.push(node);
          if (!folded.has(node.path)) walk(node);
        } else if (showIdentical || !isIdentical(node.row)) {
          shown.push(node);
        }
      }
    };
    walk(this.root);
    return shown;
  }

  // Where the file at `path` stands among the differing files in the list's
  // order (from 0), or -1 when it is not one of them. Counts the differing
  // files before it folder by folder, rather than walking the whole list.
  differingIndex(path) {
    const file = this.files.get(path);
    if (!file || isIdentical(file.row)) return -1;
    let index = 0;
    for (let node = file; node.parent; node = node.parent) {
      settle(node.parent);
      for (const sibling of node.parent.children) {
        if (sibling === node) break;
        if (sibling.folder) index += sibling.differing;
        else if (!isIdentical(sibling.row)) index++;
      }
    }
    return index;
  }

  // Every file that differs, in the list's order, folded or not.
  differingFiles() {
    const found = [];
    const walk = (folder) => {
      settle(folder);
      for (const node of folder.children) {
        if (node.folder) {
          if (node.differing > 0) walk(node);
        } else if (!isIdentical(node.row)) {
          found.push(node);
        }
      }
    };
    walk(this.root);
    return found;
  }
}

// Whether the core found lines to show in a row's pair: a text file that
// could be read, with lines added or removed.
export function hasLineChanges(row) {
  return !row.binary && !row.error && (row.added ?? 0) + (row.removed ?? 0) > 0;
}

// The file `direction` (1 or -1) places after or before the file at `path`
// in `files` that `wanted` takes, going round past either end; from a path
// not in the list, the first or the last such file. Null when none is.
export function adjacentFile(files, path, direction, wanted = () => true) {
  const total = files.length;
  const at = files.findIndex((file) => file.path === path);
  let index = at !== -1 ? at : direction > 0 ? -1 : total;
  for (let step = 0; step < total; step++) {
    index = (((index + direction) % total) + total) % total;
    if (wanted(files[index])) return files[index];
  }
  return null;
}

// A row's lines added and removed as the list shows them, "+12 −3"; empty
// when the core gave no counts (a binary or unreadable file).
export function lineCounts(row) {
  if (row.added == null || row.removed == null) return "";
  return `+${row.added} \u2212${row.removed}`;
}

// The folder view's status: which of the differing files is open (`index`
// in `count`, -1 when none of them is) and, with a file open, its `changes`
// (the file view's own status text).
export function folderStatus(index, count, changes) {
  const file = `File ${index === -1 ? "\u2013" : index + 1} of ${count}`;
  return changes ? `${file} \u00b7 ${changes}` : file;
}
