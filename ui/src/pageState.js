// What the page has been through that it shows nowhere else, for the tests
// and tools that drive it from outside. The page exposes it read-only as
// `window.__twinpane`.

const languageLoadFailures = [];

export const pageState = Object.freeze({
  // The editors whose language module could not be loaded and that show
  // plain text instead, in the order they failed: the detector's name, the
  // catalogue entry and the loader's error message.
  get languageLoadFailures() {
    return languageLoadFailures.map((failure) => ({ ...failure }));
  },
});

export function noteLanguageLoadFailure(language, catalogue, error) {
  languageLoadFailures.push({ language, catalogue, error: error instanceof Error ? error.message : String(error) });
}

if (typeof window !== "undefined") {
  Object.defineProperty(window, "__twinpane", { value: pageState });
}
