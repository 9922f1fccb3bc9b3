// The folder view: two folders given to the host, the file list filled from
// the core's events, pairs opened from it, and stepping from file to file.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { editor, launchBrowser, openPage, startHost } from "./harness.js";

let browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

// Two small trees: a file changed, one changed only in white space at line
// ends, one only in each, a binary pair, an identical file, and a folder.
const TREES = {
  source: {
    "a.txt": "one\ntwo\nthree\n",
    "same.txt": "same\n",
    "spaces.txt": "alpha  \nbeta\n",
    "gone.txt": "old\n",
    "bin.dat": Buffer.from([0xff, 0x00, 0x01]),
    "sub/b.py": "x = 1\ny = 2\n",
  },
  other: {
    "a.txt": "one\nTWO\nthree\nfour\n",
    "same.txt": "same\n",
    "spaces.txt": "alpha\nbeta\n",
    "new.txt": "new\n",
    "bin.dat": Buffer.from([0xff, 0x00, 0x02]),
    "sub/b.py": "x = 1\ny = 3\n",
  },
};

function makeTree(root, files) {
  for (const [name, content] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
    fs.writeFileSync(path.join(root, name), content);
  }
}

const list = (page) => page.getByRole("tree", { name: "Files" });
const row = (page, name) => list(page).locator(".file-row", { hasText: name });
const status = (page) => page.locator(".change-status").textContent();
const header = (page, side) => page.locator(".pane-header").nth(side === "source" ? 0 : 1);
const editorText = (page, side) =>
  editor(page, side)
    .locator(".cm-line")
    .evaluateAll((lines) => lines.map((line) => line.textContent).join("\n"));

// Each shown row as one line: its indent, then its text's parts.
async function rowLines(page) {
  return list(page)
    .locator(".file-row")
    .evaluateAll((rows) =>
      rows
        .sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top))
        .map((row) => {
          const mark = row.querySelector(".file-status")?.getAttribute("aria-label");
          const parts = row.querySelectorAll(
            ".file-folder, .file-name, .file-counts, .file-binary, .file-language, .file-error",
          );
          const text = [...parts].map((part) => part.textContent.replace(/\s+/g, " ").trim());
          return `${"  ".repeat(Number(row.getAttribute("aria-level")) - 1)}${[mark, ...text].filter(Boolean).join(" | ")}`;
        }),
    );
}

describe("two folders", () => {
  let dir;
  let host;
  let page;
  let errors;

  beforeAll(() => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), "twinpane-folders-"));
    makeTree(path.join(dir, "left"), TREES.source);
    makeTree(path.join(dir, "right"), TREES.other);
  });
  afterAll(() => {
    fs.rmSync(dir, { recursive: true, force: true });
  });
  beforeEach(async () => {
    host = await startHost(path.join(dir, "left"), path.join(dir, "right"));
    ({ page, errors } = await openPage(browser, host.url));
    await expect.poll(() => page.locator(".file-progress").textContent()).toMatch(/ files compared$/);
  });
  afterEach(async () => {
    expect(errors).toEqual([]);
    await page.close();
    host?.stop();
  });

  it("lists the files that differ as a tree, identical ones on request, and recounts under another whitespace choice", async () => {
    expect(await rowLines(page)).toEqual([
      "sub/",
      "  Modified | b.py | +1 \u22121 | Python",
      "Modified | a.txt | +2 \u22121 | Text",
      "Modified | bin.dat | Binary",
      "Only in source | gone.txt | +0 \u22121 | Text",
      "Only in other | new.txt | +1 \u22120 | Text",
      "Modified | spaces.txt | +1 \u22121 | Text",
    ]);
    expect(await status(page)).toBe("File \u2013 of 6");
    expect(await page.locator(".identical-count").textContent()).toBe("(1)");
    await page.getByRole("checkbox", { name: "Show identical files" }).check();
    await expect.poll(() => row(page, "same.txt").count()).toBe(1);
    expect(await row(page, "same.txt").locator(".file-status").getAttribute("aria-label")).toBe("Identical");

    await page.getByRole("combobox", { name: "Whitespace" }).selectOption("eol");
    await expect.poll(() => row(page, "spaces.txt").locator(".file-counts").textContent()).toMatch(/\+0\s+\u22120/);
    expect(await row(page, "a.txt").locator(".file-counts").textContent()).toMatch(/\+2\s+\u22121/);

    // Folded, a folder keeps its row and hides its files.
    await row(page, "sub/").click();
    await expect.poll(() => row(page, "b.py").count()).toBe(0);
    expect(await row(page, "sub/").getAttribute("aria-expanded")).toBe("false");
    // A folded folder counts the files that differ inside it.
    expect((await row(page, "sub/").textContent()).trim()).toMatch(/sub\/\s*1$/);

    // Its right edge dragged, the list is wider; the toolbar's toggle hides it and shows it again.
    const aside = page.getByRole("complementary", { name: "File list" });
    const before = (await aside.boundingBox()).width;
    const edge = await aside.getByRole("separator").boundingBox();
    await page.mouse.move(edge.x + edge.width / 2, edge.y + 100);
    await page.mouse.down();
    await page.mouse.move(edge.x + edge.width / 2 + 80, edge.y + 100, { steps: 4 });
    await page.mouse.up();
    expect((await aside.boundingBox()).width).toBeCloseTo(before + 80, -1);
    const toggle = page.getByRole("button", { name: "File list" });
    await toggle.click();
    await expect.poll(() => aside.count()).toBe(0);
    expect(await toggle.getAttribute("aria-pressed")).toBe("false");
    await toggle.click();
    await expect.poll(() => row(page, "a.txt").count()).toBe(1);
  });

  it("opens a pair from a click or the keys, and keeps each pair's edits", async () => {
    // The window's default width.
    await page.setViewportSize({ width: 853, height: 533 });
    await row(page, "a.txt").click();
    await expect.poll(() => editorText(page, "other")).toBe("one\nTWO\nthree\nfour\n");
    expect(await editorText(page, "source")).toBe("one\ntwo\nthree\n");
    expect(await header(page, "source").locator(".pane-name").textContent()).toBe("a.txt");
    await expect.poll(() => status(page)).toBe("File 2 of 6 \u00b7 Change 1 of 2");
    const toolbar = await page.locator(".diff-toolbar").evaluate((bar) => [bar.scrollWidth, bar.clientWidth]);
    expect(toolbar[0], "the toolbar's width beside the file list's toggle").toBeLessThanOrEqual(toolbar[1]);

    await editor(page, "other").locator(".cm-line", { hasText: "four" }).click();
    await page.keyboard.press("End");
    await page.keyboard.type(" five");
    await expect.poll(() => row(page, "a.txt").locator(".file-edited").count()).toBe(1);

    // Up from a.txt reaches b.py; Enter opens it.
    await list(page).focus();
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("Enter");
    await expect.poll(() => editorText(page, "source")).toBe("x = 1\ny = 2\n");
    await expect.poll(() => status(page)).toBe("File 1 of 6 \u00b7 Change 1 of 1");
    expect(await header(page, "other").locator(".pane-language").textContent()).toBe("Python");
    expect(await header(page, "other").locator(".pane-modified").count()).toBe(0);

    // A file only in one folder faces an empty, unnamed side.
    await row(page, "new.txt").click();
    await expect.poll(() => editorText(page, "other")).toBe("new\n");
    expect(await editorText(page, "source")).toBe("");
    expect(await header(page, "source").locator(".pane-name").textContent()).toBe("(empty)");

    await row(page, "a.txt").click();
    await expect.poll(() => editorText(page, "other")).toBe("one\nTWO\nthree\nfour five\n");
    expect(await header(page, "other").locator(".pane-modified").count()).toBe(1);
  });

  it("steps from file to file with Ctrl+Page Down and Up, and from change to change across files", async () => {
    await page.keyboard.press("Control+PageDown");
    await expect.poll(() => status(page)).toBe("File 1 of 6 \u00b7 Change 1 of 1");
    await page.keyboard.press("Control+PageDown");
    await expect.poll(() => status(page)).toBe("File 2 of 6 \u00b7 Change 1 of 2");
    // The binary pair cannot be shown as text: its headers say why.
    await page.keyboard.press("Control+PageDown");
    await expect.poll(() => status(page)).toMatch(/^File 3 of 6 /);
    await expect.poll(() => header(page, "source").locator(".pane-error").textContent()).toMatch(/UTF-8/);
    await page.keyboard.press("Control+PageUp");
    await page.keyboard.press("Control+PageUp");
    await expect.poll(() => status(page)).toBe("File 1 of 6 \u00b7 Change 1 of 1");
    // Round past the start to the last file.
    await page.keyboard.press("Control+PageUp");
    await expect.poll(() => status(page)).toBe("File 6 of 6 \u00b7 Change 1 of 1");

    // Next change past a file's last goes to the next file with changes,
    // round past the end; the binary file has none to show.
    await page.keyboard.press("F7");
    await expect.poll(() => status(page)).toBe("File 1 of 6 \u00b7 Change 1 of 1");
    await page.keyboard.press("F7");
    await expect.poll(() => status(page)).toBe("File 2 of 6 \u00b7 Change 1 of 2");
    await page.keyboard.press("F7");
    await expect.poll(() => status(page)).toBe("File 2 of 6 \u00b7 Change 2 of 2");
    await page.keyboard.press("F7");
    await expect.poll(() => status(page)).toBe("File 4 of 6 \u00b7 Change 1 of 1");
    await page.keyboard.press("Shift+F7");
    await expect.poll(() => status(page)).toBe("File 2 of 6 \u00b7 Change 2 of 2");
    expect(await row(page, "a.txt").getAttribute("aria-selected")).toBe("true");
  });
});
