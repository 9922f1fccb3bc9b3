// Drives the real page in Debian's Chromium against the browser test host.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const FIXTURES = path.join(path.dirname(fileURLToPath(import.meta.url)), "fixtures");

export function fixture(name) {
  return path.join(FIXTURES, name);
}

// Starts the host on two files; resolves once it printed the page's address.
export function startHost(sourcePath, otherPath) {
  const binary = process.env.TWINPANE_PAGE_HOST;
  if (!binary) throw new Error("TWINPANE_PAGE_HOST must name the twinpane-page-host binary");
  const child = spawn(binary, [sourcePath, otherPath], { stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(`page host exited with ${code}`)));
    readline.createInterface({ input: child.stdout }).once("line", (url) => {
      child.removeAllListeners("exit");
      resolve({ url, origin: new URL(url).origin, stop: () => child.kill("SIGTERM") });
    });
  });
}

export async function launchBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "twinpane-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.TWINPANE_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
    viewport: { width: 1280, height: 800 },
  });
  return {
    context,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Opens a fresh page that records its console lines and the files it fetched.
export async function openPage(browser, url, { beforeLoad } = {}) {
  const page = await browser.context.newPage();
  const consoleLines = [];
  const fetched = [];
  const errors = [];
  page.on("console", (message) => consoleLines.push(message.text()));
  page.on("pageerror", (error) => errors.push(error));
  page.on("request", (request) => fetched.push(new URL(request.url()).pathname));
  if (beforeLoad) await beforeLoad(page);
  await page.goto(url);
  return { page, consoleLines, fetched, errors };
}

// Rewrites the startup record the host answers, e.g. to give it languages.
export async function rewriteStartupRecord(page, rewrite) {
  await page.route("**/command", async (route) => {
    const call = JSON.parse(route.request().postData() ?? "{}");
    if (call.command !== "get_startup_data") return route.continue();
    const response = await route.fetch();
    const reply = await response.json();
    reply.value = rewrite(reply.value);
    await route.fulfill({ response, json: reply });
  });
}

export function countLines(lines, pattern) {
  return lines.filter((line) => pattern.test(line)).length;
}

// The source editor is the first on the page, the other editor the second.
export function editor(page, side) {
  return page.locator(".cm-editor").nth(side === "source" ? 0 : 1);
}
