// Where a toolbar toggle's time goes, from a Chromium trace of the page's main
// thread: for the click on the toggle up to the first moment after the next
// painted frame (as hide_bench.mjs times it), the thread's CPU time and how
// much of it the browser spent restyling and laying out, how many elements and
// layout objects that touched, and which of those passes script forced by
// reading layout (named by the function that read). CPU time, unlike the wall
// clock, barely moves with the machine's load, so builds can be weighed on a
// busy machine.
//
//   node bench/page/toggle_trace.mjs HOST_BINARY PAGE_DIR [--lines N] [--toggles N] [--button NAME]
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { launchChromium, median, option, startHost } from "./common.mjs";
import { filePair } from "./file_pair.mjs";

const [hostBinary, pageDir, ...rest] = process.argv.slice(2);
if (!hostBinary || !pageDir) {
  console.error(
    "usage: node bench/page/toggle_trace.mjs HOST_BINARY PAGE_DIR [--lines N] [--toggles N] [--button NAME]",
  );
  process.exit(2);
}
const LINES = option(rest, "--lines", 100_000);
const TOGGLES = option(rest, "--toggles", 6);
const BUTTON = rest.includes("--button") ? rest[rest.indexOf("--button") + 1] : "Hide unchanged lines";

// The click and the painted moment as user timing marks, which the trace holds.
const PROBE = () => {
  window.__bench = { painted: 0, started: false };
  console.log = (...args) => {
    if (args[0] === "otherpos") window.__bench.started = true;
  };
  document.addEventListener(
    "click",
    () => {
      performance.mark("toggle-click");
      requestAnimationFrame(() =>
        setTimeout(() => {
          performance.mark("toggle-painted");
          window.__bench.painted++;
        }, 0),
      );
    },
    true,
  );
};

const CATEGORIES = [
  "devtools.timeline",
  "disabled-by-default-devtools.timeline",
  // The script behind a forced pass.
  "disabled-by-default-devtools.timeline.stack",
  "blink.user_timing",
].join(",");

async function traceToggles(page) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on("Tracing.dataCollected", ({ value }) => events.push(...value));
  const complete = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
  await cdp.send("Tracing.start", { categories: CATEGORIES, transferMode: "ReportEvents" });
  const toggle = page.getByRole("button", { name: BUTTON });
  for (let i = 1; i <= TOGGLES * 2; i++) {
    await toggle.click();
    await page.waitForFunction((n) => window.__bench.painted >= n, i);
    await page.waitForTimeout(250);
  }
  await cdp.send("Tracing.end");
  await complete;
  return events;
}

// One figure per toggle, from the main thread's complete events between the
// click and the painted mark.
function figures(events) {
  const marks = (name) =>
    events
      .filter((event) => event.name === name)
      .map((event) => event.ts)
      .sort((a, b) => a - b);
  const clicks = marks("toggle-click");
  const painted = marks("toggle-painted");
  const pid = events.find((event) => event.name === "toggle-click").pid;
  const main = events.find((e) => e.pid === pid && e.name === "thread_name" && e.args.name === "CrRendererMain");
  const complete = events.filter((e) => e.pid === pid && e.tid === main.tid && e.ph === "X");
  const cpu = (event) => (event.tdur ?? event.dur) / 1000;
  return clicks.map((from, i) => {
    const to = painted[i];
    const inside = complete.filter((event) => event.ts >= from && event.ts < to);
    const tasks = complete.filter((event) => event.name === "RunTask" && event.ts < to && event.ts + event.dur > from);
    const styles = inside.filter((event) => event.name === "UpdateLayoutTree");
    const layouts = inside.filter((event) => event.name === "Layout");
    const forcedBy = (event) =>
      event.args?.beginData?.stackTrace
        ?.slice(0, 2)
        .map((frame) => frame.functionName || "(anonymous)")
        .join(" < ");
    return {
      wall: (to - from) / 1000,
      cpu: tasks.reduce((sum, task) => sum + cpu(task), 0),
      style: styles.reduce((sum, event) => sum + cpu(event), 0),
      elements: styles.reduce((sum, event) => sum + (event.args?.elementCount ?? 0), 0),
      layout: layouts.reduce((sum, event) => sum + cpu(event), 0),
      objects: layouts.reduce((sum, event) => sum + (event.args?.beginData?.dirtyObjects ?? 0), 0),
      forced: [...styles, ...layouts]
        .sort((a, b) => a.ts - b.ts)
        .filter(forcedBy)
        .map((event) => `${event.name} by ${forcedBy(event)}`),
    };
  });
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), "twinpane-toggle-trace-"));
const context = await launchChromium(work);
try {
  const [source, other] = filePair(LINES);
  fs.writeFileSync(path.join(work, "source.js"), source);
  fs.writeFileSync(path.join(work, "other.js"), other);
  const host = await startHost(hostBinary, pageDir, path.join(work, "source.js"), path.join(work, "other.js"));
  let toggles;
  try {
    const page = await context.newPage();
    await page.addInitScript(PROBE);
    await page.goto(host.url);
    await page.waitForFunction(() => window.__bench.started, null, { timeout: 120_000 });
    await page.waitForTimeout(500);
    toggles = figures(await traceToggles(page));
  } finally {
    host.stop();
  }
  console.log(`"${BUTTON}", ${LINES} lines, medians of ${TOGGLES} toggles each way`);
  console.log("| toggle | wall (ms) | main thread CPU (ms) | style (ms) | elements | layout (ms) | objects |");
  console.log("|---|---:|---:|---:|---:|---:|---:|");
  for (const [name, parity] of [
    ["on", 0],
    ["off", 1],
  ]) {
    const list = toggles.filter((_, i) => i % 2 === parity);
    const m = (key) => median(list.map((toggle) => toggle[key]));
    console.log(
      `| ${name} | ${m("wall").toFixed(1)} | ${m("cpu").toFixed(1)} | ${m("style").toFixed(1)} | ` +
        `${Math.round(m("elements"))} | ${m("layout").toFixed(1)} | ${Math.round(m("objects"))} |`,
    );
    console.log(`  passes forced by script, first toggle ${name}: ${list[0].forced.join(", ") || "none"}`);
  }
} finally {
  await context.close();
  fs.rmSync(work, { recursive: true, force: true });
}
