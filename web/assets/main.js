// A minimal main page: answers the close question until the full interface is built.
const bridge = window.__TIDYLOOM__;

async function listen(event, handler) {
  const id = bridge.transformCallback(handler);
  return bridge.invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler: id });
}

async function askOnClose() {
  const keep = window.confirm(
    "Keep Tidyloom running in the notification area when its window is closed?");
  await bridge.invoke("set_close_behaviour", { closeToTray: keep });
  await bridge.invoke(keep ? "hide_window" : "quit_app", {});
}

if (bridge) {
  listen("close-requested", () => {
    askOnClose().catch((error) => {
      document.getElementById("status").textContent = String(error);
    });
  });
}
