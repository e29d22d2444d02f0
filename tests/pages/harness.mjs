// The page tests' harness: the page host with a fresh home and data folder, Debian's
// chromium driven by playwright-core, and both cleaned up after each test.
//
//   startHost({home, dataDir, env, config, language})  -> {url, origin, token, pageUrl,
//                                                          control, home, dataDir, stop}
//   launchBrowser()                                     -> a playwright Browser
//   withPage(t, opts, fn)                               -> all of it around fn
//   invoke(page, cmd, args)                             -> {ok} or {err}, through the bridge
//   invokeAsMain(host, cmd, args)                       -> the reply of a main-window call
//   screenshot(page, name)                              -> build/screenshots/<name>.png
import { spawn } from "node:child_process";
import { mkdtemp, mkdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { after } from "node:test";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, "../..");
export const buildDir = process.env.TIDYLOOM_BUILD_DIR ?? path.join(repoRoot, "build");
export const stagedWebDir = path.join(buildDir, "web");
export const chromiumPath = process.env.TIDYLOOM_CHROMIUM ?? "/usr/bin/chromium";

// The flags the project runs chromium with; Playwright adds its own profile folder.
export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--disable-quic",
  "--no-first-run",
];

// How long the tests wait for what the page host or the page does before they call it
// missing. Only a failing test waits this long, so a loaded machine never decides.
export const PATIENCE_MS = 60000;

// The control API of one host: each call is a POST to /__control/<operation>.
class Control {
  constructor(origin, token) {
    this.origin = origin;
    this.token = token;
  }

  async call(operation, body = {}) {
    const response = await fetch(`${this.origin}/__control/${operation}`, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Tidyloom-Token": this.token },
      body: JSON.stringify(body),
    });
    const reply = await response.json();
    if (!response.ok) throw new Error(`control ${operation}: ${reply.error ?? response.status}`);
    return reply;
  }

  // A path answers the next dialog (the one open longest first); null cancels it;
  // {error: text} makes it fail.
  queueDialog(answer) {
    if (answer === null || answer === undefined) return this.call("dialog", { cancel: true });
    if (typeof answer === "object") return this.call("dialog", { error: String(answer.error) });
    return this.call("dialog", { path: String(answer) });
  }
  // Whether dialogs with no answer queued stay open (they are cancelled at once from the
  // start); let go, those open are cancelled.
  holdDialogs(hold) { return this.call("dialogs", { hold: Boolean(hold) }); }
  setVisible(label, visible) { return this.call("window", { label, visible: Boolean(visible) }); }
  setFocused(label, focused) { return this.call("window", { label, focused: Boolean(focused) }); }
  // "open", "find", "run" or "quit", as chosen in the tray menu.
  tray(item) { return this.call("tray", { item }); }
  // Whether the desktop shows tray icons (it does from the start).
  setTrayHost(present) { return this.call("tray_host", { present: Boolean(present) }); }
  // A close request of the main window, as its title bar's close button; {refused}.
  closeWindow(label = "main") { return this.call("close", { label }); }
  // The system language, as LANGUAGE names it ("ar", "fr_FR"; "" for none).
  setSystemLanguage(code) { return this.call("language", { code }); }
  // To every page, or to the pages of one window ("main", "pill").
  emit(event, payload = null, label = undefined) {
    return this.call("emit", label === undefined ? { event, payload } : { event, payload, label });
  }
  clear() { return this.call("clear"); }

  // {windows, events, windowOps, dialogs, dialogsQueued, dialogsOpen, opened, revealed, exits, tray,
  //  pages, listeners}
  state() { return this.call("state"); }
  async events() { return (await this.state()).events; }
  async windows() { return (await this.state()).windows; }
  async dialogs() { return (await this.state()).dialogs; }
  async exits() { return (await this.state()).exits; }
  async opened() { return (await this.state()).opened; }
  async listeners() { return (await this.state()).listeners; }

  // Waits until `test(state)` holds; returns that state. Throws after `timeout` ms.
  async waitFor(test, { timeout = PATIENCE_MS, what = "the host state" } = {}) {
    const end = Date.now() + timeout;
    for (;;) {
      const state = await this.state();
      if (test(state)) return state;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
  }

  // Waits until a page of `label` (any when omitted) listens to `event`.
  waitForListener(event, label = undefined, options = {}) {
    return this.waitFor(
      (s) => s.listeners.some((l) => l.event === event && (label === undefined || l.label === label)),
      { what: `a listener of ${event}`, ...options });
  }
}

// Starts tidyloom-pagehost with TIDYLOOM_HOME and TIDYLOOM_DATA_DIR in fresh temporary
// folders (or the ones given). `config` (an object) is written as the data folder's
// config.json first; `language` is the system language (LANGUAGE), English by default.
export async function startHost({ home, dataDir, env = {}, config, language = "en" } = {}) {
  const made = [];
  if (!home || !dataDir) {
    const root = await mkdtemp(path.join(tmpdir(), "tidyloom-pages-"));
    made.push(root);
    home ??= path.join(root, "home");
    dataDir ??= path.join(root, "data");
  }
  await mkdir(home, { recursive: true });
  await mkdir(dataDir, { recursive: true });
  if (config !== undefined) {
    await writeFile(path.join(dataDir, "config.json"), JSON.stringify(config, null, 2));
  }

  const child = spawn(path.join(buildDir, "bin", "tidyloom-pagehost"), [], {
    env: {
      PATH: process.env.PATH,
      TIDYLOOM_HOME: home,
      TIDYLOOM_DATA_DIR: dataDir,
      HOME: home,
      XDG_CONFIG_HOME: path.join(home, ".config"),
      XDG_DATA_HOME: path.join(home, ".local", "share"),
      LANGUAGE: language,
      ...env,
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));

  const firstLine = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error(`page host did not start: ${stderr}`)),
                             PATIENCE_MS);
    lines.once("line", (line) => { clearTimeout(timer); resolve(line); });
    child.once("error", (error) => { clearTimeout(timer); reject(error); });
    exited.then(({ code }) => { clearTimeout(timer); reject(new Error(`page host ended (${code}): ${stderr}`)); });
  });

  const url = new URL(firstLine);
  const token = url.searchParams.get("token");
  const origin = url.origin;
  const control = new Control(origin, token);
  let stopped = false;
  return {
    url: firstLine,
    origin,
    token,
    home,
    dataDir,
    control,
    process: child,
    stderr: () => stderr,
    // The address of a page of the host ("index.html", "pill.html"), token included.
    pageUrl: (name = "index.html") => `${origin}/${name.replace(/^\//, "")}?token=${token}`,
    async stop() {
      if (stopped) return;
      stopped = true;
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      await exited;
      for (const folder of made) await rm(folder, { recursive: true, force: true });
    },
  };
}

export function launchBrowser(options = {}) {
  return chromium.launch({ executablePath: chromiumPath, args: CHROMIUM_ARGS, headless: true, ...options });
}

// One browser for all the tests of a file (each test gets a fresh context), closed after
// the file's last test. Starting chromium takes about a second.
let shared = null;
export function sharedBrowser() {
  shared ??= launchBrowser();
  return shared;
}
after(async () => {
  if (shared) await (await shared).close();
});

// Calls a command from the page through its bridge: {ok: reply} or {err: text}.
export function invoke(page, cmd, args = {}) {
  return page.evaluate(([c, a]) => window.__TIDYLOOM__.invoke(c, a).then(
    (ok) => ({ ok }), (err) => ({ err: String(err) })), [cmd, args]);
}

// Counts, from now on, the replies to each command that the page's own code has had and
// done with: a reply counts in a task after the bridge read it, when every step the page
// chained on it has run. A test of what a reply must not do calls this before the page
// asks, waits for the reply to count (repliesHandled), then looks.
export function countHandledReplies(page) {
  return page.evaluate(() => {
    if (window.__handledReplies) {
      for (const cmd of Object.keys(window.__handledReplies)) delete window.__handledReplies[cmd];
      return;
    }
    const handled = {};
    window.__handledReplies = handled;
    const fetched = window.fetch;
    window.fetch = async (resource, init) => {
      const response = await fetched(resource, init);
      if (!String(resource).startsWith("/__tidyloom/invoke")) return response;
      const { cmd } = JSON.parse(init.body);
      const read = response.json.bind(response);
      response.json = async () => {
        try {
          return await read();
        } finally {
          setTimeout(() => { handled[cmd] = (handled[cmd] ?? 0) + 1; }, 0);
        }
      };
      return response;
    };
  });
}

// Waits until the page has done with `count` replies to `cmd` since countHandledReplies.
export function repliesHandled(page, cmd, count = 1) {
  return page.waitForFunction(([c, n]) => (window.__handledReplies[c] ?? 0) >= n, [cmd, count]);
}

// Calls a command as the main window's page does, from a main page that no browser shows:
// for tests of the notice page, whose own page may not call it. Resolves with the reply,
// rejects with the error text.
const mainPages = new WeakMap();
export async function invokeAsMain(host, cmd, args = {}) {
  if (!mainPages.has(host)) {
    const html = await (await fetch(host.pageUrl("index.html"))).text();
    mainPages.set(host, /bridge\.js\?page=(\d+)/.exec(html)[1]);
  }
  const response = await fetch(`${host.origin}/__tidyloom/invoke?page=${mainPages.get(host)}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Tidyloom-Token": host.token },
    body: JSON.stringify({ cmd, args }),
  });
  const answer = await response.json();
  if (Object.prototype.hasOwnProperty.call(answer, "err")) throw answer.err;
  return answer.ok;
}

// Saves a screenshot of the page under build/screenshots/.
export async function screenshot(page, name) {
  const folder = path.join(buildDir, "screenshots");
  await mkdir(folder, { recursive: true });
  const file = path.join(folder, `${name}.png`);
  await page.screenshot({ path: file });
  return file;
}

// Runs fn({page, host, control, context, browser, errors}) against a fresh host and a
// fresh browser context, then closes both. opts: the startHost options, and
//   page:        "index.html" (default), "pill.html", or null to open nothing
//   colorScheme: "light" | "dark" | "no-preference";  locale: the browser's locale
//   viewport:    {width, height} (800 x 600 by default, the main window's size)
//   clock:       true installs Playwright's fake clock before the page loads
// `errors` collects the page's uncaught errors and console errors.
export async function withPage(t, opts, fn) {
  if (typeof opts === "function") [opts, fn] = [{}, opts];
  const host = await startHost(opts);
  let context;
  try {
    const browser = await sharedBrowser();
    context = await browser.newContext({
      viewport: opts.viewport ?? { width: 800, height: 600 },
      colorScheme: opts.colorScheme ?? "light",
      locale: opts.locale ?? "en-US",
    });
    context.setDefaultTimeout(PATIENCE_MS);
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(String(error)));
    page.on("console", (message) => { if (message.type() === "error") errors.push(message.text()); });
    if (opts.clock) await page.clock.install();
    const pageName = opts.page === undefined ? "index.html" : opts.page;
    if (pageName !== null) await page.goto(host.pageUrl(pageName));
    // A fresh data folder asks the first-run close question over the page; tests of other
    // things answer it as a user would ("Keep it running", which shows no message).
    if (pageName !== null && opts.answerCloseQuestion) {
      await page.click("#ask-background");
      await page.waitForSelector("#close-ask", { state: "hidden" });
    }
    return await fn({ page, host, control: host.control, context, browser, errors, t });
  } finally {
    if (context) await context.close();
    await host.stop();
  }
}
