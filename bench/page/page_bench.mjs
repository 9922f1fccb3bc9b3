// Times the page in Chromium against the browser test host:
// - page ready: from navigation start to both editors painted with the
//   startup highlighting (the frame after the "otherpos" line);
// - keystroke: from a key press in the right editor to the "Dispatched" line
//   (the answer applied to both editors), and to the next painted frame;
// for generated file pairs of 1k, 10k and 100k lines, plus the sizes of the
// page's main script, stylesheet and language modules.
//
//   node bench/page/page_bench.mjs HOST_BINARY PAGE_DIR [--loads N] [--keys N]
// (BENCH_SIZES=1000,10000 picks other line counts)
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import { textChange } from "../../ui/src/invoke.js";
import { launchChromium, median, option, startHost } from "./common.mjs";
import { filePair } from "./file_pair.mjs";

const [hostBinary, pageDir, ...rest] = process.argv.slice(2);
if (!hostBinary || !pageDir) {
  console.error("usage: node bench/page/page_bench.mjs HOST_BINARY PAGE_DIR [--loads N] [--keys N]");
  process.exit(2);
}
const LOADS = option(rest, "--loads", 5);
const KEYS = option(rest, "--keys", 15);
const SIZES = (process.env.BENCH_SIZES ?? "1000,10000,100000").split(",").map(Number);

// Notes the moments the page reaches, by the page's own clock. The console
// lines are kept in the page: forwarding each one to the driving process
// (the window has no such listener) would dominate what is measured.
// "Painted" is the first moment after the next frame has been drawn: a task
// queued from that frame's animation callback runs once its paint is done.
// It is taken inside the page, so the driving process's polling adds nothing.
const PROBE = () => {
  window.__bench = { dispatched: [], painted: [], keydowns: [], started: null, ready: null };
  const afterNextPaint = (record) => requestAnimationFrame(() => setTimeout(() => record(performance.now()), 0));
  console.log = (...args) => {
    if (args[0] === "otherpos") {
      window.__bench.started = performance.now();
      afterNextPaint((at) => (window.__bench.ready = at));
    }
    if (args[1] === "Dispatched") {
      window.__bench.dispatched.push(performance.now());
      afterNextPaint((at) => window.__bench.painted.push(at));
    }
  };
  document.addEventListener("keydown", () => window.__bench.keydowns.push(performance.now()), true);
};

// The same diff_line calls without the browser, sent as the page sends them
// (both texts whole once, then each keystroke's texts as changes of those):
// the host's HTTP round trip and the core's diff, which set the floor under
// the keystroke figures.
async function commandAlone(url, source, other) {
  const token = new URL(url).searchParams.get("token");
  const post = async (texts) => {
    const response = await fetch(new URL("/command", url), {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Twinpane-Token": token },
      body: JSON.stringify({ command: "diff_line", args: {}, texts }),
    });
    return response.json();
  };
  const first = await post({ src: { text: source }, toDiff: { text: other } });
  let base = { src: source, toDiff: other };
  let ids = first.texts;
  const times = [];
  for (let i = 0; i < KEYS; i++) {
    const start = performance.now();
    const typed = { src: base.src, toDiff: "x" + base.toDiff };
    const texts = {};
    for (const name of ["src", "toDiff"]) {
      texts[name] = { base: ids[name], ...textChange(base[name], typed[name]) };
    }
    ids = (await post(texts)).texts;
    times.push(performance.now() - start);
    base = typed;
  }
  return median(times);
}

async function measure(context, url) {
  const ready = [];
  for (let i = 0; i < LOADS; i++) {
    const page = await context.newPage();
    await page.addInitScript(PROBE);
    await page.goto(url);
    await page.waitForFunction(() => window.__bench.ready !== null, null, { timeout: 120_000 });
    ready.push(await page.evaluate(() => window.__bench.ready));
    await page.close();
  }

  const page = await context.newPage();
  await page.addInitScript(PROBE);
  await page.goto(url);
  await page.waitForFunction(() => window.__bench.started !== null, null, { timeout: 120_000 });
  await page.locator(".cm-editor").nth(1).locator(".cm-line").first().click();
  const toDispatched = [];
  const toPainted = [];
  for (let i = 0; i < KEYS; i++) {
    await page.keyboard.type("x");
    await page.waitForFunction((n) => window.__bench.painted.length >= n, i + 1, { timeout: 120_000 });
    const { keydowns, dispatched, painted } = await page.evaluate(() => window.__bench);
    toDispatched.push(dispatched[i] - keydowns[i]);
    toPainted.push(painted[i] - keydowns[i]);
  }
  await page.close();
  return { ready: median(ready), toDispatched: median(toDispatched), toPainted: median(toPainted) };
}

function sizes() {
  const assets = path.join(pageDir, "assets");
  const files = fs.readdirSync(assets).map((name) => {
    const content = fs.readFileSync(path.join(assets, name));
    return { name, bytes: content.length, gzip: zlib.gzipSync(content).length };
  });
  const main = files.find((f) => /^index-.*\.js$/.test(f.name));
  const style = files.find((f) => /^index-.*\.css$/.test(f.name));
  const modules = files.filter((f) => f.name.endsWith(".js") && f !== main && f.name !== "count.js");
  return { main, style, counter: files.find((f) => f.name === "count.js"), modules };
}

const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;

const work = fs.mkdtempSync(path.join(os.tmpdir(), "twinpane-page-bench-"));
const context = await launchChromium(work);
try {
  console.log(
    `| lines | page ready (ms) | keystroke to "Dispatched" (ms) | keystroke to painted (ms) | diff_line alone (ms) |`,
  );
  console.log(`|---:|---:|---:|---:|---:|`);
  for (const lines of SIZES) {
    const [source, other] = filePair(lines);
    const sourcePath = path.join(work, `source-${lines}.js`);
    const otherPath = path.join(work, `other-${lines}.js`);
    fs.writeFileSync(sourcePath, source);
    fs.writeFileSync(otherPath, other);
    const host = await startHost(hostBinary, pageDir, sourcePath, otherPath);
    try {
      const result = await measure(context, host.url);
      const alone = await commandAlone(host.url, source, other);
      console.log(
        `| ${lines} | ${result.ready.toFixed(0)} | ${result.toDispatched.toFixed(1)} | ` +
          `${result.toPainted.toFixed(1)} | ${alone.toFixed(1)} |`,
      );
    } finally {
      host.stop();
    }
  }
  const { main, style, counter, modules } = sizes();
  console.log();
  console.log(`main script ${main.name}: ${kb(main.bytes)} (${kb(main.gzip)} gzip)`);
  console.log(`stylesheet ${style.name}: ${kb(style.bytes)} (${kb(style.gzip)} gzip)`);
  console.log(`counter script count.js: ${kb(counter.bytes)}`);
  const moduleSizes = modules.map((m) => m.bytes);
  console.log(
    `language and support modules: ${modules.length}, median ${kb(median(moduleSizes))}, ` +
      `largest ${kb(Math.max(...moduleSizes))}, all together ${kb(moduleSizes.reduce((a, b) => a + b, 0))}`,
  );
  for (const m of [...modules].sort((a, b) => b.bytes - a.bytes)) {
    console.log(`  ${m.name}: ${kb(m.bytes)} (${kb(m.gzip)} gzip)`);
  }
} finally {
  await context.close();
  fs.rmSync(work, { recursive: true, force: true });
}
