// The page's code style. The plugin is imported rather than named so that it
// resolves from here whatever directory Prettier runs in (the format check
// runs from the repository root, over bench/ and the shell's test page too).
import * as sveltePlugin from "prettier-plugin-svelte";

export default {
  printWidth: 120,
  plugins: [sveltePlugin],
};
