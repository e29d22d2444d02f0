// The page side of the command bridge, put into each of the program's own pages before
// any of its scripts runs. Pages reach it as window.__TIDYLOOM__:
//   invoke(cmd, args, options)        -> Promise of the reply; rejects with the error text
//   transformCallback(fn, once)       -> callback number
//   unregisterCallback(number)
//   unregisterListener(event, eventId)
// The program delivers events through deliverEvent; listeners registered with
// "plugin:event|listen" receive {event, id, payload}.
(() => {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.tidyloom;
  if (!channel || Object.prototype.hasOwnProperty.call(window, "__TIDYLOOM__")) return;

  const callbacks = new Map();
  const listeners = new Map();  // event name -> Map(event id -> callback number)
  let nextCallback = 1;

  function transformCallback(fn, once = false) {
    const id = nextCallback++;
    callbacks.set(id, { fn, once: Boolean(once) });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, value) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.fn(value);
  }

  async function invoke(cmd, args = {}, options) {
    void options;
    const message = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    let reply;
    try {
      reply = await channel.postMessage(message);
    } catch (error) {
      // The program's refusals and errors are one text each.
      throw error instanceof Error ? error.message : error;
    }
    const value = JSON.parse(reply);
    if (cmd === "plugin:event|listen" && args && typeof args.event === "string") {
      if (!listeners.has(args.event)) listeners.set(args.event, new Map());
      listeners.get(args.event).set(value, args.handler);
    }
    return value;
  }

  function unregisterListener(event, eventId) {
    const ofEvent = listeners.get(event);
    if (!ofEvent || !ofEvent.has(eventId)) return;
    unregisterCallback(ofEvent.get(eventId));
    ofEvent.delete(eventId);
  }

  function deliverEvent(handler, event, id, payloadText) {
    runCallback(handler, { event, id, payload: JSON.parse(payloadText) });
  }

  Object.defineProperty(window, "__TIDYLOOM__", {
    value: Object.freeze({ invoke, transformCallback, unregisterCallback, unregisterListener,
                           deliverEvent }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
