import daisyui from "daisyui";

export default {
  content: ["./index.html", "./src/**/*.{svelte,js}"],
  plugins: [daisyui],
  daisyui: { themes: ["retro"], logs: false },
};
