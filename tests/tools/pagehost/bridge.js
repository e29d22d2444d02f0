// The page host's side of the command bridge, loaded into each page before any of its
// scripts. It gives the page window.__TIDYLOOM__ with the program's bridge API:
//   invoke(cmd, args, options)        -> Promise of the reply; rejects with the error text
//   transformCallback(fn, once)       -> callback number
//   unregisterCallback(number)
//   unregisterListener(event, eventId)
// Calls go to the host by fetch; events come back on a server-sent event stream, and
// listeners registered with "plugin:event|listen" receive {event, id, payload}. The
// callbacks are kept by bridgeCallbacks (src/shell/bridge_callbacks.js), joined in at build.
(() => {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__TIDYLOOM__")) return;
  const own = new URL(document.currentScript.src);
  const token = own.searchParams.get("token");
  const page = own.searchParams.get("page");
  if (!token || !page) return;

  const book = bridgeCallbacks();

  async function invoke(cmd, args = {}, options) {
    void options;
    const message = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    let answer;
    try {
      const response = await fetch(`/__tidyloom/invoke?page=${encodeURIComponent(page)}`, {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Tidyloom-Token": token },
        body: message,
        cache: "no-store",
      });
      answer = await response.json();
    } catch (error) {
      throw error instanceof Error ? error.message : error;
    }
    // The program's refusals and errors are one text each.
    if (Object.prototype.hasOwnProperty.call(answer, "err")) throw answer.err;
    const value = answer.ok;
    book.noteReply(cmd, args, value);
    return value;
  }

  const stream = new EventSource(
    `/__tidyloom/events?page=${encodeURIComponent(page)}&token=${encodeURIComponent(token)}`);
  stream.onmessage = (message) => {
    const sent = JSON.parse(message.data);
    book.deliverEvent(sent.handler, sent.event, sent.id, JSON.stringify(sent.payload));
  };

  book.publish(invoke);
})();
