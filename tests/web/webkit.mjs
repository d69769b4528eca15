// WebKit for the page's tests: WebKitGTK's MiniBrowser driven by WebKitWebDriver over the
// WebDriver protocol, behind the few operations of a puppeteer page that the checks use
// (newPage, goto, reload, evaluate, evaluateOnNewDocument, setViewport, close, pageerror).
// A script to run before the page's own is put at the top of a copy of the page, in a folder
// of its own beside a copy of the site, so that it runs on every load of that page as a
// preload script does. A viewport narrower than MiniBrowser's narrowest window is a frame of
// that size, the page in it. MiniBrowser needs a display: run under xvfb-run.
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";

function findProgram(names, what) {
  for (const name of names) {
    if (path.isAbsolute(name)) {
      if (fs.existsSync(name)) return name;
      continue;
    }
    try {
      return execFileSync("sh", ["-c", "command -v " + name], { encoding: "utf8" }).trim();
    } catch {
      // not this one
    }
  }
  throw new Error(`no ${what}: install ${names[0]} (scripts/install-deps)`);
}

function miniBrowser() {
  if (process.env.MINIBROWSER) return process.env.MINIBROWSER;
  for (const dir of ["/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib/i386-linux-gnu",
                     "/usr/lib/arm-linux-gnueabihf", "/usr/lib"]) {
    for (const api of ["webkit2gtk-4.1", "webkit2gtk-4.0", "webkitgtk-6.0"]) {
      const file = path.join(dir, api, "MiniBrowser");
      if (fs.existsSync(file)) return file;
    }
  }
  throw new Error("no MiniBrowser: install webkit2gtk-driver (scripts/install-deps) or set MINIBROWSER");
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The driver's answer to one command, or its error thrown.
async function command(base, method, where, body) {
  const response = await fetch(base + where, {
    method, headers: { "content-type": "application/json" }, body: body === undefined ? undefined : JSON.stringify(body),
  });
  const answer = await response.json();
  if (answer.value && answer.value.error) {
    throw new Error(`WebDriver ${method} ${where}: ${answer.value.error}: ${answer.value.message}`);
  }
  return answer.value;
}

// A function and its arguments (or an expression) as a script of the WebDriver's asynchronous
// execute, the result (awaited) or error its answer.
function asyncScript(fn) {
  const run = typeof fn === "string" ? `(${fn})` : `(${fn}).apply(null, args)`;
  return `const done = arguments[arguments.length - 1];
const args = Array.prototype.slice.call(arguments, 0, -1);
Promise.resolve().then(() => ${run}).then(
  (value) => done({ value: value === undefined ? null : value }),
  (error) => done({ error: String(error && error.stack ? error.message + "\\n" + error.stack : error) }));`;
}

// Uncaught errors of the page, kept where evaluate can read them.
const errorCollector = `window.__pageErrors = [];
window.addEventListener("error", (event) => window.__pageErrors.push(event.message));
window.addEventListener("unhandledrejection", (event) => window.__pageErrors.push(String(event.reason)));`;

export async function launchWebKit(site) {
  const driverProgram = findProgram(["WebKitWebDriver"], "WebKitWebDriver");
  const binary = miniBrowser();
  const copy = fs.mkdtempSync(path.join(os.tmpdir(), "belvanter-webkit-"));
  fs.cpSync(site, path.join(copy, "site"), { recursive: true });
  const port = await freePort();
  const driver = spawn(driverProgram, ["--port=" + port], { stdio: ["ignore", "ignore", "inherit"] });
  const base = `http://127.0.0.1:${port}`;
  let session = null;
  for (let tries = 0; tries < 200 && session === null; ++tries) {
    try {
      session = await command(base, "POST", "/session", {
        capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation"] } } },
      });
    } catch (error) {
      if (!/ECONNREFUSED|fetch failed/.test(String(error) + String(error.cause))) throw error;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }
  if (!session) throw new Error("WebKitWebDriver did not answer");
  const id = session.sessionId;
  const call = (method, where, body) => command(base, method, `/session/${id}${where}`, body);
  await call("POST", "/timeouts", { script: 120000, pageLoad: 60000 });
  const firstWindow = await call("GET", "/window");
  let current = firstWindow;
  let pages = 0;
  const frame = { width: 0, height: 0 };  // the window's size beyond its content

  const browser = {
    engine: "webkit",
    pageUrl: pathToFileURL(path.join(copy, "site", "index.html")).href,
    version: () => session.capabilities.browserName + " " + session.capabilities.browserVersion,
    async newPage() {
      const { handle } = await call("POST", "/window/new", { type: "window" });
      const number = ++pages;
      const preloads = [];
      const listeners = { pageerror: [], dialog: [] };
      let narrow = null;     // the viewport, where it is a frame
      let framed = false;    // the page loaded is in that frame
      const enterFrame = async () => {
        if (framed) await call("POST", "/frame", { id: 0 });
      };
      const use = async () => {
        if (current !== handle) {
          await call("POST", "/window", { handle });
          current = handle;
          await enterFrame();
        }
      };
      const evaluate = async (fn, ...args) => {
        await use();
        const result = await call("POST", "/execute/async", { script: asyncScript(fn), args });
        if (result.error) throw new Error("in the page: " + result.error);
        return result.value;
      };
      let lastUrl = null;
      let closed = false;
      const page = {
        engine: "webkit",
        evaluate,
        async evaluateOnNewDocument(fn, ...args) {
          preloads.push(`(${fn}).apply(null, ${JSON.stringify(args)});`);
        },
        on(event, listener) {
          (listeners[event] ||= []).push(listener);
        },
        off(event, listener) {
          listeners[event] = (listeners[event] || []).filter((l) => l !== listener);
        },
        // The page at `url`, behind its preload scripts when it is the site's page.
        async goto(url) {
          await use();
          let target = url;
          const sitePage = pathToFileURL(path.join(copy, "site", "index.html")).href;
          if (url === sitePage) {
            const dir = path.join(copy, "page-" + number);
            fs.rmSync(dir, { recursive: true, force: true });
            fs.cpSync(path.join(copy, "site"), dir, { recursive: true });
            const html = fs.readFileSync(path.join(dir, "index.html"), "utf8");
            const scripts = [errorCollector, ...preloads].map((s) => `<script>${s}</script>`).join("\n");
            fs.writeFileSync(path.join(dir, "index.html"), html.replace("<head>", "<head>\n" + scripts));
            target = pathToFileURL(path.join(dir, "index.html")).href;
            if (narrow) {
              fs.writeFileSync(path.join(dir, "frame.html"), '<!DOCTYPE html><html><body style="margin:0">' +
                `<iframe src="index.html" style="border:0;display:block;width:${narrow.width}px;height:${narrow.height}px">` +
                "</iframe></body></html>");
              target = pathToFileURL(path.join(dir, "frame.html")).href;
            }
          } else if (narrow) {
            throw new Error(`a viewport of ${narrow.width} px is a frame of the site's page only`);
          }
          lastUrl = target;
          framed = false;
          await call("POST", "/url", { url: target });
          framed = narrow !== null;
          await enterFrame();
        },
        async reload() {
          await this.pageErrors();
          await use();
          await call("POST", "/refresh", {});
          await enterFrame();
        },
        url: () => lastUrl,
        isClosed: () => closed,
        // The errors the page has had since it was loaded, handed to the pageerror listeners.
        async pageErrors() {
          let errors = [];
          try {
            errors = (await evaluate(() => {
              const kept = window.__pageErrors || [];
              window.__pageErrors = [];
              return kept;
            })) || [];
          } catch {
            // a page that cannot be asked has no errors to give
          }
          for (const message of errors) for (const listener of listeners.pageerror) listener({ message });
        },
        // The content `width` x `height` CSS px: the window is set, then corrected by what
        // its frame takes.
        async setViewport({ width, height }) {
          await use();
          if (framed) throw new Error("the viewport of a framed page is set before it is loaded");
          narrow = null;
          for (let tries = 0; tries < 3; ++tries) {
            await call("POST", "/window/rect", { width: width + frame.width, height: height + frame.height });
            const inner = await evaluate(() => new Promise((resolve) => requestAnimationFrame(() =>
              resolve([window.innerWidth, window.innerHeight]))));
            if (inner[0] === width && inner[1] === height) return;
            if (inner[0] > width && inner[1] === height) {
              narrow = { width, height };  // the window's narrowest is wider
              return;
            }
            frame.width += width - inner[0];
            frame.height += height - inner[1];
          }
          throw new Error(`the window does not take a ${width} x ${height} content`);
        },
        async close() {
          await page.pageErrors();
          await use();
          await call("DELETE", "/window");
          closed = true;
          await call("POST", "/window", { handle: firstWindow });
          current = firstWindow;
          fs.rmSync(path.join(copy, "page-" + number), { recursive: true, force: true });
        },
      };
      return page;
    },
    async close() {
      try {
        await command(base, "DELETE", `/session/${id}`);
      } finally {
        driver.kill();
        fs.rmSync(copy, { recursive: true, force: true });
      }
    },
  };
  return browser;
}
