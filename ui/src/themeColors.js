// The colours of the page's two themes, in one table: the stylesheet's
// variables, the dark daisyUI theme, the overview's marks and the dark
// syntax colours all come from here, and a unit test holds every text colour
// of the dark theme to a readable contrast on every surface it can sit on.
//
// Colours are "#rrggbb" or "#rrggbbaa"; a translucent surface is laid over
// the editor's background.

export const LIGHT_THEME = "retro";
export const DARK_THEME = "twinpane-dark";

// The diff tints, by CSS variable (without the leading "--tp-").
export const light = Object.freeze({
  "deleted-line": "#d2b9d280",
  "deleted-line-active": "#c0a1ba80",
  "deleted-emphasis": "#be8989",
  "added-line": "#b0dbd280",
  "added-line-active": "#98c9be80",
  "added-emphasis": "#89be91",
  "overview-deleted": "#d2b9d280",
  "overview-added": "#b0dbd280",
});

// The dark theme: daisyUI's base colours, then the editor's surfaces (what
// text is drawn on), its text colours and the overview's marks.
export const dark = Object.freeze({
  base: Object.freeze({
    "base-100": "#1d1f24",
    "base-200": "#25282e",
    "base-300": "#30343c",
    "base-content": "#e6e3da",
    primary: "#8fb8e8",
    "primary-content": "#1d1f24",
    secondary: "#d0a8e0",
    "secondary-content": "#1d1f24",
    accent: "#8fe0c8",
    "accent-content": "#1d1f24",
    neutral: "#3a3e47",
    "neutral-content": "#e6e3da",
    info: "#9fd0ff",
    success: "#b5e8a0",
    warning: "#ffc890",
    error: "#ffabab",
  }),
  // Everything editor text can sit on, the tints by their CSS variable.
  surfaces: Object.freeze({
    background: "#1d1f24",
    gutter: "#25282e",
    "gutter-active": "#30343c",
    "deleted-line": "#5a2f4a80",
    "deleted-line-active": "#6a3a5a80",
    "deleted-emphasis": "#6b3350",
    "added-line": "#2b5a5080",
    "added-line-active": "#346a5e80",
    "added-emphasis": "#265234",
    spacer: "#e6e3da0d",
    "active-line": "#99eeff14",
    selection: "#323f5c",
    "search-match": "#7a6a2080",
    "search-match-selected": "#8a4a2080",
    "matching-bracket": "#4a5a8080",
  }),
  // The editor's text, its line numbers, and each syntax colour.
  text: Object.freeze({
    text: "#e6e3da",
    "gutter-text": "#bcc0c8",
    keyword: "#e0b0ff",
    atom: "#a8c8ff",
    literal: "#b5e8a0",
    string: "#ffb8a8",
    regexp: "#ffc890",
    definition: "#9fd0ff",
    local: "#d0b8ff",
    type: "#8fe0c8",
    class: "#90e0e8",
    macro: "#b0d8e8",
    property: "#a8c0ff",
    comment: "#d8c08c",
    invalid: "#ffabab",
    meta: "#c8d0c8",
  }),
  // Marks on the overview strip, drawn on the gutter colour.
  overview: Object.freeze({
    "overview-deleted": "#c07aa0",
    "overview-added": "#5fb89a",
  }),
});

// The CSS variables each theme sets for the stylesheet (app.css).
export function cssVariables(theme) {
  const table =
    theme === "dark"
      ? {
          ...Object.fromEntries(
            Object.entries(dark.surfaces).filter(([name]) => name.startsWith("deleted") || name.startsWith("added")),
          ),
          ...dark.overview,
        }
      : light;
  return Object.fromEntries(Object.entries(table).map(([name, value]) => [`--tp-${name}`, value]));
}

// WCAG 2 relative luminance and contrast ratio.
function channels(hex) {
  const value = hex.slice(1);
  const rgb = [0, 2, 4].map((i) => parseInt(value.slice(i, i + 2), 16));
  const alpha = value.length === 8 ? parseInt(value.slice(6, 8), 16) / 255 : 1;
  return { rgb, alpha };
}

// A translucent colour laid over an opaque one, as the screen shows it.
export function composite(colour, background) {
  const top = channels(colour);
  const bottom = channels(background);
  const mixed = top.rgb.map((c, i) => Math.round(c * top.alpha + bottom.rgb[i] * (1 - top.alpha)));
  return `#${mixed.map((c) => c.toString(16).padStart(2, "0")).join("")}`;
}

export function relativeLuminance(hex) {
  const [r, g, b] = channels(hex).rgb.map((c) => {
    const s = c / 255;
    return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

export function contrastRatio(a, b) {
  const la = relativeLuminance(a);
  const lb = relativeLuminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}
