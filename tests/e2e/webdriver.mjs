// A small WebDriver client over fetch: the commands the end-to-end tests use, against a
// driver listening on loopback.

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

export class WebDriverError extends Error {
  constructor(command, value) {
    super(`${command}: ${value.error}: ${value.message}`);
    this.code = value.error;
  }
}

// How long the tests wait for what the program, the driver or the display does before they
// call it missing. Only a failing test waits this long, so a loaded machine never decides.
export const PATIENCE_MS = 60000;

// No driver command takes this long unless the program stopped answering.
const COMMAND_LIMIT_MS = PATIENCE_MS;

async function call(base, method, path, body, limit = COMMAND_LIMIT_MS) {
  let response;
  try {
    response = await fetch(base + path, {
      method,
      signal: AbortSignal.timeout(limit),
      headers: body === undefined ? {} : { "content-type": "application/json; charset=utf-8" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
  } catch (error) {
    throw new Error(`${method} ${path}: ${error.name}: ${error.message}`);
  }
  const text = await response.text();
  const reply = text ? JSON.parse(text) : {};
  if (!response.ok) throw new WebDriverError(`${method} ${path}`, reply.value ?? {});
  return reply.value;
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Calls `probe` until it returns something truthy (errors count as not yet), and returns that.
export async function waitFor(what, probe, { timeout = PATIENCE_MS, every = 100 } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() >= end) {
      throw new Error(`timed out waiting for ${what}${last ? ` (last error: ${last.message})` : ""}`);
    }
    await sleep(every);
  }
}

export class Element {
  constructor(session, id) {
    this.session = session;
    this.id = id;
  }
  get path() {
    return `/element/${this.id}`;
  }
  click() {
    return this.session.command("POST", `${this.path}/click`, {});
  }
  text() {
    return this.session.command("GET", `${this.path}/text`);
  }
  attribute(name) {
    return this.session.command("GET", `${this.path}/attribute/${encodeURIComponent(name)}`);
  }
  property(name) {
    return this.session.command("GET", `${this.path}/property/${encodeURIComponent(name)}`);
  }
  displayed() {
    return this.session.command("GET", `${this.path}/displayed`);
  }
  clear() {
    return this.session.command("POST", `${this.path}/clear`, {});
  }
  type(text) {
    return this.session.command("POST", `${this.path}/value`, { text });
  }
  toJSON() {
    return { [ELEMENT]: this.id };
  }
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  // Opens a session with the driver at `base`, trying again while the program's window is
  // not yet ready to be driven.
  static async open(base, capabilities = {}, { timeout = PATIENCE_MS } = {}) {
    const value = await waitFor("a WebDriver session", () =>
      call(base, "POST", "/session", { capabilities: { alwaysMatch: capabilities } }, timeout),
      { timeout, every: 250 });
    return new Session(base, value.sessionId);
  }

  command(method, path, body) {
    return call(this.base, method, `/session/${this.id}${path}`, body);
  }

  close() {
    return call(this.base, "DELETE", `/session/${this.id}`).catch(() => {});
  }

  url() {
    return this.command("GET", "/url");
  }

  execute(script, ...args) {
    return this.command("POST", "/execute/sync", { script, args });
  }

  executeAsync(script, ...args) {
    return this.command("POST", "/execute/async", { script, args });
  }

  // The element a script returned.
  elementFrom(value) {
    return new Element(this, value[ELEMENT]);
  }

  async find(css) {
    const value = await this.command("POST", "/element", { using: "css selector", value: css });
    return new Element(this, value[ELEMENT]);
  }

  async findAll(css) {
    const value = await this.command("POST", "/elements", { using: "css selector", value: css });
    return value.map((v) => new Element(this, v[ELEMENT]));
  }

  // The element once it is there and shown.
  waitShown(css, options) {
    return waitFor(`${css} to be shown`, async () => {
      const element = await this.find(css);
      return (await element.displayed()) ? element : null;
    }, options);
  }

  windowHandles() {
    return this.command("GET", "/window/handles");
  }

  windowHandle() {
    return this.command("GET", "/window");
  }

  switchToWindow(handle) {
    return this.command("POST", "/window", { handle });
  }

  // The page as a PNG.
  async screenshot() {
    return Buffer.from(await this.command("GET", "/screenshot"), "base64");
  }
}
