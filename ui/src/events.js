// What the program tells the page unasked (protocol.json's event): a DOM
// event on window whose detail holds the event's name and its data. Each
// listener hears the one event it names.
import protocol from "./protocol.js";

const EVENT = protocol.event;

// Each declared event by its name.
export const EVENTS = Object.freeze(Object.fromEntries(EVENT.events.map((event) => [event.name, event.name])));

// Calls `listener` with the data of every `name` event from now on; answers
// the function that stops it.
export function onEvent(name, listener) {
  if (!Object.hasOwn(EVENTS, name)) throw new Error(`event ${name} is not in the protocol`);
  const hear = (event) => {
    if (event.detail?.[EVENT.fields.name] === name) listener(event.detail[EVENT.fields.data]);
  };
  window.addEventListener(EVENT.domEvent, hear);
  return () => window.removeEventListener(EVENT.domEvent, hear);
}
