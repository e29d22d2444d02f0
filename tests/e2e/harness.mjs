// Runs the real program for the end-to-end tests: a temporary home, a window manager, the
// test tray host (tidyloom-e2e-desk), the program with automation switched on, and
// WebKitWebDriver attached to it on loopback. Expects a virtual display and a session bus
// (CTest starts node under xvfb-run and dbus-run-session).
import { spawn } from "node:child_process";
import { once } from "node:events";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync, chmodSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";

import { PATIENCE_MS, Session, waitFor, sleep } from "./webdriver.mjs";

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run this suite through CTest`);
  return value;
}

export const PROGRAM = required("TIDYLOOM_E2E_PROGRAM");
const DESK = required("TIDYLOOM_E2E_DESK");
const DRIVER = required("TIDYLOOM_E2E_DRIVER");
const WINDOW_MANAGER = required("TIDYLOOM_E2E_WINDOW_MANAGER");
export const SCREENSHOTS = required("TIDYLOOM_E2E_SCREENSHOTS");
const TABLES = required("TIDYLOOM_E2E_TABLES");

// A program text of the catalogue.
export function catalogueText(language, key) {
  return JSON.parse(readFileSync(join(TABLES, `${language}.json`), "utf8"))[key];
}

async function freePort() {
  const server = createServer();
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address();
  server.close();
  await once(server, "close");
  return port;
}

// A child process whose output goes to a log file of the run.
function startLogged(command, args, { env, log }) {
  const child = spawn(command, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  const chunks = [];
  child.stdout.on("data", (d) => chunks.push(d));
  child.stderr.on("data", (d) => chunks.push(d));
  child.exited = once(child, "exit").then(([code, signal]) => ({ code, signal }));
  child.saveLog = () => writeFileSync(log, Buffer.concat(chunks));
  child.logText = () => Buffer.concat(chunks).toString("utf8");
  return child;
}

// A process's parent and start time, or null once it is gone or a zombie.
function processStat(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    // fields[0] is the state, fields[1] the parent, fields[19] the start time.
    return fields[0] === "Z" ? null : { parent: Number(fields[1]), start: fields[19] };
  } catch {
    return null;
  }
}

// The processes started by `pids` and by those in turn: {pid, start} each.
function descendantsOf(pids) {
  const all = readdirSync("/proc").filter((name) => /^\d+$/.test(name))
    .map((name) => ({ pid: Number(name), ...processStat(name) }));
  const found = [];
  for (let parents = new Set(pids); parents.size > 0;) {
    const children = all.filter((p) => parents.has(p.parent));
    found.push(...children);
    parents = new Set(children.map((p) => p.pid));
  }
  return found.map(({ pid, start }) => ({ pid, start }));
}

const running = ({ pid, start }) => processStat(pid)?.start === start;

async function stop(child, ms = 5000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  child.kill("SIGTERM");
  const ended = await Promise.race([child.exited, sleep(ms).then(() => null)]);
  if (!ended) {
    child.kill("SIGKILL");
    await child.exited;
  }
}

// The test tray host and X eyes: one command a line, one JSON line back.
class Desk {
  constructor(env) {
    this.child = spawn(DESK, [], { env, stdio: ["pipe", "pipe", "inherit"] });
    this.child.exited = once(this.child, "exit").then(() => {
      for (const waiting of this.waiting.splice(0)) waiting({ error: "the test tray host ended" });
    });
    this.lines = createInterface({ input: this.child.stdout });
    this.waiting = [];
    this.lines.on("line", (line) => {
      const next = this.waiting.shift();
      if (next) next(JSON.parse(line));
    });
  }
  ask(command) {
    return new Promise((resolve) => {
      this.waiting.push(resolve);
      if (command !== null) this.child.stdin.write(`${command}\n`);
    });
  }
  async ready() {
    const first = await this.ask(null);
    if (!first.ready) throw new Error("the test tray host did not start");
  }
  async answer(command, ms = PATIENCE_MS) {
    const reply = await Promise.race([
      this.ask(command),
      sleep(ms).then(() => ({ error: `no answer within ${ms} ms` })),
    ]);
    if (reply.error) throw new Error(`${command}: ${reply.error}`);
    return reply;
  }
  async stop() {
    this.child.stdin.end();
    await Promise.race([this.child.exited, sleep(3000)]);
    if (this.child.exitCode === null) this.child.kill("SIGKILL");
  }
}

// The running program, its window, its tray item and its WebDriver session.
export class Desktop {
  static async start() {
    const desktop = new Desktop();
    await desktop.#start();
    return desktop;
  }

  #started = [];

  async #start() {
    this.root = mkdtempSync(join(tmpdir(), "tidyloom-e2e-"));
    this.home = join(this.root, "home");
    this.downloads = join(this.home, "Downloads");
    this.outside = join(this.home, "elsewhere");
    this.data = join(this.root, "data");
    for (const dir of [this.downloads, this.outside, join(this.home, "Documents"),
                       join(this.home, "Desktop"), join(this.home, "Pictures"),
                       join(this.root, "data"), join(this.root, "config"), join(this.root, "cache")]) {
      mkdirSync(dir, { recursive: true });
    }
    const runtime = join(this.root, "run");
    mkdirSync(runtime);
    chmodSync(runtime, 0o700);
    mkdirSync(SCREENSHOTS, { recursive: true });

    const env = { ...process.env };
    for (const name of ["LANGUAGE", "LC_ALL", "LC_MESSAGES"]) delete env[name];
    Object.assign(env, {
      HOME: this.home,
      LANG: "C.UTF-8",
      TIDYLOOM_HOME: this.home,
      TIDYLOOM_DATA_DIR: this.data,
      XDG_CONFIG_HOME: join(this.root, "config"),
      XDG_CACHE_HOME: join(this.root, "cache"),
      XDG_DATA_HOME: join(this.root, "share"),
      XDG_RUNTIME_DIR: runtime,
      NO_AT_BRIDGE: "1",
    });
    this.env = env;

    // No animation when a window is minimised or brought back: pictures show it in place.
    const wmConfig = join(this.root, "openbox-rc.xml");
    writeFileSync(wmConfig, '<?xml version="1.0" encoding="UTF-8"?>\n' +
      '<openbox_config xmlns="http://openbox.org/3.4/rc"><theme><animateIconify>no</animateIconify></theme></openbox_config>\n');
    this.windowManager = startLogged(WINDOW_MANAGER, ["--sm-disable", "--config-file", wmConfig],
                                     { env, log: join(SCREENSHOTS, "window-manager.log") });
    this.#started.push(this.windowManager);
    this.desk = new Desk(env);
    await this.desk.ready();
    this.workarea = await this.desk.answer("workarea");
  }

  // Starts the program with automation switched on (or not) and attaches WebKitWebDriver
  // to it. Without the switch the session is refused: the promise rejects.
  async launch({ automation = true, sessionTimeout = PATIENCE_MS } = {}) {
    const inspectorPort = await freePort();
    const switched = automation ? { TIDYLOOM_AUTOMATION: "1" } : {};
    this.program = startLogged(PROGRAM, [], {
      env: { ...this.env, ...switched, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}` },
      log: join(SCREENSHOTS, automation ? "program.log" : "program-unswitched.log"),
    });
    this.#started.push(this.program);
    // The tray item comes at the end of the program's setup.
    await this.desk.answer(`item ${this.program.pid}`);

    const driverPort = await freePort();
    this.driver = startLogged(DRIVER, [`--host=127.0.0.1`, `--port=${driverPort}`,
                                       `--target=127.0.0.1:${inspectorPort}`],
                              { env: this.env, log: join(SCREENSHOTS, automation ? "driver.log" : "driver-unswitched.log") });
    this.#started.push(this.driver);
    const base = `http://127.0.0.1:${driverPort}`;
    this.driverBase = base;
    await waitFor("the driver", async () => (await (await fetch(`${base}/status`)).json()).value.ready);
    this.session = await Session.open(base, { "webkitgtk:browserOptions": {} }, { timeout: sessionTimeout });
    this.mainHandle = await this.session.windowHandle();
    return this.session;
  }

  // A new WebDriver session on the running program: a session ends with the web process
  // of its page.
  async reattach(timeout = PATIENCE_MS) {
    await this.session.command("DELETE", "").catch(() => {});
    this.session = await Session.open(this.driverBase, { "webkitgtk:browserOptions": {} }, { timeout });
    this.mainHandle = await this.session.windowHandle();
    return this.session;
  }

  // Stops the driver; waits (up to `ms`) for the program to end on its own.
  async programEnded(ms = PATIENCE_MS) {
    await stop(this.driver);
    const ended = await Promise.race([this.program.exited, sleep(ms).then(() => null)]);
    this.program.saveLog();
    return ended;
  }

  // Starts the program once more, as a user would; resolves with its exit code.
  async startAgain() {
    const again = startLogged(PROGRAM, [], { env: this.env, log: join(SCREENSHOTS, "second-start.log") });
    const ended = await Promise.race([again.exited, sleep(PATIENCE_MS).then(() => null)]);
    again.saveLog();
    if (!ended) {
      again.kill("SIGKILL");
      throw new Error("the second start did not end");
    }
    return ended.code;
  }

  window(title) {
    return this.desk.answer(`window ${this.program.pid} ${title}`);
  }

  waitWindow(title, wanted, what, timeout = PATIENCE_MS) {
    return waitFor(what, async () => {
      const w = await this.window(title);
      return wanted(w) ? w : null;
    }, { timeout });
  }

  trayMenu() {
    return this.desk.answer(`menu ${this.program.pid}`).then((r) => r.entries);
  }

  clickTray(index) {
    return this.desk.answer(`click ${this.program.pid} ${index}`);
  }

  closeWindow(title) {
    return this.desk.answer(`close ${this.program.pid} ${title}`);
  }

  minimiseWindow(title) {
    return this.desk.answer(`iconify ${this.program.pid} ${title}`);
  }

  // A picture of the whole X screen under build/screenshots/e2e, for where the windows are.
  // Under Xvfb the main window's pixels lag behind its page (the engine composites on
  // software GL): the page itself is pictured with shot().
  async screen(name) {
    const file = join(SCREENSHOTS, `${name}-screen.png`);
    await this.desk.answer(`screen ${file}`);
    return file;
  }

  // A picture of the page in the session's current window, as the engine drew it. The notice
  // is drawn without the engine's compositor and cannot be pictured so: use screen().
  async shot(name) {
    const file = join(SCREENSHOTS, `${name}.png`);
    writeFileSync(file, await this.session.screenshot());
    return file;
  }

  // Starts pinging the window's main loop (tests/e2e/ping_probe.hpp).
  startProbe(title) {
    return this.desk.answer(`probe ${this.program.pid} ${title}`);
  }

  // Stops the probe: {longest_ms, unqueued_ms, reference_ms, answers}: the longest the main
  // loop left a ping unanswered, the same less the main thread's wait for a processor in it,
  // and the longest for a window answered by the probe itself.
  stopProbe() {
    return this.desk.answer("probe-stop");
  }

  log() {
    return this.program ? this.program.logText() : "";
  }

  async stop() {
    // What the children started (the program's web processes) may outlive them, still
    // writing into the temporary folders: those go once every one of them has ended.
    const theirs = descendantsOf(this.#started.map((child) => child.pid));
    for (const child of this.#started.reverse()) await stop(child);
    for (const child of this.#started) child.saveLog();
    if (this.desk) await this.desk.stop();
    for (const left of theirs.filter(running)) {
      try {
        process.kill(left.pid, "SIGKILL");
      } catch {
        // Ended meanwhile.
      }
    }
    await waitFor("the processes the program started to end", () => !theirs.some(running));
    rmSync(this.root, { recursive: true, force: true });
  }
}
