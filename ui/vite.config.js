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

export default defineConfig({
  plugins: [svelte(), countEndpoint()],
  build: { chunkSizeWarningLimit: 2000 },
  test: {
    include: ["test/unit/**/*.test.js"],
  },
});
