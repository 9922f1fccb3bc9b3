import { defineConfig } from "vite";
import { svelte } from "@sveltejs/vite-plugin-svelte";

// The page-view counter's endpoint is fixed when the page is built. Without
// one the counter script finds an empty address and sends nothing.
function countEndpoint() {
  const endpoint = process.env.TWINPANE_COUNT_ENDPOINT ?? "";
  return {
    name: "twinpane-count-endpoint",
    transformIndexHtml(html) {
      return html.replace("%TWINPANE_COUNT_ENDPOINT%", escapeAttribute(endpoint));
    },
  };
}

function escapeAttribute(text) {
  return text.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;");
}

// Language modules are named after what they hold ("octave", "lang-python")
// rather than after their file ("dist", "index"), so a fetch says which
// language it brought.
function chunkFileName(chunk) {
  const id = chunk.facadeModuleId ?? "";
  const legacyMode = id.match(/\/legacy-modes\/mode\/([^/]+)\.js$/);
  const npmPackage = id.match(/\/node_modules\/(?:@[^/]+\/)?([^/]+)\//);
  const name = legacyMode?.[1] ?? npmPackage?.[1] ?? "[name]";
  return `assets/${name}-[hash].js`;
}

export default defineConfig({
  plugins: [svelte(), countEndpoint()],
  define: {
    __TWINPANE_READING_AIDS__: JSON.stringify(process.env.TWINPANE_READING_AIDS !== "off"),
  },
  build: {
    chunkSizeWarningLimit: 2000,
    rollupOptions: { output: { chunkFileNames: chunkFileName } },
  },
  test: {
    include: ["test/unit/**/*.test.js"],
  },
});
