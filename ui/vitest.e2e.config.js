import { defineConfig } from "vite";

// The browser tests: one Chromium at a time against the test host.
export default defineConfig({
  test: {
    include: ["test/e2e/**/*.test.js"],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
    // A poll waits for the page to reach a state; on a loaded machine a page can take well over
    // the default second to start, and waiting longer costs nothing when it is quick.
    expect: { poll: { timeout: 15_000 } },
  },
});
