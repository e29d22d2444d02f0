// The callback bookkeeping of the page bridges: the program's own (page_bridge.js) and the
// page host's for browser tests (tests/tools/pagehost/bridge.js). The build joins this file
// and one bridge into one script inside one function (cmake/join_scripts.cmake), so
// bridgeCallbacks is seen by that bridge alone, never by the page.
function bridgeCallbacks() {
  "use strict";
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

  // Gives what the callback returns, so that whoever delivers can wait for it to settle.
  function runCallback(id, value) {
    const entry = callbacks.get(id);
    if (!entry) return undefined;
    if (entry.once) callbacks.delete(id);
    return entry.fn(value);
  }

  // Keeps the callback of a granted "plugin:event|listen" under its event id.
  function noteReply(cmd, args, reply) {
    if (cmd !== "plugin:event|listen" || !args || typeof args.event !== "string") return;
    if (!listeners.has(args.event)) listeners.set(args.event, new Map());
    listeners.get(args.event).set(reply, args.handler);
  }

  function unregisterListener(event, eventId) {
    const ofEvent = listeners.get(event);
    if (!ofEvent || !ofEvent.has(eventId)) return;
    unregisterCallback(ofEvent.get(eventId));
    ofEvent.delete(eventId);
  }

  function deliverEvent(handler, event, id, payloadText) {
    return runCallback(handler, { event, id, payload: JSON.parse(payloadText) });
  }

  // Gives the page its one fixed entry point, window.__TIDYLOOM__, with `invoke` as the
  // bridge's way to send a command.
  function publish(invoke) {
    Object.defineProperty(window, "__TIDYLOOM__", {
      value: Object.freeze({ invoke, transformCallback, unregisterCallback, unregisterListener, deliverEvent }),
      writable: false,
      configurable: false,
      enumerable: false,
    });
  }

  return { noteReply, deliverEvent, publish };
}
