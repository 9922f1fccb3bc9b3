import daisyui from "daisyui";
import plugin from "tailwindcss/plugin";
import { DARK_THEME, LIGHT_THEME, cssVariables, dark } from "./src/themeColors.js";

// The page's colour variables (see src/themeColors.js): the light set on the
// document and under the light theme, the dark set under the dark theme.
const themeVariables = plugin(({ addBase }) => {
  addBase({
    [`:root, [data-theme="${LIGHT_THEME}"]`]: cssVariables("light"),
    [`[data-theme="${DARK_THEME}"]`]: {
      ...cssVariables("dark"),
      ...Object.fromEntries(Object.entries(dark.surfaces).map(([name, value]) => [`--tp-dark-${name}`, value])),
      ...Object.fromEntries(Object.entries(dark.text).map(([name, value]) => [`--tp-dark-${name}`, value])),
    },
  });
});

export default {
  content: ["./index.html", "./src/**/*.{svelte,js}"],
  plugins: [daisyui, themeVariables],
  daisyui: {
    themes: [LIGHT_THEME, { [DARK_THEME]: { ...dark.base, "color-scheme": "dark" } }],
    logs: false,
  },
};
