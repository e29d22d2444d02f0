// The page side of the command bridge, put into each of the program's own pages before
// any of its scripts runs. Pages reach it as window.__TIDYLOOM__:
//   invoke(cmd, args, options)        -> Promise of the reply; rejects with the error text,
//                                        or {textKey, message} when a kept reply cannot be
//                                        fetched (the page words it from its catalogue)
//   transformCallback(fn, once)       -> callback number
//   unregisterCallback(number)
//   unregisterListener(event, eventId)
// The program delivers events through deliverEvent; listeners registered with
// "plugin:event|listen" receive {event, id, payload}. The callbacks are kept by
// bridgeCallbacks (bridge_callbacks.js), joined in at build.
(() => {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.tidyloom;
  if (!channel || Object.prototype.hasOwnProperty.call(window, "__TIDYLOOM__")) return;

  const book = bridgeCallbacks();

  async function invoke(cmd, args = {}, options) {
    void options;
    const message = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    let reply;
    try {
      // The answer is the number of the reply the program keeps for this page, once.
      const kept = await channel.postMessage(message);
      const response = await fetch(`/.reply/${kept}`, { cache: "no-store" });
      // The page words the failure: the sentence is in its catalogue.
      if (!response.ok) throw { textKey: "command.no_reply", message: `Command ${cmd} gave no reply` };
      reply = await response.text();
    } catch (error) {
      // The program's refusals and errors are one text each.
      throw error instanceof Error ? error.message : error;
    }
    const value = JSON.parse(reply);
    book.noteReply(cmd, args, value);
    return value;
  }

  book.publish(invoke);
})();
