// Times the folder view's file list in Chromium against the browser test
// host, on two generated folders whose comparison lists FILES rows (100,000
// unless BENCH_FILES says otherwise): half the files differ in one line, the
// other half are only in the source folder. Measures, from the page's start:
// the first row shown, and every row listed once the core's run is done; the
// longest task the page ran in between (the rows arrive in batches while the
// reader may scroll); and a jump of the list's scroll position to the next
// painted frame, at random places.
//
//   node bench/page/folder_bench.mjs HOST_BINARY PAGE_DIR [--rounds N] [--jumps N]
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { launchChromium, median, option, startHost } from "./common.mjs";

const [hostBinary, pageDir, ...rest] = process.argv.slice(2);
if (!hostBinary || !pageDir) {
  console.error("usage: node bench/page/folder_bench.mjs HOST_BINARY PAGE_DIR [--rounds N] [--jumps N]");
  process.exit(2);
}
const ROUNDS = option(rest, "--rounds", 3);
const JUMPS = option(rest, "--jumps", 20);
const FILES = Number(process.env.BENCH_FILES ?? 100_000);
// Files per folder, as a source tree might have.
const PER_FOLDER = 100;

function makeTrees(work) {
  const source = path.join(work, "source");
  const other = path.join(work, "other");
  for (let i = 0; i < FILES; i++) {
    const folder = `d${String(Math.floor(i / PER_FOLDER)).padStart(4, "0")}`;
    const name = `f${String(i).padStart(6, "0")}.txt`;
    fs.mkdirSync(path.join(source, folder), { recursive: true });
    fs.writeFileSync(path.join(source, folder, name), `first\nline ${i}\nlast\n`);
    if (i % 2 === 1) continue;
    fs.mkdirSync(path.join(other, folder), { recursive: true });
    fs.writeFileSync(path.join(other, folder, name), `first\nline ${i} changed\nlast\n`);
  }
  return { source, other };
}

// Moments taken inside the page: the first row, the done line, and every
// long task (over 50 ms) the browser saw, with its start.
const PROBE = () => {
  window.__bench = { firstRow: null, done: null, longTasks: [] };
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries())
      window.__bench.longTasks.push({ start: entry.startTime, duration: entry.duration });
  }).observe({ type: "longtask", buffered: true });
  const watch = () => {
    if (window.__bench.firstRow === null && document.querySelector(".file-row")) {
      window.__bench.firstRow = performance.now();
    }
    if (/ files compared$/.test(document.querySelector(".file-progress")?.textContent ?? "")) {
      window.__bench.done = performance.now();
      return;
    }
    requestAnimationFrame(watch);
  };
  requestAnimationFrame(watch);
};

async function round(context, url) {
  const page = await context.newPage();
  await page.addInitScript(PROBE);
  await page.goto(url);
  await page.waitForFunction(() => window.__bench.done !== null, null, { timeout: 600_000, polling: 200 });
  const listed = await page.evaluate(() => ({ ...window.__bench }));
  const rows = await page.evaluate(() => document.querySelector(".file-rows > div").offsetHeight / 24);
  const jumps = [];
  for (let i = 0; i < JUMPS; i++) {
    jumps.push(
      await page.evaluate(
        (fraction) =>
          new Promise((resolve) => {
            const list = document.querySelector(".file-rows");
            const start = performance.now();
            list.scrollTop = fraction * list.scrollHeight;
            requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
          }),
        Math.random(),
      ),
    );
  }
  await page.close();
  // The page's own start (scripts, editors) comes before the first row; only
  // what runs while the rows arrive counts.
  const whileListing = listed.longTasks.filter((task) => task.start >= listed.firstRow).map((task) => task.duration);
  return { ...listed, longTasks: whileListing, rows, jump: median(jumps) };
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), "twinpane-folder-bench-"));
try {
  const made = performance.now();
  const { source, other } = makeTrees(work);
  console.log(`${FILES} files made in ${((performance.now() - made) / 1000).toFixed(1)} s`);
  const context = await launchChromium(work);
  const results = [];
  for (let r = 0; r < ROUNDS; r++) {
    // A host of each round's own: each page starts its own run.
    const host = await startHost(hostBinary, pageDir, source, other);
    try {
      results.push(await round(context, host.url));
    } finally {
      host.stop();
    }
  }
  await context.close();
  const ms = (value) => `${Math.round(value)} ms`;
  console.log(`rows in the list (folders and files): ${results[0].rows}`);
  console.log(`first row shown:      ${ms(median(results.map((r) => r.firstRow)))}`);
  console.log(`every row listed:     ${ms(median(results.map((r) => r.done)))}`);
  console.log(`longest task:         ${ms(median(results.map((r) => Math.max(0, ...r.longTasks))))}`);
  console.log(`long tasks in all:    ${ms(median(results.map((r) => r.longTasks.reduce((a, b) => a + b, 0))))}`);
  console.log(`scroll jump to paint: ${ms(median(results.map((r) => r.jump)))}`);
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
