// The start-up trace, on when the program runs with TWINPANE_TRACE=1. The
// program then loads the page with "?trace=<ms>", its own start as a wall
// clock time, and the page writes each of its milestones as the program
// writes its own, "trace: <ms> <milestone>", counted from that start and
// carried to the program's standard error by the `warn` command. Without the
// query nothing is measured or sent.

import { invoke } from "./invoke.js";
import { COMMANDS } from "./protocol.js";

const start = Number.parseFloat(new URLSearchParams(globalThis.location?.search ?? "").get("trace") ?? "");
const tracing = Number.isFinite(start);

export function traceMilestone(milestone) {
  if (!tracing) return;
  const at = performance.timeOrigin + performance.now() - start;
  invoke(COMMANDS.warn.name, { msg: `trace: ${at.toFixed(1)} ${milestone}` }).catch(() => {});
}

// The milestone once the next frame is drawn: a frame callback runs just
// before that frame's layout and paint, and a task it queues runs after them.
export function traceNextFrame(milestone) {
  if (!tracing) return;
  requestAnimationFrame(() => setTimeout(() => traceMilestone(milestone)));
}

// main.js imports this module first, and imported modules run in the order
// they are imported: this is the page's first script.
traceMilestone("first script run");
