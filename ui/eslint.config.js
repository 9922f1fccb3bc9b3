// Lint rules for the page and for the other JavaScript that drives or hosts it:
// the page's tests, the page benchmarks in bench/page and the shell's bridge
// test page. Every pattern is anchored at the repository root, so the same
// rules hold whether ESLint runs here or from the root (`npm run lint` does
// the latter, to reach bench/ and tests/).
import path from "node:path";
import { fileURLToPath } from "node:url";
import js from "@eslint/js";
import svelte from "eslint-plugin-svelte";
import globals from "globals";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

const configs = [
  { ignores: ["ui/dist/**", "ui/public/**", "ui/test-artifacts/**", "build*/**"] },
  js.configs.recommended,
  ...svelte.configs["flat/recommended"],
  {
    files: ["ui/src/**/*.{js,svelte}"],
    languageOptions: {
      globals: {
        ...globals.browser,
        // Set by the build (vite.config.js): whether the reading aids are in.
        __TWINPANE_READING_AIDS__: "readonly",
      },
    },
    rules: {
      // The page writes to the console only through consoleLines.js.
      "no-console": "error",
    },
  },
  {
    files: ["ui/src/consoleLines.js"],
    rules: { "no-console": "off" },
  },
  {
    // Node scripts that also hand functions to the browser to run in the page.
    files: ["ui/test/**/*.js", "bench/page/**/*.mjs"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  {
    files: ["ui/*.config.js"],
    languageOptions: { globals: globals.node },
  },
  {
    files: ["tests/shell/fixtures/bridge-page/assets/**/*.js"],
    languageOptions: { globals: globals.browser },
  },
];

export default configs.map((config) => ({ ...config, basePath: root }));
