// What the program tells the page unasked (protocol.json's event): a DOM
// event on window whose detail holds the event's name and its data. Each
// listener hears the one event it names.
//
// The window dispatches the DOM event itself. Outside it, in a browser
// against the test host, the events come over the host's event stream and are
// dispatched here the same way, so listeners cannot tell the two apart.
import { inWindow } from "./invoke.js";
import protocol from "./protocol.js";

const EVENT = protocol.event;

// Each declared event by its name.
export const EVENTS = Object.freeze(Object.fromEntries(EVENT.events.map((event) => [event.name, event.name])));

let stream = null;

// Opens the host's stream once, when the first listener comes. The host keeps
// what it sent before, so a run the page starts at once loses no event.
function listenToHost() {
  if (stream || typeof EventSource === "undefined" || !globalThis.location || inWindow()) return;
  const token = new URLSearchParams(globalThis.location.search).get("token") ?? "";
  stream = new EventSource(`/events?token=${encodeURIComponent(token)}`);
  stream.addEventListener("message", (message) => {
    // {name, data}, named as the window's detail is.
    window.dispatchEvent(new CustomEvent(EVENT.domEvent, { detail: JSON.parse(message.data) }));
  });
}

// Calls `listener` with the data of every `name` event from now on; answers
// the function that stops it.
export function onEvent(name, listener) {
  if (!Object.hasOwn(EVENTS, name)) throw new Error(`event ${name} is not in the protocol`);
  listenToHost();
  const hear = (event) => {
    if (event.detail?.[EVENT.fields.name] === name) listener(event.detail[EVENT.fields.data]);
  };
  window.addEventListener(EVENT.domEvent, hear);
  return () => window.removeEventListener(EVENT.domEvent, hear);
}
