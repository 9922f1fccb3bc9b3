// The reader's choices of how to show a diff, shared by the toolbar that
// changes them, the editors that follow them and the settings that keep them.
import { writable } from "svelte/store";
import protocol from "./protocol.js";

// How white space counts in the diff: one of protocol.whitespace.choices.
export const whitespace = writable(protocol.whitespace.default);
// Runs of unchanged lines folded away behind a bar.
export const hideUnchanged = writable(false);
// Long lines wrapped at the pane's width.
export const wrapLines = writable(false);
