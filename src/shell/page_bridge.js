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
    let kept;
    try {
      // The answer is the number of the reply the program keeps for this page, once.
      kept = await channel.postMessage(message);
    } catch (error) {
      // The program's refusals and errors are one text each.
      throw error instanceof Error ? error.message : error;
    }
    // A kept reply that cannot be fetched (let go of, or the fetch refused: the engine's own
    // words, "Load failed") fails with the key of its sentence, which the page words.
    const lost = { textKey: "command.no_reply", message: `Command ${cmd} gave no reply` };
    let reply;
    try {
      const response = await fetch(`/.reply/${kept}`, { cache: "no-store" });
      if (!response.ok) throw lost;
      reply = await response.text();
    } catch {
      throw lost;
    }
    const value = JSON.parse(reply);
    book.noteReply(cmd, args, value);
    return value;
  }

  book.publish(invoke);
})();
