// A minimal notice page: shows the latest notice until the full interface is built.
const bridge = window.__TIDYLOOM__;

async function showNotice() {
  const notice = await bridge.invoke("pill_message", {});
  document.getElementById("title").textContent = notice ? notice.title : "";
  document.getElementById("body").textContent = notice ? notice.body : "";
}

if (bridge) {
  const handler = bridge.transformCallback(() => { showNotice().catch(() => {}); });
  bridge.invoke("plugin:event|listen", { event: "pill", target: { kind: "Any" }, handler });
  document.getElementById("pill").addEventListener("click", () => {
    bridge.invoke("open_from_pill", {}).catch(() => {});
  });
  showNotice().catch(() => {});
}
