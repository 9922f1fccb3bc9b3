// Times a toolbar toggle ("Hide unchanged lines", or the one --button names,
// such as "Wrap lines") in Chromium against the browser test host: from the
// click on the toggle to the next painted frame, switching it on and off in
// turn, for a 30-line pair (the peer) and a 100k-line pair.
//
//   node bench/page/hide_bench.mjs HOST_BINARY PAGE_DIR [--rounds N] [--toggles N] [--button NAME]
// (BENCH_SIZES=30,100000 picks other line counts; the first is the peer)
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { launchChromium, median, option, startHost } from "./common.mjs";
import { filePair } from "./file_pair.mjs";

const [hostBinary, pageDir, ...rest] = process.argv.slice(2);
if (!hostBinary || !pageDir) {
  console.error(
    "usage: node bench/page/hide_bench.mjs HOST_BINARY PAGE_DIR [--rounds N] [--toggles N] [--button NAME]",
  );
  process.exit(2);
}
const ROUNDS = option(rest, "--rounds", 3);
const TOGGLES = option(rest, "--toggles", 10);
const SIZES = (process.env.BENCH_SIZES ?? "30,100000").split(",").map(Number);
const BUTTON = rest.includes("--button") ? rest[rest.indexOf("--button") + 1] : "Hide unchanged lines";

// As in page_bench.mjs: moments taken inside the page, "painted" being the
// first moment after the frame that follows the click.
const PROBE = () => {
  window.__bench = { clicks: [], painted: [], started: null };
  const afterNextPaint = (record) => requestAnimationFrame(() => setTimeout(() => record(performance.now()), 0));
  console.log = (...args) => {
    if (args[0] === "otherpos") window.__bench.started = performance.now();
  };
  document.addEventListener(
    "click",
    () => {
      window.__bench.clicks.push(performance.now());
      afterNextPaint((at) => window.__bench.painted.push(at));
    },
    true,
  );
};

// Each toggle's time, on and off apart.
async function toggles(context, url) {
  const page = await context.newPage();
  await page.addInitScript(PROBE);
  await page.goto(url);
  await page.waitForFunction(() => window.__bench.started !== null, null, { timeout: 120_000 });
  // Let the start-up scroll settle.
  await page.waitForTimeout(500);
  const toggle = page.getByRole("button", { name: BUTTON });
  const times = { on: [], off: [] };
  for (let i = 0; i < TOGGLES * 2; i++) {
    await toggle.click();
    await page.waitForFunction((n) => window.__bench.painted.length >= n, i + 1, { timeout: 120_000 });
    const { clicks, painted } = await page.evaluate(() => window.__bench);
    times[i % 2 === 0 ? "on" : "off"].push(painted[i] - clicks[i]);
    // A pause as a reader's would be, so that one toggle's later frames do not fall into the next.
    await page.waitForTimeout(100);
  }
  await page.close();
  return times;
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), "twinpane-hide-bench-"));
const context = await launchChromium(work);
try {
  const results = SIZES.map((lines) => ({ lines, on: [], off: [] }));
  for (let round = 0; round < ROUNDS; round++) {
    for (const result of results) {
      const [source, other] = filePair(result.lines);
      const sourcePath = path.join(work, `source-${result.lines}.js`);
      const otherPath = path.join(work, `other-${result.lines}.js`);
      fs.writeFileSync(sourcePath, source);
      fs.writeFileSync(otherPath, other);
      const host = await startHost(hostBinary, pageDir, sourcePath, otherPath);
      try {
        const times = await toggles(context, host.url);
        result.on.push(...times.on);
        result.off.push(...times.off);
      } finally {
        host.stop();
      }
    }
  }
  const peer = results[0];
  console.log(
    `| lines | toggle on to painted, median (ms) | ratio to peer | toggle off to painted (ms) | ratio to peer |`,
  );
  console.log(`|---:|---:|---:|---:|---:|`);
  for (const result of results) {
    const on = median(result.on);
    const off = median(result.off);
    console.log(
      `| ${result.lines} | ${on.toFixed(1)} | ${(on / median(peer.on)).toFixed(2)} | ` +
        `${off.toFixed(1)} | ${(off / median(peer.off)).toFixed(2)} |`,
    );
  }
} finally {
  await context.close();
  fs.rmSync(work, { recursive: true, force: true });
}
