// The window's reading aids: aligned sides, change navigation, named panes,
// the overview strip and the diff status, driven in Chromium.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { countLines, fixture, launchBrowser, openPage, startHost, editor } from "./harness.js";

let browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

function line(page, side, text) {
  return editor(page, side).locator(".cm-line", { hasText: new RegExp(`^${text}$`) });
}

async function whenStarted(consoleLines) {
  await expect.poll(() => countLines(consoleLines, /^otherpos /)).toBe(1);
}

// The on-screen top of a line, or null when it is not drawn.
async function topOf(page, side, text) {
  const target = line(page, side, text);
  if ((await target.count()) === 0) return null;
  const box = await target.boundingBox();
  return box ? box.y : null;
}

// True when the line is drawn inside the window, below the sticky headers.
async function inView(page, side, text) {
  const target = line(page, side, text);
  if ((await target.count()) === 0) return false;
  const box = await target.boundingBox();
  if (!box) return false;
  const headerBottom = await page.evaluate(() => document.querySelector(".pane-header").getBoundingClientRect().bottom);
  return box.y >= headerBottom && box.y + box.height <= page.viewportSize().height;
}

const status = (page) => page.locator(".change-status").textContent();

// The source has 80 lines; the other has 12 lines inserted after line 10,
// line 40 changed and line 55 deleted: three changes.
describe("an insertion, a replacement and a deletion", () => {
  let host;
  const sourcePath = fixture("aligned-source.txt");
  const otherPath = fixture("aligned-other.txt");
  beforeAll(async () => {
    host = await startHost(sourcePath, otherPath);
  });
  afterAll(() => host?.stop());

  it("keeps equal lines level on both sides, before and after scrolling and editing", async () => {
    const { page, consoleLines, errors } = await openPage(browser, host.url);
    await whenStarted(consoleLines);
    for (const scrollTo of [null, 300, 900]) {
      if (scrollTo !== null) {
        await page.evaluate((y) => window.scrollTo(0, y), scrollTo);
        await expect.poll(() => page.evaluate(() => window.scrollY)).toBe(scrollTo);
      }
      for (const text of ["line 11 stays the same", "line 41 stays the same", "line 56 stays the same"]) {
        // Only lines in the window: each editor draws its own margin beyond it.
        const source = await topOf(page, "source", text);
        if (source === null || source < 0 || source > page.viewportSize().height) continue;
        expect(await topOf(page, "other", text), `${text} at scroll ${scrollTo}`).toBe(source);
      }
    }
    const below = await topOf(page, "source", "line 70 stays the same");
    expect(below).not.toBeNull();
    expect(await topOf(page, "other", "line 70 stays the same")).toBe(below);

    // Two more lines inserted on the left: after the answer the spacer shrinks to ten lines.
    await page.evaluate(() => window.scrollTo(0, 0));
    await line(page, "source", "line 10 stays the same").click();
    await page.keyboard.press("End");
    await page.keyboard.type("\nadded A\nadded B");
    await expect.poll(() => countLines(consoleLines, / Dispatched$/)).toBeGreaterThan(0);
    await expect
      .poll(
        async () =>
          (await topOf(page, "other", "line 70 stays the same")) -
          (await topOf(page, "source", "line 70 stays the same")),
      )
      .toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  });

  it("F7, Shift+F7 and the buttons step through the changes and bring each into view on both sides", async () => {
    const { page, consoleLines } = await openPage(browser, host.url);
    await whenStarted(consoleLines);
    await expect.poll(() => status(page)).toBe("Change 1 of 3");

    // Change 2, line 40 replaced: both sides have a line in it.
    await page.keyboard.press("F7");
    await expect.poll(() => status(page)).toBe("Change 2 of 3");
    await expect.poll(() => inView(page, "source", "line 40 stays the same")).toBe(true);
    expect(await inView(page, "other", "line 40 was changed here")).toBe(true);

    // Change 3, line 55 deleted: the other side shows the lines around its spacer.
    await page.getByRole("button", { name: "Next change" }).click();
    await expect.poll(() => status(page)).toBe("Change 3 of 3");
    await expect.poll(() => inView(page, "source", "line 55 stays the same")).toBe(true);
    expect(await inView(page, "other", "line 56 stays the same")).toBe(true);

    // Past the end it goes round to the first change, the insertion.
    await page.keyboard.press("F7");
    await expect.poll(() => status(page)).toBe("Change 1 of 3");
    await expect.poll(() => inView(page, "other", "inserted line 1")).toBe(true);
    expect(await inView(page, "source", "line 11 stays the same")).toBe(true);

    // And back again, with Shift+F7 and the button.
    await page.keyboard.press("Shift+F7");
    await expect.poll(() => status(page)).toBe("Change 3 of 3");
    await page.getByRole("button", { name: "Previous change" }).click();
    await expect.poll(() => status(page)).toBe("Change 2 of 3");
    await expect.poll(() => inView(page, "other", "line 40 was changed here")).toBe(true);
    await page.close();
  });

  it("names both panes after their files and marks an edited side", async () => {
    const { page, consoleLines } = await openPage(browser, host.url);
    await whenStarted(consoleLines);
    const names = page.locator(".pane-name");
    expect(await names.allTextContents()).toEqual(["aligned-source.txt", "aligned-other.txt"]);
    expect(await names.nth(0).getAttribute("title")).toBe(sourcePath);
    expect(await names.nth(1).getAttribute("title")).toBe(otherPath);
    expect(await page.locator(".pane-language").allTextContents()).toEqual(["Text", "Text"]);
    expect(await page.locator(".pane-modified").count()).toBe(0);

    await line(page, "other", "line 40 was changed here").click();
    await page.keyboard.press("End");
    await page.keyboard.type("!");
    await expect.poll(() => page.locator(".pane-modified").count()).toBe(1);
    const headers = page.locator(".pane-header");
    expect(await headers.nth(1).locator(".pane-modified").count()).toBe(1);
    // Undoing the edit gives back the file's text, and the mark goes.
    await page.keyboard.press("Backspace");
    await expect.poll(() => page.locator(".pane-modified").count()).toBe(0);

    // The headers stay in view while the page scrolls.
    await page.evaluate(() => window.scrollTo(0, 1000));
    const box = await headers.nth(0).boundingBox();
    expect(box.y).toBeGreaterThanOrEqual(0);
    expect(box.y).toBeLessThan(100);
    await page.close();
  });

  it("draws the changes on the overview strip, and a click there scrolls to them", async () => {
    const { page, consoleLines } = await openPage(browser, host.url);
    await whenStarted(consoleLines);
    await page.evaluate(() => window.scrollTo(0, 0));
    const canvas = page.locator(".overview canvas");
    const paintedRows = () =>
      canvas.evaluate((element) => {
        const { data, width, height } = element.getContext("2d").getImageData(0, 0, element.width, element.height);
        const rows = { deleted: 0, added: 0 };
        for (let y = 0; y < height; y++) {
          if (data[(y * width + 1) * 4 + 3] > 0) rows.deleted++;
          if (data[(y * width + width - 2) * 4 + 3] > 0) rows.added++;
        }
        return rows;
      });
    await expect.poll(async () => (await paintedRows()).deleted).toBeGreaterThan(0);
    expect((await paintedRows()).added).toBeGreaterThan(0);

    const box = await canvas.boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height * 0.9);
    await expect.poll(() => inView(page, "source", "line 80 stays the same")).toBe(true);
    await page.close();
  });
});

describe("the diff status", () => {
  let host;
  beforeAll(async () => {
    host = await startHost(fixture("small-source.txt"), fixture("small-other.txt"));
  });
  afterAll(() => host?.stop());

  const answer = (timedOut, simplified) => ({
    source_segments: [{ line_number: 1, index_start: 0, index_end: 10, emphasis: false }],
    source_first_diff_line: 1,
    other_segments: [{ line_number: 1, index_start: 0, index_end: 10, emphasis: false }],
    other_first_diff_line: 1,
    timed_out: timedOut,
    ...(simplified === undefined ? {} : { simplified }),
  });

  async function typeInOther(page, text) {
    await editor(page, "other")
      .locator(".cm-line", { hasText: /^delta/ })
      .click();
    await page.keyboard.press("End");
    await page.keyboard.type(text);
  }

  it("notes a simplified diff until an answer comes in full, whatever the time, and says when a diff keeps the user waiting", async () => {
    const { page, consoleLines } = await openPage(browser, host.url);
    await whenStarted(consoleLines);
    const notice = page.getByText("Simplified diff: some changes are shown as whole lines");
    const waiting = page.getByText("Comparing…");
    expect(await notice.count()).toBe(0);

    // A slow answer in full says nothing.
    let nextAnswer = answer(true, false);
    let delay = 0;
    await page.route("**/command", async (route) => {
      const call = JSON.parse(route.request().postData());
      if (call.command !== "diff_line") return route.continue();
      const value = nextAnswer;
      await new Promise((resolve) => setTimeout(resolve, delay));
      await route.fulfill({ json: { ok: true, value } });
    });
    await typeInOther(page, "X");
    await expect.poll(() => countLines(consoleLines, / Dispatched$/)).toBe(1);
    expect(await notice.count()).toBe(0);
    expect(await page.getByText(/Simplified diff/).count()).toBe(0);

    nextAnswer = answer(false, true);
    await page.keyboard.type("W");
    await expect.poll(() => notice.count()).toBe(1);
    expect(await waiting.count()).toBe(0);

    // An answer without the key is a full one.
    nextAnswer = answer(false);
    delay = 1500;
    await page.keyboard.type("Y");
    await expect.poll(() => waiting.count(), { timeout: 1400 }).toBe(1);
    await expect.poll(() => countLines(consoleLines, / Dispatched$/), { timeout: 5000 }).toBe(3);
    expect(await waiting.count()).toBe(0);
    expect(await notice.count()).toBe(0);
    await page.close();
  });

  it('reads "No differences" when the texts agree, and the count follows edits', async () => {
    const { page, consoleLines } = await openPage(browser, host.url);
    await whenStarted(consoleLines);
    expect(await status(page)).toBe("Change 1 of 2");
    // Make the other side equal to the source: "alpha\nbeta gamma\ndelta\n".
    await editor(page, "other").locator(".cm-content").click();
    await page.keyboard.press("Control+A");
    await page.keyboard.insertText("alpha\nbeta gamma\ndelta\n");
    await expect.poll(() => status(page)).toBe("No differences");
    expect(await page.getByRole("button", { name: "Next change" }).isDisabled()).toBe(true);
    await page.keyboard.type("more");
    await expect.poll(() => status(page)).toBe("Change 1 of 1");
    await page.close();
  });

  it('without files the panes read "(empty)" and "Plain text"', async () => {
    const { page } = await openPage(browser, host.url, {
      beforeLoad: (page) =>
        page.route("**/command", async (route) => {
          const call = JSON.parse(route.request().postData());
          const empty = {
            source_language: null,
            source_input: null,
            other_input: null,
            other_language: null,
            initial_diff: null,
          };
          if (call.command === "get_startup_data") return route.fulfill({ json: { ok: true, value: empty } });
          if (call.command === "get_file_names") return route.fulfill({ json: { ok: true, value: null } });
          return route.continue();
        }),
    });
    await expect.poll(() => page.locator(".pane-header").count()).toBe(2);
    expect(await page.locator(".pane-name").allTextContents()).toEqual(["(empty)", "(empty)"]);
    expect(await page.locator(".pane-language").allTextContents()).toEqual(["Plain text", "Plain text"]);
    expect(await status(page)).toBe("No differences");
    await page.close();
  });
});

describe("file names", () => {
  it("are the base names of the paths the core was given", async () => {
    const host = await startHost(path.relative(process.cwd(), fixture("small-source.txt")), fixture("small-other.txt"));
    try {
      const { page, consoleLines } = await openPage(browser, host.url);
      await whenStarted(consoleLines);
      expect(await page.locator(".pane-name").allTextContents()).toEqual(["small-source.txt", "small-other.txt"]);
      await page.close();
    } finally {
      host.stop();
    }
  });
});

// Taller than a browser lets an element be: each editor squeezes the lines it
// has not drawn, and the sides must still face each other wherever the page
// is scrolled.
describe("a million-line pair", () => {
  let host;
  let work;
  beforeAll(async () => {
    work = fs.mkdtempSync(path.join(os.tmpdir(), "twinpane-long-pair-"));
    const source = [];
    const other = [];
    for (let i = 1; i <= 1_000_000; i++) {
      const text = `line ${i} stays the same`;
      source.push(text);
      if (i === 500_000) continue;
      if (i >= 700_000 && i < 700_005) {
        other.push(`line ${i} was changed`);
        continue;
      }
      other.push(text);
      if (i === 10) for (let k = 1; k <= 12; k++) other.push(`inserted line ${k}`);
      if (i === 900_000) for (let k = 1; k <= 3; k++) other.push(`late insert ${k}`);
    }
    fs.writeFileSync(path.join(work, "source.txt"), source.join("\n") + "\n");
    fs.writeFileSync(path.join(work, "other.txt"), other.join("\n") + "\n");
    host = await startHost(path.join(work, "source.txt"), path.join(work, "other.txt"));
  }, 120_000);
  afterAll(() => {
    host?.stop();
    if (work) fs.rmSync(work, { recursive: true, force: true });
  });

  // The on-screen tops of the equal lines both sides draw in the window: how
  // many there are, and the largest difference between the two sides.
  const level = (page) =>
    page.evaluate(() => {
      const tops = [...document.querySelectorAll(".cm-editor")].map((editor) => {
        const byText = new Map();
        for (const line of editor.querySelectorAll(".cm-line")) {
          const box = line.getBoundingClientRect();
          if (box.bottom > 0 && box.top < window.innerHeight && / stays the same$/.test(line.textContent)) {
            byText.set(line.textContent, box.top);
          }
        }
        return byText;
      });
      let compared = 0;
      let worst = 0;
      for (const [text, top] of tops[0]) {
        if (!tops[1].has(text)) continue;
        compared++;
        worst = Math.max(worst, Math.abs(tops[1].get(text) - top));
      }
      return { compared, level: worst < 1 };
    });

  it("keeps equal lines level at the top, far down and at the end, scrolled by jumps and by the wheel", async () => {
    const { page, consoleLines, errors } = await openPage(browser, host.url);
    await expect.poll(() => countLines(consoleLines, /^otherpos /), { timeout: 120_000 }).toBe(1);
    const settled = { timeout: 20_000 };
    const isLevel = async () => {
      const { compared, level: same } = await level(page);
      return compared >= 20 && same;
    };
    await expect.poll(isLevel, settled).toBe(true);

    for (const depth of [0.1, 0.5, 0.75, 0.9, 1]) {
      await page.evaluate((depth) => {
        window.scrollTo(0, depth * (document.documentElement.scrollHeight - window.innerHeight));
      }, depth);
      await expect.poll(isLevel, settled).toBe(true);
    }

    // Half way down, wheeled over the other editor, which then keeps its own
    // lines in place as it draws new stretches.
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight / 2));
    await page.mouse.move(900, 400);
    for (let turn = 0; turn < 8; turn++) {
      await page.mouse.wheel(0, 600);
      await expect.poll(isLevel, settled).toBe(true);
    }
    expect(errors).toEqual([]);
    await page.close();
  }, 240_000);
});
