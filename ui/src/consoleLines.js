// The page's progress lines on the web view's console, and the only place
// that writes to it. Tests and benchmarks read these lines, so their values
// and order are fixed; where a line starts with a time, it is the moment as
// an ISO 8601 UTC string with milliseconds. console.log is looked up at each
// call, so that a benchmark that replaces it in the page sees every line.

function timestamp() {
  return new Date().toISOString();
}

// The startup record has arrived (the whole record follows the word).
export function logStartup(record) {
  console.log("Startup", record);
}

// Each transaction of either editor: first of all, and, without new
// segments, last of all.
export function logStartingUpdate() {
  console.log(timestamp(), "Starting update");
}

export function logReturningUpdate() {
  console.log(timestamp(), "Returning update");
}

// A transaction carrying one side's segments (all of them, or those of the
// lines an answer of what changed repaints), then each segment it carries as
// it is turned into a decoration.
export function logSegments(value) {
  console.log("foo", value);
}

export function logSegment(segment) {
  console.log(segment);
}

// One re-diff: before the call, when the answer is in, and once both
// editors took their segments.
export function logFetchingDiff() {
  console.log(timestamp(), "Fetching diff");
}

export function logGotDiff(timedOut) {
  console.log(timestamp(), "Got diff", timedOut);
}

export function logDispatched() {
  console.log(timestamp(), "Dispatched");
}

// The positions the two editors scroll to at start.
export function logScrollTargets(sourcePosition, otherPosition) {
  console.log("Sourcepos", sourcePosition);
  console.log("otherpos", otherPosition);
}

// Choosing an editor's language: the detector's name and the catalogue name
// the table gives for it (undefined when it gives none).
export function logResolvingLanguage(name, catalogueName) {
  console.log("Attempting to resolve language: ", name, catalogueName);
}

export function logLanguageFound(name, catalogueName) {
  console.log("Found language: ", name, catalogueName);
}

export function logLanguageUnresolved(name, catalogueName) {
  console.log("Unable to resolve language: ", name, catalogueName);
}
