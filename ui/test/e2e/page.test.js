import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { countLines, fixture, launchBrowser, openPage, rewriteStartupRecord, startHost, editor } from "./harness.js";

const ARTIFACTS = process.env.TWINPANE_ARTIFACT_DIR ?? path.resolve("test-artifacts");

let browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

// The classes of every rendered line of one editor, by line text.
async function lineClasses(page, side) {
  return editor(page, side)
    .locator(".cm-line")
    .evaluateAll((lines) =>
      lines.map((line) => [
        line.textContent,
        [...line.classList].filter((c) => c === "added-line" || c === "deleted-line"),
      ]),
    );
}

async function tintedLines(page, side) {
  const lines = await lineClasses(page, side);
  return lines.filter(([, classes]) => classes.length > 0).map(([text, classes]) => `${text}: ${classes}`);
}

async function emphasised(page, side) {
  const name = side === "source" ? ".deleted-emphasis" : ".added-emphasis";
  return editor(page, side).locator(name).allTextContents();
}

async function whenStarted(consoleLines) {
  await expect.poll(() => countLines(consoleLines, /^otherpos /)).toBe(1);
}

// Pixel colours of a PNG, counted, as the browser itself decodes it.
async function colourCounts(page, png) {
  return page.evaluate(async (base64) => {
    const image = new Image();
    image.src = `data:image/png;base64,${base64}`;
    await image.decode();
    const canvas = document.createElement("canvas");
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
    const counts = {};
    for (let i = 0; i < pixels.length; i += 4) {
      const key = `${pixels[i]},${pixels[i + 1]},${pixels[i + 2]}`;
      counts[key] = (counts[key] ?? 0) + 1;
    }
    return { counts, corner: [pixels[0], pixels[1], pixels[2]] };
  }, png.toString("base64"));
}

function hexColour(hex) {
  const value = hex.slice(1);
  const channels = [0, 2, 4].map((i) => parseInt(value.slice(i, i + 2), 16));
  const alpha = value.length === 8 ? parseInt(value.slice(6, 8), 16) / 255 : 1;
  return { channels, alpha };
}

// Pixels of `hex` laid over `background`, within a rounding tolerance.
function pixelsOf(counts, hex, background) {
  const { channels, alpha } = hexColour(hex);
  const expected = channels.map((c, i) => c * alpha + background[i] * (1 - alpha));
  let total = 0;
  for (const [key, count] of Object.entries(counts)) {
    const rgb = key.split(",").map(Number);
    if (rgb.every((c, i) => Math.abs(c - expected[i]) <= 2)) total += count;
  }
  return total;
}

describe("two small files", () => {
  let host;
  beforeAll(async () => {
    host = await startHost(fixture("small-source.txt"), fixture("small-other.txt"));
  });
  afterAll(() => host?.stop());

  it("paints deleted and added lines, emphasises the changed words, and shows the tints", async () => {
    const { page, consoleLines, errors } = await openPage(browser, host.url);
    await whenStarted(consoleLines);
    expect(countLines(consoleLines, /^Startup /)).toBe(1);

    expect(await tintedLines(page, "source")).toEqual(["beta gamma: deleted-line"]);
    expect(await tintedLines(page, "other")).toEqual(["beta GAMMA: added-line", "epsilon: added-line"]);
    expect(await emphasised(page, "source")).toEqual(["gamma"]);
    expect(await emphasised(page, "other")).toEqual(["GAMMA"]);

    fs.mkdirSync(ARTIFACTS, { recursive: true });
    const png = await page.screenshot({ path: path.join(ARTIFACTS, "two-panes.png") });
    const { counts, corner } = await colourCounts(page, png);
    for (const colour of ["#89be91", "#be8989", "#b0dbd280", "#d2b9d280"]) {
      expect.soft(pixelsOf(counts, colour, corner), colour).toBeGreaterThan(200);
    }
    expect(errors).toEqual([]);
    await page.close();
  });

  it("the toolbar fits the window's default width with every control whole, and wraps in a narrower one", async () => {
    const { page, consoleLines, errors } = await openPage(browser, host.url);
    const toolbar = page.locator(".diff-toolbar");
    for (const [width, rows] of [
      [853, 1],
      [1280, 1],
      [560, 2],
    ]) {
      await page.setViewportSize({ width, height: 533 });
      await whenStarted(consoleLines);
      const { scrollWidth, clientWidth, height } = await toolbar.evaluate((bar) => ({
        scrollWidth: bar.scrollWidth,
        clientWidth: bar.clientWidth,
        height: bar.getBoundingClientRect().height,
      }));
      expect(scrollWidth, `toolbar at ${width} px`).toBeLessThanOrEqual(clientWidth);
      expect(Math.round(height / 40), `toolbar rows at ${width} px`).toBe(rows);
      // The pane headers stick below the toolbar however many rows it has.
      await page.evaluate(() => window.scrollTo(0, 200));
      await expect
        .poll(() =>
          page
            .locator(".pane-header")
            .first()
            .evaluate((header) => header.getBoundingClientRect().top),
        )
        .toBeGreaterThanOrEqual(Math.floor(height));
      await page.evaluate(() => window.scrollTo(0, 0));
      // The whitespace choice shows its longest label whole rather than being squeezed.
      const select = page.getByRole("combobox", { name: "Whitespace" });
      const { shown, needed } = await select.evaluate((element) => {
        const context = document.createElement("canvas").getContext("2d");
        context.font = getComputedStyle(element).font;
        const longest = Math.max(...[...element.options].map((option) => context.measureText(option.text).width));
        return { shown: element.clientWidth, needed: longest };
      });
      expect(shown, `whitespace choice at ${width} px`).toBeGreaterThan(needed);
      for (const name of ["Previous change", "Next change", "Hide unchanged lines", "Wrap lines", "Copy as patch"]) {
        const box = await page.getByRole("button", { name, exact: true }).boundingBox();
        expect(box && box.x >= 0 && box.x + box.width <= width, `${name} at ${width} px`).toBe(true);
      }
      // The status reads whole to assistive technology even where its first word is not drawn.
      expect(await page.getByRole("status").first().textContent()).toMatch(/^Change \d+ of \d+$/);
    }
    expect(errors).toEqual([]);
    await page.close();
  });

  it('"Copy as patch" puts the patch of both editors as they are on the clipboard', async () => {
    await browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: host.origin });
    const { page, consoleLines, errors } = await openPage(browser, host.url);
    await whenStarted(consoleLines);
    const note = () => page.locator(".copy-note").textContent();
    const copied = async () => {
      await page.getByRole("button", { name: "Copy as patch" }).click();
      await expect.poll(note).not.toBe("");
      return { note: await note(), clipboard: await page.evaluate(() => navigator.clipboard.readText()) };
    };
    const headers = "--- a/small-source.txt\n+++ b/small-other.txt\n";

    expect(await copied()).toEqual({
      note: "Patch copied",
      clipboard: `${headers}@@ -1,3 +1,4 @@\n alpha\n-beta gamma\n+beta GAMMA\n delta\n+epsilon\n`,
    });
    // The note fades; the next copy has the edit in it.
    await expect.poll(() => page.locator(".copy-note").count(), { timeout: 5000 }).toBe(0);
    await editor(page, "other")
      .locator(".cm-line", { hasText: /^delta$/ })
      .click();
    await page.keyboard.press("End");
    await page.keyboard.type("X");
    expect(await copied()).toEqual({
      note: "Patch copied",
      clipboard: `${headers}@@ -1,3 +1,4 @@\n alpha\n-beta gamma\n-delta\n+beta GAMMA\n+deltaX\n+epsilon\n`,
    });

    // Equal texts leave the clipboard as it was.
    await editor(page, "other").locator(".cm-content").click();
    await page.keyboard.press("Control+A");
    await page.keyboard.insertText("alpha\nbeta gamma\ndelta\n");
    expect(await copied()).toEqual({ note: "No differences to copy", clipboard: expect.stringContaining("deltaX") });
    expect(errors).toEqual([]);
    await page.close();
  });

  it("re-diffs on every keystroke in either editor, always sending the left text as src", async () => {
    const { page, consoleLines } = await openPage(browser, host.url);
    const sent = [];
    page.on("request", (request) => {
      if (!request.url().endsWith("/command")) return;
      const call = JSON.parse(request.postData());
      if (call.command === "diff_line") sent.push(call.args);
    });
    await whenStarted(consoleLines);

    await editor(page, "other")
      .locator(".cm-line", { hasText: /^delta$/ })
      .click();
    await page.keyboard.press("End");
    await page.keyboard.type("X");
    await expect.poll(() => countLines(consoleLines, / Dispatched$/)).toBe(1);
    // The first call holds no numbered answer yet: it asks for the whole one.
    expect(sent.at(-1)).toEqual({
      src: "alpha\nbeta gamma\ndelta\n",
      toDiff: "alpha\nbeta GAMMA\ndeltaX\nepsilon\n",
      held: 0,
    });
    // The request leaves early in the edit's update, but after the edit's own
    // transaction has run its field (and logged its lines).
    const fetching = consoleLines.findIndex((line) => / Fetching diff$/.test(line));
    expect(consoleLines.slice(fetching - 2, fetching + 1).map((line) => line.split(" ").slice(1).join(" "))).toEqual([
      "Starting update",
      "Returning update",
      "Fetching diff",
    ]);
    expect(await tintedLines(page, "source")).toEqual(["beta gamma: deleted-line", "delta: deleted-line"]);
    expect(await tintedLines(page, "other")).toContain("deltaX: added-line");

    await editor(page, "source")
      .locator(".cm-line", { hasText: /^alpha$/ })
      .click();
    await page.keyboard.press("End");
    await page.keyboard.type("!");
    await expect.poll(() => countLines(consoleLines, / Dispatched$/)).toBe(2);
    expect(sent.at(-1)).toEqual({
      src: "alpha!\nbeta gamma\ndelta\n",
      toDiff: "alpha\nbeta GAMMA\ndeltaX\nepsilon\n",
      held: expect.any(Number),
    });
    expect((await tintedLines(page, "source"))[0]).toBe("alpha!: deleted-line");
    expect((await tintedLines(page, "other"))[0]).toBe("alpha: added-line");
    // Applying an answer changes no text, so it starts no diff of its own.
    expect(sent).toHaveLength(2);
    await page.close();
  });

  it("an answer that fits only one editor repaints that one and leaves the other as it was", async () => {
    const { page, consoleLines, errors } = await openPage(browser, host.url);
    await whenStarted(consoleLines);
    await page.route("**/command", (route) =>
      route.fulfill({
        json: {
          ok: true,
          value: {
            source_segments: [{ line_number: 99, index_start: 0, index_end: 1, emphasis: false }],
            source_first_diff_line: 99,
            other_segments: [{ line_number: 0, index_start: 0, index_end: 6, emphasis: false }],
            other_first_diff_line: 0,
            timed_out: false,
          },
        },
      }),
    );
    await editor(page, "other")
      .locator(".cm-line", { hasText: /^delta$/ })
      .click();
    await page.keyboard.type("X");
    await expect.poll(() => countLines(consoleLines, / Dispatched$/)).toBe(1);
    expect(await tintedLines(page, "source")).toEqual(["beta gamma: deleted-line"]);
    expect(await tintedLines(page, "other")).toEqual(["alpha: added-line"]);
    expect(errors).toEqual([]);
    await page.close();
  });

  it("with no initial diff opens unhighlighted, and the first keystroke highlights", async () => {
    const { page, consoleLines } = await openPage(browser, host.url, {
      beforeLoad: (page) => rewriteStartupRecord(page, (record) => ({ ...record, initial_diff: null })),
    });
    await expect.poll(() => page.locator(".cm-editor").count()).toBe(2);
    expect(await tintedLines(page, "source")).toEqual([]);
    expect(await tintedLines(page, "other")).toEqual([]);
    expect(countLines(consoleLines, /^Sourcepos /)).toBe(0);

    await editor(page, "source").locator(".cm-line").first().click();
    await page.keyboard.type("a");
    await expect.poll(() => countLines(consoleLines, / Dispatched$/)).toBe(1);
    expect(await tintedLines(page, "other")).toContain("epsilon: added-line");
    await page.close();
  });
});

describe("copying a change across", () => {
  let host;
  beforeAll(async () => {
    host = await startHost(fixture("small-source.txt"), fixture("small-other.txt"));
  });
  afterAll(() => host?.stop());

  const status = (page) => page.locator(".change-status").textContent();
  // Every line of one editor (the files are short enough to be drawn whole).
  const lines = (page, side) => editor(page, side).locator(".cm-line").allTextContents();
  const undoIn = async (page, side) => {
    await editor(page, side).locator(".cm-line").first().click();
    await page.keyboard.press("Control+z");
  };

  // Two changes: "beta gamma" became "beta GAMMA", and "epsilon" was added.
  const SOURCE = ["alpha", "beta gamma", "delta", ""];
  const OTHER = ["alpha", "beta GAMMA", "delta", "epsilon", ""];

  it('"Copy to the right" gives the other side the source\'s lines of the change, and one undo takes it back', async () => {
    const { page, consoleLines, errors } = await openPage(browser, host.url);
    await whenStarted(consoleLines);
    expect(await status(page)).toBe("Change 1 of 2");
    const buttons = editor(page, "source").getByRole("button", { name: "Copy to the right" });
    expect(await buttons.count()).toBe(2);
    // The added line's button in the source is beside the gap that stands for it.
    const gap = editor(page, "source").locator(".cm-alignment-spacer");
    expect((await buttons.nth(1).boundingBox()).y).toBeCloseTo((await gap.boundingBox()).y, 0);

    await buttons.first().click();
    await expect.poll(() => status(page)).toBe("Change 1 of 1");
    expect(await lines(page, "other")).toEqual(["alpha", "beta gamma", "delta", "epsilon", ""]);
    expect(await lines(page, "source")).toEqual(SOURCE);
    expect(await tintedLines(page, "other")).toEqual(["epsilon: added-line"]);
    expect(await editor(page, "source").getByRole("button", { name: "Copy to the right" }).count()).toBe(1);

    await undoIn(page, "other");
    await expect.poll(() => status(page)).toBe("Change 1 of 2");
    expect(await lines(page, "other")).toEqual(OTHER);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('"Copy to the left" and Alt+, copy the other side\'s lines into the source, each its own undo step', async () => {
    const { page, consoleLines, errors } = await openPage(browser, host.url);
    await whenStarted(consoleLines);
    // The added line: copied left, it is added to the source's end.
    await editor(page, "other").getByRole("button", { name: "Copy to the left" }).nth(1).click();
    await expect.poll(() => status(page)).toBe("Change 1 of 1");
    expect(await lines(page, "source")).toEqual(["alpha", "beta gamma", "delta", "epsilon", ""]);

    // The key copies the current change, the one left.
    await page.keyboard.press("Alt+,");
    await expect.poll(() => status(page)).toBe("No differences");
    expect(await lines(page, "source")).toEqual(OTHER);
    expect(await lines(page, "other")).toEqual(OTHER);

    await undoIn(page, "source");
    await expect.poll(() => status(page)).toBe("Change 1 of 1");
    expect(await lines(page, "source")).toEqual(["alpha", "beta gamma", "delta", "epsilon", ""]);
    expect(await tintedLines(page, "source")).toEqual(["beta gamma: deleted-line"]);
    expect(errors).toEqual([]);
    await page.close();
  });

  // The host keeps the reader's choices for every page it serves: the
  // toggles below start from the defaults only on a host of their own.
  describe("with unchanged lines hidden", () => {
    let tall;
    beforeAll(async () => {
      tall = await startHost(fixture("tall-source.txt"), fixture("tall-other.txt"));
    });
    afterAll(() => tall?.stop());
    const bars = (page, side) => editor(page, side).locator(".cm-hidden-run").allTextContents();

    it("each change keeps its copy button in reach; Alt+. copies the current change with lines wrapped", async () => {
      const { page, consoleLines, errors } = await openPage(browser, tall.url);
      await whenStarted(consoleLines);
      await page.getByRole("button", { name: "Hide unchanged lines" }).click();
      await expect.poll(() => bars(page, "source")).toEqual(["146 unchanged lines", "88 unchanged lines"]);
      const button = editor(page, "source").getByRole("button", { name: "Copy to the right" });
      expect(await button.count()).toBe(1);
      // Beside the change's first line, not behind a bar.
      const line = editor(page, "source").locator(".cm-line", { hasText: /^line 150 stays the same$/ });
      expect((await button.boundingBox()).y).toBeCloseTo((await line.boundingBox()).y, 0);

      await page.keyboard.press("Alt+z");
      await expect
        .poll(() => page.getByRole("button", { name: "Wrap lines" }).getAttribute("aria-pressed"))
        .toBe("true");
      await page.keyboard.press("Alt+.");
      await expect.poll(() => page.locator(".change-status").textContent()).toBe("No differences");
      await expect.poll(() => bars(page, "other")).toEqual(["241 unchanged lines"]);
      expect(await button.count()).toBe(0);
      expect(errors).toEqual([]);
      await page.close();
    });
  });
});

describe("two tall files", () => {
  let host;
  beforeAll(async () => {
    host = await startHost(fixture("tall-source.txt"), fixture("tall-other.txt"));
  });
  afterAll(() => host?.stop());

  it("scrolls both editors to their first difference", async () => {
    const { page, consoleLines } = await openPage(browser, host.url);
    await whenStarted(consoleLines);
    // Line 150 starts after 149 lines of 24 characters each.
    expect(consoleLines).toContain("Sourcepos 3576");
    expect(consoleLines).toContain("otherpos 3576");

    expect(await page.evaluate(() => window.scrollY)).toBeGreaterThan(0);
    const viewport = page.viewportSize();
    for (const side of ["source", "other"]) {
      const line = editor(page, side).locator(".cm-line", { hasText: /^line 150 / });
      const box = await line.boundingBox();
      expect(box, side).not.toBeNull();
      expect(box.y).toBeGreaterThan(0);
      expect(box.y + box.height).toBeLessThan(viewport.height);
    }
    await page.close();
  });
});

describe("hiding unchanged lines", () => {
  let host;
  beforeAll(async () => {
    host = await startHost(fixture("tall-source.txt"), fixture("tall-other.txt"));
  });
  afterAll(() => host?.stop());

  const bars = (page, side) => editor(page, side).locator(".cm-hidden-run").allTextContents();
  // The on-screen top of a drawn line, or null.
  const topOf = async (page, side, text) => {
    const line = editor(page, side).locator(".cm-line", { hasText: new RegExp(`^${text}$`) });
    return (await line.count()) === 0 ? null : ((await line.boundingBox())?.y ?? null);
  };
  // Every equal line drawn on both sides has one top on both.
  const expectLevel = async (page, texts) => {
    for (const text of texts) {
      const source = await topOf(page, "source", text);
      expect(source, text).not.toBeNull();
      expect(await topOf(page, "other", text), text).toBe(source);
    }
  };

  // Line 150 of 240 differs; the editors count an empty 241st line after the final line break.
  it("hides long runs on both sides behind bars that keep the sides level, open on click, and follow edits", async () => {
    const { page, consoleLines, errors } = await openPage(browser, host.url);
    await whenStarted(consoleLines);
    const toggle = page.getByRole("button", { name: "Hide unchanged lines" });
    expect(await toggle.getAttribute("aria-pressed")).toBe("false");
    expect(await bars(page, "source")).toEqual([]);

    await toggle.click();
    expect(await toggle.getAttribute("aria-pressed")).toBe("true");
    const both = ["146 unchanged lines", "88 unchanged lines"];
    await expect.poll(() => bars(page, "source")).toEqual(both);
    expect(await bars(page, "other")).toEqual(both);
    expect(await topOf(page, "source", "line 001 stays the same")).toBeNull();
    await expectLevel(page, ["line 147 stays the same", "line 149 stays the same", "line 153 stays the same"]);
    const barTops = async (side) =>
      await editor(page, side)
        .locator(".cm-hidden-run")
        .evaluateAll((all) => all.map((b) => b.getBoundingClientRect().top));
    expect(await barTops("other")).toEqual(await barTops("source"));

    // Navigation still finds the change between the bars.
    await page.keyboard.press("F7");
    await expect.poll(() => page.locator(".change-status").textContent()).toBe("Change 1 of 1");
    const changed = await editor(page, "other")
      .locator(".cm-line", { hasText: /^line 150 was changed/ })
      .boundingBox();
    expect(changed.y).toBeGreaterThan(0);
    expect(changed.y + changed.height).toBeLessThan(page.viewportSize().height);

    // A bar clicked on one side opens the run on both.
    await editor(page, "other").getByRole("button", { name: "146 unchanged lines" }).click();
    await page.evaluate(() => window.scrollTo(0, 0));
    await expect.poll(() => topOf(page, "source", "line 001 stays the same")).not.toBeNull();
    await expectLevel(page, ["line 001 stays the same", "line 020 stays the same"]);
    await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    await expect.poll(() => bars(page, "source")).toEqual(["88 unchanged lines"]);
    expect(await bars(page, "other")).toEqual(["88 unchanged lines"]);
    await expectLevel(page, ["line 140 stays the same", "line 149 stays the same", "line 153 stays the same"]);

    // It stays open through a re-diff; an edit inside the other run splits it,
    // and both pieces are hidden again around the new change.
    await page.getByRole("button", { name: "88 unchanged lines" }).first().click();
    await expect.poll(() => bars(page, "source")).toEqual([]);
    const dispatched = countLines(consoleLines, / Dispatched$/);
    await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    await editor(page, "other")
      .locator(".cm-line", { hasText: /^line 200 / })
      .click();
    await page.keyboard.press("End");
    await page.keyboard.type("!");
    await expect.poll(() => countLines(consoleLines, / Dispatched$/)).toBeGreaterThan(dispatched);
    const pieces = ["146 unchanged lines", "43 unchanged lines", "38 unchanged lines"];
    await expect.poll(() => bars(page, "source")).toEqual(pieces.slice(1));
    expect(await bars(page, "other")).toEqual(pieces.slice(1));
    await expectLevel(page, ["line 197 stays the same", "line 199 stays the same", "line 201 stays the same"]);

    // Off shows every line and forgets what was opened; on hides it all again.
    await toggle.click();
    await expect.poll(() => bars(page, "source")).toEqual([]);
    await toggle.click();
    await expect.poll(() => bars(page, "source")).toEqual(pieces);
    expect(errors).toEqual([]);
    await page.close();
  });
});

// In a long text a toggle hides or shows the runs around the line at the top
// of the window first, and the others once that frame is painted.
describe("hiding unchanged lines in a long text", () => {
  let host;
  let work;
  beforeAll(async () => {
    work = fs.mkdtempSync(path.join(os.tmpdir(), "twinpane-hide-long-"));
    const source = [];
    const other = [];
    for (let i = 0; i < 4000; i++) {
      source.push(`line ${i} same`);
      other.push(i % 50 === 25 ? `line ${i} changed` : `line ${i} same`);
    }
    fs.writeFileSync(path.join(work, "source.txt"), source.join("\n") + "\n");
    fs.writeFileSync(path.join(work, "other.txt"), other.join("\n") + "\n");
    host = await startHost(path.join(work, "source.txt"), path.join(work, "other.txt"));
  });
  afterAll(() => {
    host?.stop();
    if (work) fs.rmSync(work, { recursive: true, force: true });
  });

  // Rows an editor is tall, counted in its line height.
  const rows = (page, side) =>
    editor(page, side).evaluate((element) => {
      const line = element.querySelector(".cm-line").getBoundingClientRect().height;
      return Math.round(element.querySelector(".cm-content").getBoundingClientRect().height / line);
    });
  const topOf = async (page, text) => {
    const line = editor(page, "source").locator(".cm-line", { hasText: new RegExp(`^${text}$`) });
    return (await line.count()) === 0 ? null : ((await line.boundingBox())?.y ?? null);
  };

  it("hides and shows every run, far ones too, keeping the line at the top where it is", async () => {
    const { page, consoleLines, errors } = await openPage(browser, host.url);
    await expect.poll(() => countLines(consoleLines, /^otherpos /), { timeout: 20_000 }).toBe(1);
    // 4,001 lines (an empty one after the final line break), 80 changes: the
    // first and last runs hide 22 lines, the 79 between the changes 43 each.
    const hiddenRows = 4001 - 22 - 79 * 43 - 22 + 81;
    expect(await rows(page, "source")).toBe(4001);

    // A changed line halfway down, shown either way, at the top of the window below the headers.
    await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight / 2));
    const changedLine = (text) => /^line \d+ same$/.test(text) && Number(text.split(" ")[1]) % 50 === 25;
    await expect
      .poll(async () => (await editor(page, "source").locator(".cm-line").allTextContents()).filter(changedLine))
      .not.toEqual([]);
    const kept = (await editor(page, "source").locator(".cm-line").allTextContents()).filter(changedLine).at(-1);
    const headerBottom = await page
      .locator(".pane-header")
      .first()
      .evaluate((h) => h.getBoundingClientRect().bottom);
    await page.evaluate((by) => window.scrollBy(0, by), (await topOf(page, kept)) - headerBottom);
    const top = await topOf(page, kept);

    const toggle = page.getByRole("button", { name: "Hide unchanged lines" });
    for (const [pressed, expected] of [
      ["true", hiddenRows],
      ["false", 4001],
    ]) {
      await toggle.click();
      expect(await toggle.getAttribute("aria-pressed")).toBe(pressed);
      for (const side of ["source", "other"]) {
        await expect.poll(async () => Math.abs((await rows(page, side)) - expected), { message: side }).toBeLessThan(3);
      }
      await expect.poll(() => topOf(page, kept)).toBeCloseTo(top, 0);
    }
    expect(errors).toEqual([]);
    await page.close();
  });
});

describe("long texts", () => {
  let host;
  beforeAll(async () => {
    host = await startHost(fixture("tall-source.txt"), fixture("tall-other.txt"));
  });
  afterAll(() => host?.stop());

  // The diff_line calls a page sends, as the host receives them.
  function diffCalls(page) {
    const calls = [];
    page.on("request", (request) => {
      if (!request.url().endsWith("/command")) return;
      const call = JSON.parse(request.postData());
      if (call.command === "diff_line") calls.push(call);
    });
    return calls;
  }

  async function typeAtEnd(page, side, line, text) {
    await editor(page, side).locator(".cm-line", { hasText: line }).click();
    await page.keyboard.press("End");
    await page.keyboard.type(text);
  }

  it("go as changes of the files as loaded, and the host diffs exactly what the editors hold", async () => {
    const { page, consoleLines, errors } = await openPage(browser, host.url);
    const calls = diffCalls(page);
    await whenStarted(consoleLines);

    await typeAtEnd(page, "other", /^line 150 was changed here$/, "!");
    await expect.poll(() => countLines(consoleLines, / Dispatched$/)).toBe(1);
    // Two characters, two keystrokes, two calls; the first answer is not
    // painted when the second key beat it.
    await typeAtEnd(page, "source", /^line 151 stays the same$/, "é😀");
    await expect.poll(() => calls.length).toBe(3);
    await expect
      .poll(() => tintedLines(page, "source"))
      .toEqual(["line 150 stays the same: deleted-line", "line 151 stays the sameé😀: deleted-line"]);

    // The host holds both files as loaded, so even the first call carries only the change.
    expect(calls[0].texts.src).toMatchObject({ base: 0, head: 5760, tail: 0, middle: "" });
    expect(calls[0].texts.toDiff).toMatchObject({ base: 0, middle: "!" });
    const last = calls.at(-1).texts;
    // Everything after the end of line 151 is kept, from its newline on; the
    // middle holds "é" too when the second key beat the first answer.
    expect(last.src).toMatchObject({ middle: expect.stringMatching(/^é?😀$/), tail: 5760 - (151 * 24 - 1) });
    expect(last.toDiff).toMatchObject({ head: 5763, tail: 0, middle: "" });

    expect(await tintedLines(page, "source")).toEqual([
      "line 150 stays the same: deleted-line",
      "line 151 stays the sameé😀: deleted-line",
    ]);
    expect(await tintedLines(page, "other")).toEqual([
      "line 150 was changed here!: added-line",
      "line 151 stays the same: added-line",
    ]);
    expect(errors).toEqual([]);
    await page.close();
  });

  it("are sent whole again when the host does not hold their base", async () => {
    const { page, consoleLines } = await openPage(browser, host.url);
    const calls = diffCalls(page);
    // The first edit's change names a base the host never held, as if it had let it go.
    let rewritten = false;
    await page.route("**/command", async (route) => {
      const call = JSON.parse(route.request().postData() ?? "{}");
      if (rewritten || call.command !== "diff_line" || call.texts?.toDiff?.base === undefined) {
        return route.continue();
      }
      rewritten = true;
      call.texts.toDiff.base = 999;
      await route.continue({ postData: JSON.stringify(call) });
    });
    await whenStarted(consoleLines);
    await typeAtEnd(page, "other", /^line 150 was changed here$/, "1");
    await expect.poll(() => countLines(consoleLines, / Dispatched$/)).toBe(1);
    expect(rewritten).toBe(true);
    expect(calls.at(-2).texts.toDiff.base).toBeDefined();
    expect(calls.at(-1).texts.toDiff.text).toContain("line 150 was changed here1\n");
    expect(calls.at(-1).call).toBe(calls.at(-2).call + 1);
    expect(await tintedLines(page, "other")).toEqual(["line 150 was changed here1: added-line"]);
    await page.close();
  });
});

describe("languages", () => {
  let host;
  beforeAll(async () => {
    host = await startHost(fixture("matlab-source.m"), fixture("matlab-other.m"));
  });
  afterAll(() => host?.stop());

  const languageModules = (fetched) =>
    fetched.filter((file) => /^\/assets\/.*\.js$/.test(file) && !/^\/assets\/(index-[^/]*|count)\.js$/.test(file));

  async function contentLanguages(page) {
    return page.locator(".cm-content").evaluateAll((nodes) => nodes.map((n) => n.dataset.language ?? null));
  }

  it('"MATLAB" loads the Octave mode, fetching only its module and only once', async () => {
    const { page, consoleLines, fetched } = await openPage(browser, host.url, {
      beforeLoad: (page) =>
        rewriteStartupRecord(page, (record) => ({
          ...record,
          source_language: "MATLAB",
          other_language: "MATLAB",
        })),
    });
    await whenStarted(consoleLines);
    expect(await contentLanguages(page)).toEqual(["octave", "octave"]);
    expect(languageModules(fetched)).toEqual([expect.stringMatching(/^\/assets\/octave-[^/]+\.js$/)]);
    expect(consoleLines).toContain("Found language:  MATLAB Octave");
    // Syntax colouring: the keyword is a styled span of its own.
    const keyword = editor(page, "source").locator(".cm-line", { hasText: /^end$/ }).locator("span");
    expect(await keyword.allTextContents()).toEqual(["end"]);
    await page.close();
  });

  it('the header\'s list switches one editor to "Plain text" and back', async () => {
    const { page, consoleLines, errors } = await openPage(browser, host.url, {
      beforeLoad: (page) =>
        rewriteStartupRecord(page, (record) => ({ ...record, source_language: "MATLAB", other_language: "MATLAB" })),
    });
    await whenStarted(consoleLines);
    const headers = () => page.locator(".pane-language").allTextContents();
    const list = page.getByRole("listbox", { name: "Languages" });
    const options = () => list.getByRole("option").allInnerTexts();
    const keyword = editor(page, "source").locator(".cm-line", { hasText: /^end$/ }).locator("span");
    expect(await headers()).toEqual(["MATLAB", "MATLAB"]);

    await page.locator(".pane-language").first().click();
    const filter = page.getByRole("combobox", { name: "Filter languages" });
    await expect.poll(() => filter.evaluate((input) => input === document.activeElement)).toBe(true);
    expect(await options()).toEqual(expect.arrayContaining(["Plain text", "Octave", "Svelte", "PostgreSQL", "Python"]));
    expect(await list.getByRole("option", { selected: true }).allInnerTexts()).toEqual(["Octave"]);
    await page.keyboard.type("PLAIN");
    expect(await options()).toEqual(["Plain text"]);
    await page.keyboard.press("Enter");
    await expect.poll(() => contentLanguages(page)).toEqual([null, "octave"]);
    expect(await headers()).toEqual(["Plain text", "MATLAB"]);
    expect(await list.count()).toBe(0);
    expect(await keyword.count()).toBe(0);

    await page.locator(".pane-language").first().click();
    await page.keyboard.type("oct");
    await list.getByRole("option", { name: "Octave" }).click();
    await expect.poll(() => contentLanguages(page)).toEqual(["octave", "octave"]);
    expect(await headers()).toEqual(["Octave", "MATLAB"]);
    await expect.poll(() => keyword.allTextContents()).toEqual(["end"]);
    expect(errors).toEqual([]);
    await page.close();
  });

  it("a record with no languages shows plain editors and fetches no module", async () => {
    const { page, consoleLines, fetched } = await openPage(browser, host.url, {
      beforeLoad: (page) =>
        rewriteStartupRecord(page, (record) => ({ ...record, source_language: null, other_language: null })),
    });
    await whenStarted(consoleLines);
    expect(await contentLanguages(page)).toEqual([null, null]);
    expect(countLines(consoleLines, /^Unable to resolve language: /)).toBe(2);
    expect(languageModules(fetched)).toEqual([]);
    expect(await editor(page, "source").locator(".cm-line").first().textContent()).toBe("function y = twice(x)");
    await page.close();
  });

  it("a language module that cannot be fetched leaves a plain editor", async () => {
    const { page, consoleLines } = await openPage(browser, host.url, {
      beforeLoad: async (page) => {
        await page.route("**/assets/octave-*.js", (route) => route.abort());
        await rewriteStartupRecord(page, (record) => ({ ...record, source_language: "MATLAB" }));
      },
    });
    await whenStarted(consoleLines);
    expect(await contentLanguages(page)).toEqual([null, null]);
    // Both files are MATLAB: each editor tries the module and falls back on its own.
    const failure = { language: "MATLAB", catalogue: "Octave", error: expect.stringContaining("octave") };
    expect(await page.evaluate(() => window.__twinpane.languageLoadFailures)).toEqual([failure, failure]);
    expect(await tintedLines(page, "source")).not.toEqual([]);
    await page.close();
  });
});

// The toolbar's reading choices: how white space counts, wrapped lines, and
// the choices kept through the settings commands.
describe("reading choices", () => {
  const status = (page) => page.locator(".change-status").textContent();
  const whitespaceControl = (page) => page.getByRole("combobox", { name: "Whitespace" });
  const wrapButton = (page) => page.getByRole("button", { name: "Wrap lines" });

  // Answers the settings commands as a core that keeps choices would (the
  // host itself keeps none), after the host has seen the call: the host
  // reads calls strictly in order. Returns the set_settings calls made.
  async function keptSettings(page, kept, colourScheme = "light") {
    const written = [];
    await page.route("**/command", async (route) => {
      const call = JSON.parse(route.request().postData() ?? "{}");
      const answers = { get_settings: kept, set_settings: null, get_color_scheme: colourScheme };
      if (!(call.command in answers)) return route.continue();
      if (call.command === "set_settings") written.push(call.args.settings);
      const response = await route.fetch();
      await route.fulfill({ response, json: { ok: true, value: answers[call.command] } });
    });
    return written;
  }

  function diffCalls(page) {
    const calls = [];
    page.on("request", (request) => {
      if (!request.url().endsWith("/command")) return;
      const call = JSON.parse(request.postData());
      if (call.command === "diff_line") calls.push(call.args);
    });
    return calls;
  }

  describe("on a pair that differs in white space only", () => {
    let trailing;
    let reindented;
    beforeAll(async () => {
      trailing = await startHost(fixture("trailing-source.txt"), fixture("trailing-other.txt"));
      reindented = await startHost(fixture("reindent-source.c"), fixture("reindent-other.c"));
    });
    afterAll(() => {
      trailing?.stop();
      reindented?.stop();
    });

    it("offers the three choices, re-diffs at once and sends the choice only when it is not the default", async () => {
      const { page, consoleLines } = await openPage(browser, trailing.url);
      const calls = diffCalls(page);
      await whenStarted(consoleLines);
      const control = whitespaceControl(page);
      expect(await control.inputValue()).toBe("exact");
      expect(await control.locator("option").allTextContents()).toEqual([
        "Compare every character",
        "Ignore whitespace at line ends",
        "Ignore all whitespace",
      ]);
      expect(await status(page)).toBe("Change 1 of 1");

      await control.selectOption({ label: "Ignore whitespace at line ends" });
      await expect.poll(() => calls.length).toBe(1);
      expect(calls[0].whitespace).toBe("eol");
      await expect.poll(() => status(page)).toBe("No differences");
      expect(await tintedLines(page, "source")).toEqual([]);
      expect(await tintedLines(page, "other")).toEqual([]);

      await control.selectOption({ label: "Compare every character" });
      await expect.poll(() => calls.length).toBe(2);
      expect(calls[1]).not.toHaveProperty("whitespace");
      await expect.poll(() => status(page)).toBe("Change 1 of 1");
      await page.close();
    });

    it('finds a re-indented pair equal under "Ignore all whitespace"', async () => {
      const { page, consoleLines } = await openPage(browser, reindented.url);
      await whenStarted(consoleLines);
      expect(await status(page)).not.toBe("No differences");
      await whitespaceControl(page).selectOption({ label: "Ignore all whitespace" });
      await expect.poll(() => status(page)).toBe("No differences");
      await page.close();
    });

    it("starts with the kept choices, and keeps each choice the reader changes", async () => {
      const { page, consoleLines } = await openPage(browser, trailing.url, {
        beforeLoad: async (page) => {
          page.written = await keptSettings(page, { whitespace: "eol", hide_unchanged: false, wrap_lines: true });
        },
      });
      const calls = diffCalls(page);
      await whenStarted(consoleLines);
      expect(await whitespaceControl(page).inputValue()).toBe("eol");
      expect(await wrapButton(page).getAttribute("aria-pressed")).toBe("true");
      // The first diff is the kept choice's, not the record's.
      expect(calls.map((call) => call.whitespace)).toEqual(["eol"]);
      expect(page.written).toEqual([]);

      await wrapButton(page).click();
      await whitespaceControl(page).selectOption("all");
      await expect.poll(() => page.written).toEqual([{ wrap_lines: false }, { whitespace: "all" }]);
      await page.close();
    });
  });

  describe("long lines", () => {
    let host;
    beforeAll(async () => {
      host = await startHost(fixture("wrap-source.txt"), fixture("wrap-other.txt"));
    });
    afterAll(() => host?.stop());

    const line = (page, side, text) => editor(page, side).locator(".cm-line", { hasText: new RegExp(`^${text}`) });
    const box = async (page, side, text) => line(page, side, text).boundingBox();

    it("wrap at the pane's width with Alt+Z or the button, and equal lines stay level", async () => {
      const { page, consoleLines, errors } = await openPage(browser, host.url);
      await whenStarted(consoleLines);
      const button = wrapButton(page);
      expect(await button.getAttribute("aria-pressed")).toBe("false");
      const unwrapped = await box(page, "source", "equal word0");

      await page.keyboard.press("Alt+z");
      await expect.poll(() => button.getAttribute("aria-pressed")).toBe("true");
      await expect
        .poll(async () => (await box(page, "source", "equal word0")).height)
        .toBeGreaterThan(2 * unwrapped.height);
      // One equal line wraps alike on both sides: the gutters are equally wide
      // though the other side has more lines, with one digit more.
      const gutterWidths = await page
        .locator(".cm-lineNumbers")
        .evaluateAll((gutters) => gutters.map((gutter) => gutter.getBoundingClientRect().width));
      expect(gutterWidths[0]).toBeCloseTo(gutterWidths[1], 1);
      expect((await box(page, "other", "equal word0")).height).toBeCloseTo(
        (await box(page, "source", "equal word0")).height,
        1,
      );
      // Past a change whose left line wraps to several rows and a pure
      // insertion, the next equal lines face each other.
      for (const text of ["after one", "five", "last line"]) {
        await expect
          .poll(async () => (await box(page, "source", text)).y - (await box(page, "other", text)).y, {
            message: text,
          })
          .toBeCloseTo(0, 0);
      }

      await button.click();
      await expect.poll(() => button.getAttribute("aria-pressed")).toBe("false");
      await expect.poll(async () => (await box(page, "source", "equal word0")).height).toBe(unwrapped.height);
      for (const text of ["after one", "last line"]) {
        await expect
          .poll(async () => (await box(page, "source", text)).y - (await box(page, "other", text)).y)
          .toBeCloseTo(0, 0);
      }
      expect(errors).toEqual([]);
      await page.close();
    });
  });

  // Placing spacers for wrapped lines moves the editors' estimates of the
  // lines they have not drawn; in a long pair with many changes the two once
  // chased each other without end and held the page.
  describe("many wrapped changes", () => {
    let host;
    let work;
    beforeAll(async () => {
      work = fs.mkdtempSync(path.join(os.tmpdir(), "twinpane-wrap-many-"));
      const words = (i, tag) => Array.from({ length: 24 }, (_, k) => `${tag}${i}w${k}`).join(" ");
      const source = [];
      const other = [];
      for (let i = 0; i < 1000; i++) {
        const changed = i % 20 === 7;
        source.push(words(i, "line"));
        other.push(changed ? words(i, "edit") : words(i, "line"));
        if (changed && i % 40 === 7) other.push(words(i, "added"));
      }
      fs.writeFileSync(path.join(work, "source.txt"), source.join("\n") + "\n");
      fs.writeFileSync(path.join(work, "other.txt"), other.join("\n") + "\n");
      host = await startHost(path.join(work, "source.txt"), path.join(work, "other.txt"));
    });
    afterAll(() => {
      host?.stop();
      if (work) fs.rmSync(work, { recursive: true, force: true });
    });

    it("wrap without holding the page, equal lines level", async () => {
      const { page, consoleLines, errors } = await openPage(browser, host.url);
      await expect.poll(() => countLines(consoleLines, /^otherpos /), { timeout: 20_000 }).toBe(1);
      await page.keyboard.press("Alt+z");
      await expect.poll(() => wrapButton(page).getAttribute("aria-pressed")).toBe("true");
      // The page still answers at once.
      const answered = await Promise.race([
        page.evaluate(() => "answered"),
        new Promise((resolve) => setTimeout(() => resolve("held"), 5000)),
      ]);
      expect(answered).toBe("answered");
      const top = async (side, text) =>
        (
          await editor(page, side)
            .locator(".cm-line", { hasText: new RegExp(`^${text} `) })
            .boundingBox()
        ).y;
      const level = (text) =>
        expect
          .poll(async () => (await top("source", text)) - (await top("other", text)), { message: text })
          .toBeCloseTo(0, 0);
      await level("line8w0");
      // Further down, once the next change is brought into view.
      await page.keyboard.press("F7");
      await expect.poll(() => page.locator(".change-status").textContent()).toMatch(/^Change 2 of /);
      await level("line28w0");
      expect(errors).toEqual([]);
      await page.close();
    });
  });

  describe("the colour scheme", () => {
    let host;
    beforeAll(async () => {
      host = await startHost(fixture("small-source.txt"), fixture("small-other.txt"));
    });
    afterAll(() => host?.stop());

    const theme = (page) => page.evaluate(() => document.documentElement.dataset.theme);
    const colourOf = (page, selector) =>
      page
        .locator(selector)
        .first()
        .evaluate((element) => getComputedStyle(element).backgroundColor);

    it("turns dark when the browser prefers dark, and follows it back", async () => {
      const { page, consoleLines, errors } = await openPage(browser, host.url, {
        beforeLoad: (page) => page.emulateMedia({ colorScheme: "dark" }),
      });
      await whenStarted(consoleLines);
      expect(await theme(page)).toBe("twinpane-dark");
      expect(await colourOf(page, ".deleted-emphasis")).toBe("rgb(107, 51, 80)");
      expect(await colourOf(page, ".added-emphasis")).toBe("rgb(38, 82, 52)");
      fs.mkdirSync(ARTIFACTS, { recursive: true });
      const png = await page.screenshot({ path: path.join(ARTIFACTS, "dark.png") });
      const { counts, corner } = await colourCounts(page, png);
      // The page's background is the dark theme's, and the tints show on it.
      expect(corner.map((c, i) => Math.abs(c - [0x1d, 0x1f, 0x24][i]) <= 2)).toEqual([true, true, true]);
      for (const colour of ["#6b3350", "#265234", "#5a2f4a80", "#2b5a5080"]) {
        expect.soft(pixelsOf(counts, colour, corner), colour).toBeGreaterThan(200);
      }

      await page.emulateMedia({ colorScheme: "light" });
      await expect.poll(() => theme(page)).toBe("retro");
      expect(await colourOf(page, ".deleted-emphasis")).toBe("rgb(190, 137, 137)");
      expect(errors).toEqual([]);
      await page.close();
    });

    it("turns dark when the desktop prefers dark", async () => {
      const { page, consoleLines } = await openPage(browser, host.url, {
        beforeLoad: (page) => keptSettings(page, null, "dark"),
      });
      await whenStarted(consoleLines);
      await expect.poll(() => theme(page)).toBe("twinpane-dark");
      await page.close();
    });
  });
});
