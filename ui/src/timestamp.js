// The moment as an ISO 8601 UTC string with milliseconds, as the console lines show it.
export function timestamp() {
  return new Date().toISOString();
}
