// What the page benchmarks share: Chromium from the page's own packages, the
// browser test host serving a given build of the page, and small helpers.
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const uiRequire = createRequire(path.join(here, "../../ui/package.json"));
const { chromium } = uiRequire("playwright-core");

// The number after `name` among the command-line arguments, or `fallback`.
export function option(args, name, fallback) {
  const at = args.indexOf(name);
  return at < 0 ? fallback : Number(args[at + 1]);
}

// Starts the host on two files, serving the page from `pageDir`; resolves
// once it printed the page's address.
export function startHost(hostBinary, pageDir, sourcePath, otherPath) {
  const child = spawn(hostBinary, ["--page-dir", pageDir, sourcePath, otherPath], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  return new Promise((resolve, reject) => {
    child.once("exit", (code) => reject(new Error(`host exited with ${code}`)));
    readline.createInterface({ input: child.stdout }).once("line", (url) => {
      child.removeAllListeners("exit");
      resolve({ url, stop: () => child.kill("SIGTERM") });
    });
  });
}

// Debian's Chromium, headless, with a profile of its own under `work`.
export function launchChromium(work) {
  return chromium.launchPersistentContext(path.join(work, "profile"), {
    executablePath: "/usr/bin/chromium",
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
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}
