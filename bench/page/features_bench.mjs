// Keystroke to repainted highlighting at 10k lines, for the page with its
// reading aids (aligned sides, overview strip, change list) against the page
// built without them (the twinpane_page_plain target, build/ui-dist-plain),
// side by side: the two builds take turns, round after round, on one pair of
// files and one browser.
//
//   node bench/page/features_bench.mjs HOST_BINARY PAGE_DIR PEER_PAGE_DIR [--rounds N] [--keys N]
// (BENCH_LINES=100000 picks another line count)
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { launchChromium, median, option, startHost } from "./common.mjs";
import { filePair } from "./file_pair.mjs";

const [hostBinary, pageDir, peerDir, ...rest] = process.argv.slice(2);
if (!hostBinary || !pageDir || !peerDir) {
  console.error("usage: node bench/page/features_bench.mjs HOST_BINARY PAGE_DIR PEER_PAGE_DIR [--rounds N] [--keys N]");
  process.exit(2);
}
const ROUNDS = option(rest, "--rounds", 5);
const KEYS = option(rest, "--keys", 15);
const LINES = Number(process.env.BENCH_LINES ?? 10000);

// As in page_bench.mjs: moments taken inside the page, "painted" being the
// first moment after the frame that follows the "Dispatched" line.
const PROBE = () => {
  window.__bench = { painted: [], keydowns: [], started: null };
  const afterNextPaint = (record) => requestAnimationFrame(() => setTimeout(() => record(performance.now()), 0));
  console.log = (...args) => {
    if (args[0] === "otherpos") window.__bench.started = performance.now();
    if (args[1] === "Dispatched") afterNextPaint((at) => window.__bench.painted.push(at));
  };
  document.addEventListener("keydown", () => window.__bench.keydowns.push(performance.now()), true);
};

async function keystrokes(context, url) {
  const page = await context.newPage();
  await page.addInitScript(PROBE);
  await page.goto(url);
  await page.waitForFunction(() => window.__bench.started !== null, null, { timeout: 120_000 });
  await page.locator(".cm-editor").nth(1).locator(".cm-line").first().click();
  const times = [];
  // The first key sends both texts whole; it is not what the user feels on every key.
  await page.keyboard.type("x");
  await page.waitForFunction(() => window.__bench.painted.length >= 1, null, { timeout: 120_000 });
  for (let i = 1; i <= KEYS; i++) {
    await page.keyboard.type("x");
    await page.waitForFunction((n) => window.__bench.painted.length >= n, i + 1, { timeout: 120_000 });
    const { keydowns, painted } = await page.evaluate(() => window.__bench);
    times.push(painted[i] - keydowns[i]);
  }
  await page.close();
  return times;
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), "twinpane-features-bench-"));
const context = await launchChromium(work);
try {
  const [source, other] = filePair(LINES);
  const sourcePath = path.join(work, "source.js");
  const otherPath = path.join(work, "other.js");
  fs.writeFileSync(sourcePath, source);
  fs.writeFileSync(otherPath, other);
  const builds = [
    { name: "with reading aids", dir: pageDir, times: [] },
    { name: "without (peer)", dir: peerDir, times: [] },
  ];
  for (let round = 0; round < ROUNDS; round++) {
    for (const build of builds) {
      const host = await startHost(hostBinary, build.dir, sourcePath, otherPath);
      try {
        build.times.push(...(await keystrokes(context, host.url)));
      } finally {
        host.stop();
      }
    }
  }
  const peer = median(builds[1].times);
  console.log(`| page (${LINES} lines) | keystroke to painted, median (ms) | min | max | ratio to peer |`);
  console.log(`|---|---:|---:|---:|---:|`);
  for (const build of builds) {
    const m = median(build.times);
    console.log(
      `| ${build.name} | ${m.toFixed(1)} | ${Math.min(...build.times).toFixed(1)} | ` +
        `${Math.max(...build.times).toFixed(1)} | ${(m / peer).toFixed(2)} |`,
    );
  }
} finally {
  await context.close();
  fs.rmSync(work, { recursive: true, force: true });
}
