// The page host itself: whom it answers, the bridge it gives the pages, events by window,
// and dialog answers queued by the test.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import http from "node:http";
import path from "node:path";
import { test } from "node:test";

import { invoke as invokeIn, invokeAsMain, startHost, withPage } from "./harness.mjs";

// A raw request, so that Host and Origin can be anything.
function request(url, { method = "GET", headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const target = new URL(url);
    if (body !== undefined) headers = { ...headers, "Content-Length": Buffer.byteLength(body) };
    const sent = http.request(
      { host: "127.0.0.1", port: target.port, path: target.pathname + target.search, method,
        headers, setHost: !("Host" in headers) },
      (response) => {
        let text = "";
        response.on("data", (chunk) => { text += chunk; });
        response.on("end", () => resolve({ status: response.statusCode, headers: response.headers, text }));
      });
    sent.on("error", reject);
    if (body !== undefined) sent.write(body);
    sent.end();
  });
}

test("the host answers only its own address, with its token, from its own origin", async () => {
  const host = await startHost();
  try {
    const { origin, token, url } = host;
    const hostHeader = new URL(origin).host;
    const own = await request(url);
    assert.equal(own.status, 200);
    assert.match(own.text, /<script src="\/__tidyloom\/bridge\.js\?page=\d+&amp;token=[0-9a-f]{32}"><\/script>/);
    assert.match(own.headers["set-cookie"][0], /HttpOnly; SameSite=Strict/);

    const refused = [
      ["no token", `${origin}/index.html`, {}],
      ["a wrong token", `${origin}/index.html?token=${"0".repeat(32)}`, {}],
      ["a token one digit short", `${origin}/index.html?token=${token.slice(1)}`, {}],
      ["another Host", url, { Host: `localhost:${new URL(origin).port}` }],
      ["a foreign Origin", url, { Origin: "http://evil.example" }],
      ["an Origin on another port", url, { Origin: "http://127.0.0.1:1" }],
      ["an asset without the token", `${origin}/assets/main.css`, {}],
      ["a command without the token", `${origin}/__tidyloom/invoke?page=1`, { "X-Tidyloom-Token": "x" }],
      ["a control call from a page", `${origin}/__control/state`,
        { "X-Tidyloom-Token": token, Origin: origin }],
    ];
    for (const [what, address, headers] of refused) {
      const method = address.includes("/__") ? "POST" : "GET";
      const answer = await request(address, { method, headers, body: method === "POST" ? "{}" : undefined });
      assert.equal(answer.status, 403, what);
      assert.equal(answer.text, "", what);
    }

    const withToken = { "X-Tidyloom-Token": token, Host: hostHeader };
    assert.equal((await request(`${origin}/../etc/passwd`, { headers: withToken })).status, 404);
    assert.equal((await request(`${origin}/assets/nothing.js`, { headers: withToken })).status, 404);
    assert.equal((await request(`${origin}/index.html`, { method: "DELETE", headers: withToken })).status, 405);
    const big = await request(`${origin}/index.html`, { headers: { ...withToken, "X-Big": "x".repeat(20000) } });
    assert.equal(big.status, 431);
  } finally {
    await host.stop();
  }
});

test("a page calls the program through the bridge and gets the events of its window", async (t) => {
  await withPage(t, {}, async ({ page, control }) => {
    await page.waitForFunction(() => window.__TIDYLOOM__ !== undefined);
    const keys = await page.evaluate(() => Object.keys(Object.getOwnPropertyDescriptors(window.__TIDYLOOM__)).sort());
    assert.deepEqual(keys, ["deliverEvent", "invoke", "transformCallback", "unregisterCallback", "unregisterListener"]);

    const config = await page.evaluate(() => window.__TIDYLOOM__.invoke("get_config"));
    assert.equal(config.version, 3);
    assert.ok(Array.isArray(config.rules));
    const refusals = await page.evaluate(async () => {
      const texts = [];
      for (const cmd of ["no_such_command", "plugin:window|hide"]) {
        try { await window.__TIDYLOOM__.invoke(cmd, {}); } catch (text) { texts.push(text); }
      }
      return texts;
    });
    assert.deepEqual(refusals, ["Command no_such_command not found", "Command plugin:window|hide not allowed by ACL"]);

    // The page listens as the shared module does: a callback, then "plugin:event|listen".
    await page.evaluate(async () => {
      window.received = [];
      const bridge = window.__TIDYLOOM__;
      for (const event of ["show-activity", "theme"]) {
        const handler = bridge.transformCallback((message) => window.received.push(message));
        await bridge.invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler });
      }
    });
    await control.waitForListener("theme", "main");
    await control.emit("theme", "dark", "pill");        // another window's: not delivered here
    await control.emit("show-activity", { n: 2, name: "<b>x</b>.txt" }, "main");
    await control.emit("theme", "light");               // every window's
    // Events come in order: once the last one is in, every one meant for the page is.
    await page.waitForFunction(() => window.received.some((m) => m.event === "theme" && m.payload === "light"));
    const received = await page.evaluate(() => window.received);
    assert.deepEqual(received.map((m) => [m.event, m.payload]),
                     [["show-activity", { n: 2, name: "<b>x</b>.txt" }], ["theme", "light"]]);
    assert.equal(typeof received[0].id, "number");

    const events = await control.events();
    assert.deepEqual(events.map((e) => [e.event, e.label]), [["theme", "pill"], ["show-activity", "main"], ["theme", null]]);
  });
});

test("the notice page reaches only its own commands; a deep message is refused", async (t) => {
  await withPage(t, { page: "pill.html" }, async ({ page, host }) => {
    await page.waitForFunction(() => window.__TIDYLOOM__ !== undefined);
    const refusals = await page.evaluate(async () => {
      const texts = [];
      for (const cmd of ["run_now", "purge_staging", "undo_action", "quit_app", "update_install",
                         "plugin:dialog|open"]) {
        try { await window.__TIDYLOOM__.invoke(cmd, {}); texts.push(`${cmd} answered`); } catch (text) { texts.push(text); }
      }
      return texts;
    });
    assert.deepEqual(refusals, ["run_now", "purge_staging", "undo_action", "quit_app", "update_install",
                                "plugin:dialog|open"].map((cmd) => `Command ${cmd} not allowed by ACL`));
    assert.equal((await invokeIn(page, "theme_pref")).ok, "system");

    // Arrays nested 100,000 deep: one clear refusal, and the host goes on answering.
    const pageId = await page.evaluate(() =>
      new URL(document.querySelector('script[src*="bridge.js"]').src).searchParams.get("page"));
    const depth = 100000;
    const deep = `{"cmd":"theme_pref","args":{"x":${"[".repeat(depth)}${"]".repeat(depth)}}}`;
    const answer = await request(`${host.origin}/__tidyloom/invoke?page=${pageId}`, {
      method: "POST", headers: { "X-Tidyloom-Token": host.token }, body: deep });
    assert.equal(answer.status, 200);
    assert.deepEqual(JSON.parse(answer.text), { err: "invalid message: nesting deeper than 128 levels" });
    assert.equal((await invokeIn(page, "theme_pref")).ok, "system");
  });
});

test("queued dialog answers reach the commands; none queued is a cancelled dialog", async (t) => {
  await withPage(t, {}, async ({ page, control, host }) => {
    await page.waitForFunction(() => window.__TIDYLOOM__ !== undefined);
    const invoke = (cmd, args) => invokeIn(page, cmd, args);
    await invoke("set_rule_enabled", { id: "pdfs-to-documents", enabled: true });

    const target = path.join(host.home, "recipes.json");
    await control.queueDialog(target);
    const exported = await invoke("export_recipes", { title: "Export recipes" });
    assert.deepEqual(exported, { ok: { path: target, count: 1 } });
    const file = JSON.parse(await readFile(target, "utf8"));
    assert.equal(file.recipes.length, 1);

    assert.deepEqual(await invoke("export_recipes", { title: "Export recipes" }), { ok: null });
    await control.queueDialog(null);
    assert.deepEqual(await invoke("export_recipes", { title: "Export recipes" }), { ok: null });
    await control.queueDialog({ error: "the dialog broke" });
    assert.deepEqual(await invoke("export_recipes", { title: "Export recipes" }), { err: "the dialog broke" });

    const dialogs = await control.dialogs();
    assert.equal(dialogs.length, 4);
    assert.deepEqual(dialogs[0], {
      kind: "save", title: "Export recipes", defaultName: "tidyloom-recipes.json",
      filter: { name: "Tidyloom", extensions: ["json"] }, start: null,
    });
  });
});

test("the tray, a close request and the system language act as the desktop does", async (t) => {
  // With the notice page shown, which leaves the close question to the main page; the
  // settings are changed as the main page would.
  await withPage(t, { page: "pill.html" }, async ({ page, control, host }) => {
    await page.waitForFunction(() => window.__TIDYLOOM__ !== undefined);
    const invoke = (cmd, args = {}) => invokeAsMain(host, cmd, args);

    await control.setVisible("main", false);
    assert.deepEqual((await control.windows()).main, { exists: true, visible: false, focused: false });
    await control.tray("find");
    let state = await control.state();
    assert.deepEqual(state.windows.main, { exists: true, visible: true, focused: true });
    assert.deepEqual(state.windowOps.map((o) => o.op), ["show", "unminimise", "focus"]);
    assert.deepEqual(state.events.map((e) => e.event), ["logbook-find"]);

    // Not asked yet: the page is asked; then, keeping on in the tray, the window hides.
    assert.deepEqual(await control.closeWindow(), { refused: true });
    await invoke("set_close_behaviour", { closeToTray: true });
    assert.deepEqual(await control.closeWindow(), { refused: true });
    state = await control.state();
    assert.deepEqual(state.events.map((e) => e.event), ["logbook-find", "close-requested"]);
    assert.equal(state.windows.main.visible, false);

    await control.setSystemLanguage("ar_EG.UTF-8");
    assert.equal((await invoke("language_state")).system, "ar");
    await invoke("set_language", { language: "system" });
    state = await control.state();
    assert.equal(state.tray.relabels, 1);
    assert.equal(state.tray.entries[0].id, "open");
    assert.notEqual(state.tray.entries[0].label, "Open Tidyloom");

    await control.tray("run");
    await control.tray("quit");
    assert.deepEqual(await control.exits(), [0]);
  });
});
