// The program's events outside the window: the test host streams them, and
// the page dispatches each as the window does. A folder run started at once,
// before the page's stream is open, still reaches it whole.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchBrowser, openPage, startHost } from "./harness.js";
import protocol from "../../../src/shell/protocol.json";

let browser;
let host;
let dir;
beforeAll(async () => {
  browser = await launchBrowser();
  dir = fs.mkdtempSync(path.join(os.tmpdir(), "twinpane-events-"));
  for (const [name, text] of [
    ["old/same.txt", "same\n"],
    ["new/same.txt", "same\n"],
    ["old/sub/changed.txt", "a\nb\n"],
    ["new/sub/changed.txt", "a\nB\nc\n"],
    ["new/added.txt", "x\n"],
  ]) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), text);
  }
  host = await startHost(path.join(dir, "old"), path.join(dir, "new"));
});
afterAll(async () => {
  host?.stop();
  await browser?.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

// Starts a folder run with a call of the test's own and answers what the page
// heard as `twinpane-event` until the run's last progress.
async function heardOfRun(page, whitespace) {
  return page.evaluate(
    async ([domEvent, fields, whitespace]) => {
      const heard = [];
      window.addEventListener(domEvent, (event) => heard.push(event.detail));
      const token = new URLSearchParams(location.search).get("token");
      const response = await fetch("/command", {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Twinpane-Token": token, "X-Twinpane-Session": whitespace },
        body: JSON.stringify({ call: 1, command: "compare_folders", args: { whitespace } }),
      });
      const { value } = await response.json();
      const ended = () =>
        heard.some(
          (event) =>
            event[fields.name] === "folder_progress" && event[fields.data].run === value.run && event[fields.data].done,
        );
      while (!ended()) await new Promise((resolve) => setTimeout(resolve, 20));
      return { run: value.run, heard };
    },
    [protocol.event.domEvent, protocol.event.fields, whitespace],
  );
}

describe("the host's event stream", () => {
  it("brings a folder run's rows and progress to the page as the window's events", async () => {
    const { page, errors } = await openPage(browser, host.url);
    // The page starts a run of its own in the folder view; a run started before
    // that call lands would be stopped by it and never end.
    await expect.poll(() => page.locator(".file-progress").textContent()).toMatch(/ files compared$/);
    const { run, heard } = await heardOfRun(page, "exact");
    const ofRun = heard.filter((event) => event.data.run === run);
    const rows = ofRun.filter((event) => event.name === "folder_rows").flatMap((event) => event.data.rows);
    expect(rows.map((row) => [row.path, row.status, row.added, row.removed]).sort()).toEqual([
      ["added.txt", "only_other", 1, 0],
      ["same.txt", "identical", 0, 0],
      ["sub/changed.txt", "modified", 2, 1],
    ]);
    expect(ofRun.at(-1)).toEqual({ name: "folder_progress", data: { run, files: 3, done: true } });
    // A second run reaches the page too, numbered after the first.
    const second = await heardOfRun(page, "all");
    expect(second.run).toBe(run + 1);
    expect(errors).toEqual([]);
    await page.close();
  });
});
