// The page's light or dark theme, after the desktop's preference: dark when
// the desktop says so (the core reads its setting, and tells the page when it
// changes) or when the web view itself reports a dark preference, and
// following both as they change.
import { writable } from "svelte/store";
import { COMMANDS } from "./protocol.js";
import { invoke } from "./invoke.js";
import { EVENTS, onEvent } from "./events.js";
import { DARK_THEME, LIGHT_THEME } from "./themeColors.js";

// Whether the dark theme is on; the editors follow it (see appearance.js).
export const darkScheme = writable(false);

// The theme for what the desktop answered and what the web view prefers.
export function themeFor(desktopScheme, prefersDark) {
  return desktopScheme === "dark" || prefersDark ? DARK_THEME : LIGHT_THEME;
}

export function followColorScheme() {
  const query = window.matchMedia?.("(prefers-color-scheme: dark)") ?? null;
  let desktopScheme = null;
  const apply = () => {
    const theme = themeFor(desktopScheme, query?.matches === true);
    document.documentElement.dataset.theme = theme;
    darkScheme.set(theme === DARK_THEME);
  };
  // A change the program told of is newer than the answer to the page's
  // question, which may still be on its way.
  let told = false;
  apply();
  query?.addEventListener("change", apply);
  onEvent(EVENTS.color_scheme_changed, (scheme) => {
    told = true;
    desktopScheme = scheme;
    apply();
  });
  invoke(COMMANDS.get_color_scheme.name, {}).then(
    (answer) => {
      if (told) return;
      desktopScheme = answer;
      apply();
    },
    () => {},
  );
}
