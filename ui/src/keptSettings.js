// The reader's choices kept between runs: read once at start into the
// stores of viewSettings.js, and each change written back at once. A core
// that keeps nothing (or cannot) leaves the defaults; the page works the same.
import { get } from "svelte/store";
import protocol, { COMMANDS } from "./protocol.js";
import { invoke } from "./invoke.js";
import { hideUnchanged, whitespace, wrapLines } from "./viewSettings.js";

const isBoolean = (value) => typeof value === "boolean";

// Each store, the key it is kept under, and which kept values it takes.
const KEPT = [
  { store: whitespace, key: "whitespace", valid: (value) => protocol.whitespace.choices.includes(value) },
  { store: hideUnchanged, key: "hide_unchanged", valid: isBoolean },
  { store: wrapLines, key: "wrap_lines", valid: isBoolean },
];

// Sets the stores from what was kept; a key missing or out of range keeps
// its store's default.
export function applyKeptSettings(kept) {
  if (kept === null || typeof kept !== "object") return;
  for (const { store, key, valid } of KEPT) {
    if (valid(kept[key])) store.set(kept[key]);
  }
}

export async function loadKeptSettings() {
  try {
    applyKeptSettings(await invoke(COMMANDS.get_settings.name, {}));
  } catch {
    // Nothing kept, or no way to keep it: the defaults.
  }
}

// From now on, writes each choice the reader changes. Returns a function
// that stops it.
export function keepSettings() {
  const stops = KEPT.map(({ store, key }) => {
    let current = get(store);
    return store.subscribe((value) => {
      if (value === current) return;
      current = value;
      const settings = { [key]: value };
      invoke(COMMANDS.set_settings.name, { [COMMANDS.set_settings.args.settings]: settings }).catch(() => {});
    });
  });
  return () => stops.forEach((stop) => stop());
}
