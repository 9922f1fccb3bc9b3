// Which language each editor is highlighted in, and what its pane header
// names: the detector's language for the file the pane shows, until the
// reader picks another from the header's list. The pick holds for that pane
// until another file is loaded into it; whatever loads a file calls
// resetLanguage with the new file's detected language.
import { writable } from "svelte/store";
import { editors, setEditorLanguage } from "./editors.js";
import { choiceSupport, detectedChoice, detectedSupport, PLAIN_TEXT } from "./languages.js";

// Per side: `name`, what the header shows (null: "Plain text"), and
// `choice`, the list entry in effect (see languageChoices).
export const paneLanguages = writable({
  source: { name: null, choice: PLAIN_TEXT },
  other: { name: null, choice: PLAIN_TEXT },
});

// A module may take a moment to arrive; only the latest request per side
// may change the editor, so a slow one cannot undo a quicker later one.
const latest = { source: 0, other: 0 };

function show(side, name, choice) {
  paneLanguages.update((panes) => ({ ...panes, [side]: { name, choice } }));
}

// The headers' names for the files the page starts with; the editors are
// made with these languages (see resolveLanguage).
export function startLanguages(sourceName, otherName) {
  show("source", sourceName ?? null, detectedChoice(sourceName));
  show("other", otherName ?? null, detectedChoice(otherName));
}

async function highlight(side, load, name, choice) {
  const request = ++latest[side];
  const support = await load();
  if (request !== latest[side]) return;
  if (editors[side]) setEditorLanguage(editors[side], support);
  show(side, name, choice);
}

// The reader's pick from the list: highlights the side's editor in it.
export function chooseLanguage(side, choice) {
  return highlight(side, () => choiceSupport(choice), choice === PLAIN_TEXT ? null : choice, choice);
}

// A new file in a pane: forgets the reader's pick and highlights the editor
// in the new file's detected language (null when none was detected).
export function resetLanguage(side, detectedName) {
  const name = detectedName ?? null;
  return highlight(side, () => detectedSupport(name), name, detectedChoice(name));
}

// Puts back both sides' languages as paneLanguages held them, for editors
// whose states already carry that highlighting (a pair of files shown again
// in the folder view); a module still on its way for either side is dropped.
export function restoreLanguages(languages) {
  latest.source++;
  latest.other++;
  paneLanguages.set(languages);
}
