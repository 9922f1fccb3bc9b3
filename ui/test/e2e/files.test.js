// Replacing, reloading and saving a pane's file, and the desktop's colour
// scheme as the program tells of it. The window sends these as events
// (protocol.json); here the test sends them, as the test host has no window.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { countLines, editor, fixture, launchBrowser, openPage, startHost } from "./harness.js";
import protocol from "../../../src/shell/protocol.json";
import { DARK_THEME, LIGHT_THEME } from "../../src/themeColors.js";

let browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

function sendEvent(page, name, data) {
  return page.evaluate(
    ([type, fields, name, data]) =>
      window.dispatchEvent(new CustomEvent(type, { detail: { [fields.name]: name, [fields.data]: data } })),
    [protocol.event.domEvent, protocol.event.fields, name, data],
  );
}

const editorText = (page, side) =>
  editor(page, side)
    .locator(".cm-line")
    .evaluateAll((lines) => lines.map((line) => line.textContent).join("\n"));
const header = (page, side) => page.locator(".pane-header").nth(side === "source" ? 0 : 1);
const emphasis = (page) => editor(page, "other").locator(".added-emphasis").allTextContents();
const addedLines = (page) => editor(page, "other").locator(".cm-line.added-line").allTextContents();

describe("a pane's file", () => {
  let host;
  let dir;
  let page;
  let consoleLines;
  let errors;

  beforeAll(async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), "twinpane-files-"));
    fs.copyFileSync(fixture("small-source.txt"), path.join(dir, "left.txt"));
    fs.copyFileSync(fixture("small-other.txt"), path.join(dir, "right.txt"));
    fs.writeFileSync(path.join(dir, "crlf.py"), "import os\r\nalpha = 1\r\n");
    fs.writeFileSync(path.join(dir, "latin1.txt"), Buffer.from([0x63, 0x61, 0x66, 0xe9, 0x0a]));
    fs.mkdirSync(path.join(dir, "folder"));
    fs.writeFileSync(path.join(dir, "longer.txt"), "alpha\nbeta gamma\ndelta\nomega\n");
  });
  afterAll(() => {
    fs.rmSync(dir, { recursive: true, force: true });
  });
  // A host of each test's own: the core keeps which files the panes show.
  beforeEach(async () => {
    host = await startHost(path.join(dir, "left.txt"), path.join(dir, "right.txt"));
    ({ page, consoleLines, errors } = await openPage(browser, host.url));
    await expect.poll(() => countLines(consoleLines, /^otherpos /)).toBe(1);
  });
  afterEach(async () => {
    expect(errors).toEqual([]);
    await page.close();
    host?.stop();
  });

  it("shows each unreadable file's error in the header and keeps the editor's text", async () => {
    const before = await editorText(page, "other");
    for (const [name, error] of [
      ["missing.txt", "No such file or directory (os error 2)"],
      ["folder", "Is a directory (os error 21)"],
      ["latin1.txt", "stream did not contain valid UTF-8"],
    ]) {
      await sendEvent(page, "file_chosen", { side: "other", path: path.join(dir, name) });
      await expect.poll(() => header(page, "other").locator(".pane-error").textContent()).toBe(error);
      expect(await editorText(page, "other")).toBe(before);
      expect(await header(page, "other").locator(".pane-name").textContent()).toBe("right.txt");
    }
    expect(await header(page, "source").locator(".pane-error").count()).toBe(0);
  });

  it("takes a chosen file with its name and language, and both sides are diffed again", async () => {
    // A language the reader picked holds only for the file that was there.
    await header(page, "other").locator(".pane-language").click();
    await page.keyboard.type("rust");
    await page.getByRole("listbox", { name: "Languages" }).getByRole("option", { name: "Rust" }).click();
    await expect.poll(() => header(page, "other").locator(".pane-language").textContent()).toBe("Rust");

    await sendEvent(page, "file_chosen", { side: "other", path: path.join(dir, "crlf.py") });
    await expect.poll(() => editorText(page, "other")).toBe("import os\nalpha = 1\n");
    expect(await header(page, "other").locator(".pane-name").textContent()).toBe("crlf.py");
    await expect.poll(() => header(page, "other").locator(".pane-language").textContent()).toBe("Python");
    await expect
      .poll(() =>
        editor(page, "other")
          .locator(".cm-content")
          .evaluate((node) => node.dataset.language ?? null),
      )
      .toBe("python");
    expect(await header(page, "other").locator(".pane-modified").count()).toBe(0);
    await expect.poll(() => addedLines(page)).toEqual(["import os", "alpha = 1"]);

    await sendEvent(page, "file_chosen", { side: "other", path: path.join(dir, "longer.txt") });
    await expect.poll(() => addedLines(page)).toEqual(["omega"]);
    expect(await emphasis(page)).toEqual([]);
    expect(await header(page, "other").locator(".pane-language").textContent()).toBe("Text");
    // An edit after the load is diffed against the loaded text.
    await editor(page, "other").locator(".cm-line", { hasText: "omega" }).click();
    await page.keyboard.press("End");
    await page.keyboard.type(" psi");
    await expect.poll(() => addedLines(page)).toEqual(["omega psi"]);
    expect(await header(page, "other").locator(".pane-modified").count()).toBe(1);
  });

  it("copies a patch named for the file loaded, with that file's line ends", async () => {
    await browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: host.origin });
    await sendEvent(page, "file_chosen", { side: "other", path: path.join(dir, "crlf.py") });
    await expect.poll(() => header(page, "other").locator(".pane-name").textContent()).toBe("crlf.py");
    await page.getByRole("button", { name: "Copy as patch" }).click();
    await expect.poll(() => page.locator(".copy-note").textContent()).toBe("Patch copied");
    const patch = await page.evaluate(() => navigator.clipboard.readText());
    // The editor holds "\n"; the patch gives the lines as the file has them, so it applies to it.
    expect(patch).toContain("--- a/left.txt\n+++ b/crlf.py\n");
    expect(patch).toContain("+import os\r\n+alpha = 1\r\n");
    expect(patch).toContain("-beta gamma\n");
  });

  it("asks before an edited pane's text is replaced, and keeps it when told no", async () => {
    await editor(page, "source").locator(".cm-line").first().click();
    await page.keyboard.press("Home");
    await page.keyboard.type("edited ");
    const answers = [];
    page.on("dialog", (dialog) => {
      answers.push(dialog.message());
      return answers.length === 1 ? dialog.dismiss() : dialog.accept();
    });
    await sendEvent(page, "file_chosen", { side: "source", path: path.join(dir, "crlf.py") });
    await expect.poll(() => answers.length).toBe(1);
    expect(await editorText(page, "source")).toMatch(/^edited alpha/);
    await sendEvent(page, "file_chosen", { side: "source", path: path.join(dir, "crlf.py") });
    await expect.poll(() => editorText(page, "source")).toBe("import os\nalpha = 1\n");
    expect(answers.length).toBe(2);
  });

  it("loads a file dropped on an editor into that pane", async () => {
    const box = await editor(page, "other").boundingBox();
    await sendEvent(page, "file_dropped", { path: path.join(dir, "crlf.py"), x: box.x + 20, y: box.y + 10 });
    await expect.poll(() => editorText(page, "other")).toBe("import os\nalpha = 1\n");
    expect(await editorText(page, "source")).toBe("alpha\nbeta gamma\ndelta\n");
  });

  it("says a file changed on disk and reloads it on request", async () => {
    const file = path.join(dir, "changing.txt");
    fs.writeFileSync(file, "first\n");
    await sendEvent(page, "file_chosen", { side: "source", path: file });
    await expect.poll(() => editorText(page, "source")).toBe("first\n");
    fs.writeFileSync(file, "second\n");
    // A change of a file the other pane shows, or one no pane shows, says nothing here.
    await sendEvent(page, "file_changed_on_disk", { side: "source", path: path.join(dir, "elsewhere.txt") });
    await sendEvent(page, "file_changed_on_disk", { side: "source", path: file });
    const changed = header(page, "source").locator(".pane-changed-on-disk");
    await expect.poll(() => changed.textContent()).toBe("Changed on disk");
    expect(await header(page, "other").locator(".pane-changed-on-disk").count()).toBe(0);
    // Nothing reloads by itself.
    expect(await editorText(page, "source")).toBe("first\n");
    await header(page, "source").getByRole("button", { name: "Reload" }).click();
    await expect.poll(() => editorText(page, "source")).toBe("second\n");
    expect(await changed.count()).toBe(0);
  });

  it("saves a pane's text with its file's line ends, never over a compared file", async () => {
    await sendEvent(page, "file_chosen", { side: "source", path: path.join(dir, "crlf.py") });
    await expect.poll(() => editorText(page, "source")).toBe("import os\nalpha = 1\n");
    await editor(page, "source").locator(".cm-line").first().click();
    await page.keyboard.press("End");
    await page.keyboard.type(", re");
    const target = path.join(dir, "saved.py");
    await sendEvent(page, "save_path_chosen", { side: "source", path: target });
    await expect
      .poll(() => fs.existsSync(target) && fs.readFileSync(target, "utf8"))
      .toBe("import os, re\r\nalpha = 1\r\n");
    for (const compared of ["crlf.py", "right.txt"]) {
      await sendEvent(page, "save_path_chosen", { side: "source", path: path.join(dir, compared) });
      await expect
        .poll(() => header(page, "source").locator(".pane-error").textContent())
        .toBe("twinpane never overwrites the files it compares; choose another name");
    }
    expect(fs.readFileSync(path.join(dir, "crlf.py"), "utf8")).toBe("import os\r\nalpha = 1\r\n");
    expect(fs.readFileSync(path.join(dir, "right.txt"), "utf8")).toBe("alpha\nbeta GAMMA\ndelta\nepsilon\n");
  });
});

describe("the desktop's colour scheme", () => {
  let host;
  beforeAll(async () => {
    host = await startHost(fixture("small-source.txt"), fixture("small-other.txt"));
  });
  afterAll(() => host?.stop());

  it("switches the page's theme as the program tells of a change", async () => {
    const { page, consoleLines } = await openPage(browser, host.url);
    await expect.poll(() => countLines(consoleLines, /^otherpos /)).toBe(1);
    const theme = () => page.evaluate(() => document.documentElement.dataset.theme);
    await expect.poll(theme).toBe(LIGHT_THEME);
    await sendEvent(page, "color_scheme_changed", "dark");
    await expect.poll(theme).toBe(DARK_THEME);
    await sendEvent(page, "color_scheme_changed", "light");
    await expect.poll(theme).toBe(LIGHT_THEME);
    await page.close();
  });
});
