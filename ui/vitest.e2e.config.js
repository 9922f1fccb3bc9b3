import { defineConfig } from "vite";

// The browser tests: one Chromium at a time against the test host.
export default defineConfig({
  test: {
    include: ["test/e2e/**/*.test.js"],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
