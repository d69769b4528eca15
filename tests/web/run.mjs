// The page's tests in a browser engine: the sizes of the built page, every acceptance
// dialogue replayed through window.belvanter (typed ahead and answer by answer) against the
// expected screens, the page's own keyboard and paste paths, what the accessibility tree
// offers a screen reader, and the page on devices (device.mjs).
//
//   node tests/web/run.mjs [--browser=chromium|firefox|webkit] [SITE_DIR]   (default build-web/site)
// Chromium (the default), headless: $CHROMIUM, or chromium on the PATH. Firefox, headless,
// through WebDriver BiDi: $FIREFOX, or firefox-esr on the PATH. WebKit: MiniBrowser through
// WebKitWebDriver (webkit.mjs), under xvfb-run. A check that needs what an engine's driver
// does not offer is reported skipped in that engine, with the reason.
// SKIP_SCENARIOS=1 leaves out the dialogues; ONLY=REGEX runs only the checks whose names it
// matches (e.g. SKIP_SCENARIOS=1 ONLY='^tape:').
// The terminal edition for the tape comparison: $BELVANTER_NATIVE (ctest sets it).
// The exit status is 77 (a skip for ctest) when every check passed but the acceptance
// dialogues were not there to run.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { booksChecks } from "./books.mjs";
import { deviceChecks } from "./device.mjs";
import { axeFindings, pageChecks, recordKeysRead } from "./page.mjs";
import { launchWebKit } from "./webkit.mjs";

let puppeteer;
try {
  puppeteer = (await import("puppeteer-core")).default;
} catch {
  console.error("puppeteer-core is missing: scripts/install-deps installs it (npm ci in tests/web)");
  process.exit(2);
}

const options = process.argv.slice(2).filter((a) => a.startsWith("--"));
const operands = process.argv.slice(2).filter((a) => !a.startsWith("--"));
const engine = (options.find((a) => a.startsWith("--browser=")) || "--browser=chromium").slice(10);
if (!["chromium", "firefox", "webkit"].includes(engine)) {
  console.error(`unknown browser ${engine}: chromium, firefox or webkit`);
  process.exit(2);
}
const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../..");
const site = path.resolve(operands[0] || path.join(root, "build-web/site"));
// The acceptance dialogues beside the project, or at $BELVANTER_ACCEPTANCE.
const acceptance = path.resolve(process.env.BELVANTER_ACCEPTANCE || path.join(root, "../shared/acceptance"));
let pageUrl = pathToFileURL(path.join(site, "index.html")).href;

let failures = 0;
let passes = 0;
function pass(name) {
  ++passes;
  console.log("PASS " + name);
}
function fail(name, why) {
  ++failures;
  console.log("FAIL " + name + ": " + why);
}

// --- Sizes ----------------------------------------------------------------------------------

function checkSizes() {
  // The books' module is read only when first asked for (tests/web/books.mjs checks its size).
  const files = fs.readdirSync(site).filter((f) => fs.statSync(path.join(site, f)).isFile() && f !== "belvanter-books.js");
  const total = files.reduce((sum, f) => sum + fs.statSync(path.join(site, f)).size, 0);
  const program = fs.readFileSync(path.join(site, "belvanter.js"), "latin1");
  const embedded = /data:application\/octet-stream;base64,([A-Za-z0-9+/=]+)/.exec(program);
  if (!embedded) return fail("sizes", "no WebAssembly module embedded in belvanter.js");
  const wasm = Buffer.from(embedded[1], "base64");
  console.log(`sizes: WebAssembly module ${wasm.length} bytes (at most 65536), ` +
              `page ${total} bytes in ${files.length} files (at most 160000): ` +
              files.map((f) => `${f} ${fs.statSync(path.join(site, f)).size}`).join(", "));
  if (wasm.length > 64 * 1024) return fail("sizes", "the WebAssembly module is larger than 64 KiB");
  if (total > 160 * 1000) return fail("sizes", "the page is larger than 160 KB");
  pass("sizes");
}

// --- The browser ----------------------------------------------------------------------------

function findBrowser(variable, names, what) {
  if (process.env[variable]) return process.env[variable];
  for (const name of names) {
    try {
      return execFileSync("sh", ["-c", "command -v " + name], { encoding: "utf8" }).trim();
    } catch {
      // not this one
    }
  }
  throw new Error(`no ${what}: install the ${names[0]} package or set ${variable}`);
}

async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), `belvanter-${engine}-`));
  if (engine === "webkit") {
    const browser = await launchWebKit(site);
    pageUrl = browser.pageUrl;
    return { browser, profile };
  }
  if (engine === "firefox") {
    const browser = await puppeteer.launch({
      browser: "firefox", executablePath: findBrowser("FIREFOX", ["firefox-esr", "firefox"], "Firefox"),
      headless: true, userDataDir: profile,
    });
    browser.engine = "firefox";
    return { browser, profile };
  }
  const args = [
    "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
  ];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({
    executablePath: findBrowser("CHROMIUM", ["chromium", "chromium-browser"], "Chromium"), headless: true,
    userDataDir: profile, args,
  });
  browser.engine = "chromium";
  return { browser, profile };
}

// A new tab. Its making is asked again when the browser refuses it for a target or browsing
// context it has just let go (Chromium after a service worker's page has gone, Firefox after
// a closed tab): the browser's own bookkeeping, not the page's.
async function newTab(browser) {
  for (let tries = 1; ; ++tries) {
    try {
      return await browser.newPage();
    } catch (error) {
      if (tries === 3 || !/Target\.createTarget|browsingContext\.create/.test(String(error))) throw error;
      console.log(`a new tab refused (${String(error).slice(0, 120)}), asked again`);
    }
  }
}

// A fresh page; `typeAhead` keys are pressed the moment the page's first script sets up
// window.belvanter, before the program starts.
// With `breakFirst`, the break is sent at that moment too, ahead of the keys.
// `viewport` is set and `setup(page)` run before the page loads; with `waitReady` false the
// program's start is not waited for.
async function openPage(browser, { typeAhead = [], url = pageUrl, breakFirst = false, viewport = null,
                                   setup = null, waitReady = true } = {}) {
  const page = await newTab(browser);
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  if (viewport) await page.setViewport(viewport);
  if (setup) await setup(page);
  if (typeAhead.length > 0 || breakFirst) {
    await page.evaluateOnNewDocument((keys, withBreak) => {
      Object.defineProperty(window, "belvanter", {
        configurable: true,
        get() { return this.__belvanterHook; },
        set(hook) {
          this.__belvanterHook = hook;
          if (withBreak) hook.sendBreak();
          hook.press(keys);
        },
      });
    }, typeAhead, breakFirst);
  }
  await page.goto(url);
  if (waitReady) await page.evaluate(() => window.belvanter.ready);
  return { page, problems };
}

// What is wrong on a fresh page (opened with openPage's `options`) once `body` has driven it:
// `body` gets the page, a list to put what it finds in, and with `options.cdp` a DevTools
// session; the page's uncaught errors follow, unless `options.pageErrors` is false.
async function inspect(browser, options, body) {
  const { page, problems } = await openPage(browser, options);
  try {
    const cdp = options.cdp ? await page.createCDPSession() : null;
    const found = [];
    await body({ page, found, cdp });
    if (options.axe !== false) found.push(...(await axeFindings(page)));
    if (page.pageErrors) await page.pageErrors();
    if (options.pageErrors !== false) found.push(...problems);
    return found;
  } finally {
    await page.close();
  }
}

function report(name, found) {
  if (found.length) fail(name, found.join("; "));
  else pass(name);
}

// The checks an engine's driver cannot run (what they need is not in its protocol), by name.
const devTools = "needs Chromium's DevTools protocol";
const accessibilityTree = "needs the accessibility tree, which only Chromium's DevTools protocol gives";
const pageOnly = [
  [/^(keyboard: (worked|editor|key codes)|text input:|touch:)/, devTools + " (its key and input events)"],
  [/^(accessibility:|screen reader: one heading|end: status)/, accessibilityTree],
  [/^(forced colours|print: the whole screen|blocked: scripts)/, devTools + " (its media emulation)"],
  [/^(served:|tape: downloaded)/, devTools + " (its manifest, offline mode and downloads)"],
  [/^blocked: a blocked program/, "needs request interception, which this runner drives through Chromium's DevTools protocol"],
];
const touchAndStorage = [
  [/^(keypad:|leaving:)/, "needs a touch screen emulated, or key events through Chromium's DevTools protocol"],
  [/^tape: (full storage|records the storage refused)/,
   "needs the browser's storage replaced by a script before the page's; through this driver that script " +
   "meets a SecurityError on a page from disk, or sees the storage of the checks before (not yet examined)"],
];
pageOnly.push([/^tape: the time of a record in/, devTools + " (its time zone emulation)"]);
const beyondDriver = {
  chromium: [],
  firefox: pageOnly.concat(touchAndStorage, [
    [/^tape: a record cut short/, touchAndStorage[1][1]],
  ]),
  webkit: pageOnly.concat(touchAndStorage, [
    [/^view: with the focus/, "needs key events, which this runner's WebDriver client does not drive"],
    [/^(static server:|print:|blocked:|books:)/,
     "needs a preload on a served page, clicks or waiting for a condition, which this runner's WebDriver client does not do"],
    [/^(paste:|keyboard:|leaving:|copy:|zoom:|text size:|tape: full)/, "needs key events or a clipboard, which this runner's WebDriver client does not drive"],
  ]),
};
const only = process.env.ONLY ? new RegExp(process.env.ONLY) : null;
let skips = 0;

// One check on its own page, reported under `name`.
async function check(browser, name, options, body) {
  if (only && !only.test(name)) return;
  const beyond = beyondDriver[engine].find(([pattern]) => pattern.test(name));
  if (beyond) {
    ++skips;
    console.log(`SKIP ${name}: ${beyond[1]}`);
    return;
  }
  let found;
  try {
    found = await inspect(browser, options, body);
  } catch (error) {
    found = [String(error)];
  }
  report(name, found);
}

// What the page draws, against what screen() reports: each row's text, each cell's colour
// classes, the cursor's place.
function drawnDifferences(page) {
  return page.evaluate(() => {
    const found = [];
    const got = window.belvanter.screen();
    const rowElements = document.querySelectorAll("#screen > .row");
    rowElements.forEach((row, r) => {
      if (row.textContent !== got.rows[r]) found.push(`row ${r} drawn as ${JSON.stringify(row.textContent)}`);
      let column = 0;
      for (const span of row.children) {
        for (const _ of span.textContent) {
          const a = got.attrs[r][column++];
          const want = "f" + (a & 15) + " b" + ((a >> 4) & 7) + (a & 128 ? " k" : "");
          if (span.className !== want && found.length < 5) found.push(`row ${r} column ${column - 1} drawn ${span.className}`);
        }
      }
    });
    const cursor = document.getElementById("cursor");
    if (got.status === "waiting" && cursor.hidden === got.cursor_visible) found.push("cursor drawn " + !cursor.hidden);
    if (!cursor.hidden) {
      const [r, c] = got.cursor;
      const box = cursor.getBoundingClientRect();
      const rowBox = rowElements[r].getBoundingClientRect();
      const cellWidth = rowBox.width / 80;
      if (box.bottom > rowBox.bottom + 0.5 || box.top < rowBox.top || Math.abs(box.left - (rowBox.left + c * cellWidth)) > 0.5) {
        found.push(`cursor drawn at ${box.left},${box.top}, not on cell ${r},${c}`);
      }
    }
    return found;
  });
}

const idle = (page) => page.evaluate(() => window.belvanter.idle());
const screen = (page) => page.evaluate(() => window.belvanter.screen());

// --- Scenarios --------------------------------------------------------------------------------

// One answer per step (up to and including each Enter), the break where the scenario puts it.
function answerSteps(keys, breakBefore) {
  const steps = [];
  let current = [];
  keys.forEach((key, i) => {
    if (breakBefore === i) {
      if (current.length) steps.push(current);
      current = [];
      steps.push("break");
    }
    current.push(key);
    if (key === 13) {
      steps.push(current);
      current = [];
    }
  });
  if (current.length) steps.push(current);
  if (breakBefore !== null && breakBefore >= keys.length) steps.push("break");
  return steps;
}

function differences(got, want) {
  const found = [];
  if (got.status !== want.status) found.push(`status ${got.status}, expected ${want.status}`);
  if (got.exit_status !== want.exit_status) {
    found.push(`exit status ${got.exit_status}, expected ${want.exit_status}`);
  }
  for (let row = 0; row < 25; ++row) {
    if (got.rows[row] !== want.rows[row]) {
      found.push(`row ${row} ${JSON.stringify(got.rows[row].trimEnd())}, ` +
                 `expected ${JSON.stringify(want.rows[row].trimEnd())}`);
    } else if (got.attrs[row].some((a, column) => a !== want.attrs[row][column])) {
      const column = got.attrs[row].findIndex((a, c) => a !== want.attrs[row][c]);
      found.push(`row ${row} column ${column} attribute ${got.attrs[row][column]}, ` +
                 `expected ${want.attrs[row][column]}`);
    }
  }
  if (got.cursor[0] !== want.cursor[0] || got.cursor[1] !== want.cursor[1]) {
    found.push(`cursor ${got.cursor}, expected ${want.cursor}`);
  }
  if (got.cursor_visible !== want.cursor_visible) {
    found.push(`cursor shown ${got.cursor_visible}, expected ${want.cursor_visible}`);
  }
  return found;
}

async function runScenario(browser, scenario, mode) {
  const keys = scenario.keys;
  const breakBefore = scenario.break_before_key ?? null;
  let typeAhead = [];
  let steps;
  if (mode === "typeahead") {
    const upto = breakBefore === null ? keys.length : Math.min(breakBefore, keys.length);
    typeAhead = keys.slice(0, upto);
    steps = breakBefore === null ? [] : ["break", keys.slice(upto)];
  } else {
    steps = answerSteps(keys, breakBefore);
  }
  return inspect(browser, { typeAhead }, async ({ page, found }) => {
    await idle(page);
    for (const step of steps) {
      if ((await screen(page)).status !== "waiting") break;
      if (step === "break") await page.evaluate(() => window.belvanter.sendBreak());
      else if (step.length) await page.evaluate((codes) => window.belvanter.press(codes), step);
      await idle(page);
    }
    found.push(...differences(await screen(page), scenario.expected), ...(await drawnDifferences(page)));
  });
}

function loadScenarios() {
  const dir = path.join(acceptance, "scenarios");
  if (!fs.existsSync(dir)) return null;
  return fs.readdirSync(dir).filter((f) => f.endsWith(".json")).sort().map((f) => {
    const scenario = JSON.parse(fs.readFileSync(path.join(dir, f), "utf8"));
    scenario.expected = JSON.parse(fs.readFileSync(path.join(acceptance, "expected", f), "utf8"));
    return scenario;
  });
}

async function runScenarios(browser) {
  const scenarios = loadScenarios();
  if (!scenarios) {
    console.log("acceptance scenarios not found at " + acceptance + ": skipped");
    return;
  }
  const runs = [];
  for (const scenario of scenarios) {
    for (const mode of ["typeahead", "stepwise"]) {
      if (!scenario.mode || scenario.mode === mode || scenario.mode === "both") runs.push([scenario, mode]);
    }
  }
  const counts = { typeahead: [0, 0], stepwise: [0, 0] };
  let next = 0;
  async function worker() {
    while (next < runs.length) {
      const [scenario, mode] = runs[next++];
      const name = `${scenario.name} [${mode}]`;
      let found;
      try {
        found = await runScenario(browser, scenario, mode);
      } catch (error) {
        found = [String(error)];
      }
      ++counts[mode][1];
      if (found.length === 0) ++counts[mode][0];
      report(name, found);
    }
  }
  // Two pages at once where the driver takes it; WebDriver drives one window at a time.
  await Promise.all(browser.engine === "chromium" ? [worker(), worker()] : [worker()]);
  console.log(`scenarios: typed ahead ${counts.typeahead[0]} of ${counts.typeahead[1]} passed, ` +
              `answer by answer ${counts.stepwise[0]} of ${counts.stepwise[1]} passed`);
}

// --- The page's own keyboard, paste, text and accessibility -----------------------------------

function scenarioNamed(name) {
  const scenarios = loadScenarios();
  return scenarios && scenarios.find((s) => s.name === name);
}

// A typed character, as Chromium delivers it for a key that writes it.
async function typeCharacter(cdp, character) {
  await cdp.send("Input.dispatchKeyEvent", { type: "keyDown", key: character, text: character,
                                             unmodifiedText: character });
  await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", key: character });
}

// A key pressed, with `modifier` held down if given.
async function pressKey(page, key, modifier) {
  if (modifier) await page.keyboard.down(modifier);
  await page.keyboard.press(key);
  if (modifier) await page.keyboard.up(modifier);
}

// Real key events, as Chromium delivers them for a keyboard.
async function typeCodes(page, cdp, codes) {
  for (const code of codes) {
    if (code === 13) await pressKey(page, "Enter");
    else if (code === 8) await pressKey(page, "Backspace");
    else if (code === 3) await pressKey(page, "KeyC", "Control");
    else {
      await typeCharacter(cdp, await page.evaluate((c) => window.belvanter.screen && String.fromCodePoint(
        window.Module._belvanter_glyph(c)), code));
    }
  }
}

// Answers that arrive as text in the keyboard field, as a touch screen's keyboard or an input
// method delivers them, with Enter as a key.
async function insertText(page, cdp, codes) {
  const text = String.fromCharCode(...codes.filter((code) => code !== 13));
  if (text) await cdp.send("Input.insertText", { text });
  if (codes.includes(13)) await page.keyboard.press("Enter");
}

// A real paste: the text goes onto the clipboard through a copy, then Ctrl-V in the page.
async function paste(page, text) {
  const copied = await page.evaluate((t) => {
    const putText = (event) => {
      event.clipboardData.setData("text/plain", t);  // exactly, CR LF and all
      event.preventDefault();
    };
    document.addEventListener("copy", putText, { once: true });
    const done = document.execCommand("copy");
    document.getElementById("keyboard").focus();
    return done;
  }, text);
  if (!copied) throw new Error("the text could not be put on the clipboard");
  await page.keyboard.down("Control");
  await page.keyboard.press("KeyV", { commands: ["paste"] });
  await page.keyboard.up("Control");
}

// A dialogue that must end on the screen of the acceptance scenario `scenarioName` (left out
// when the scenarios are not there): once the page is idle, `act` plays each of
// `steps(scenario)` in turn, each followed by the program going idle. `open` is openPage's
// options, or makes them from the scenario.
function dialogue(name, scenarioName, { open = {}, steps = () => [], act } = {}) {
  return async (browser) => {
    const scenario = scenarioNamed(scenarioName);
    if (!scenario) return;
    const options = typeof open === "function" ? open(scenario) : open;
    await check(browser, name, options, async ({ page, found, cdp }) => {
      await idle(page);
      for (const step of steps(scenario)) {
        await act(page, cdp, step);
        await idle(page);
      }
      found.push(...differences(await screen(page), scenario.expected));
    });
  };
}

const answerByAnswer = (scenario) => answerSteps(scenario.keys, null);

// Dialogues typed on the keyboard, one answer at a time.
const keyboardDialogues = ["worked-example-with-sale-then-farewell", "editor-abc-backspace-d",
                           "editor-high-codes-accepted-as-text"].map((name) =>
  dialogue(`keyboard: ${name}`, name, { open: { cdp: true }, steps: answerByAnswer, act: typeCodes }));

const textInput = dialogue("text input: markup-enter-default", "markup-enter-default",
                           { open: { cdp: true }, steps: answerByAnswer, act: insertText });

// A whole dialogue pasted at once (CR LF, LF and CR each one Enter), and accented letters.
const pasteDialogues = [
  ["markup-enter-default", "\r\n10\r\n\r\n6\nn\r"],
  ["editor-high-codes-accepted-as-text", "\u2302\u00c7\u2591\u2588\u25a0\u00a0\n"],
].map(([name, text]) => dialogue(`paste: ${name}`, name, {
  steps: () => [text], act: (page, cdp, pasted) => paste(page, pasted),
}));

// A break sent while the page is still loading waits for the program: the first key read
// then ends it, as after a break sent while it waits for that key.
const breakWhileLoading = dialogue("break: sent while the page loads", "break-before-first-key",
                                   { open: { typeAhead: [13], breakFirst: true } });

// The same page from a static file server: a dialogue typed ahead ends as it does from disk.
async function fromServer(browser) {
  const name = "worked-example-with-sale-then-farewell";
  if (!scenarioNamed(name)) return;
  const server = http.createServer((request, response) => {
    const file = path.join(site, path.normalize(decodeURIComponent(new URL(request.url, "http://x").pathname)));
    if (!file.startsWith(site) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
    response.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream" });
    response.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const url = `http://127.0.0.1:${server.address().port}/index.html`;
  try {
    await dialogue("static server: worked example", name,
                   { open: (scenario) => ({ typeAhead: scenario.keys, url }) })(browser);
  } finally {
    server.close();
  }
}

// Each kind of key event and the code the program reads for it, as on the terminal.
async function keyCodes(browser) {
  await check(browser, "keyboard: key codes", { cdp: true }, async ({ page, found, cdp }) => {
    await idle(page);
    await recordKeysRead(page);
    const character = async (c) => {
      await typeCharacter(cdp, c);
      await idle(page);
    };
    const press = async (key, modifier) => {
      await pressKey(page, key, modifier);
      await idle(page);
    };
    await character("a");
    await character("\u00e9");       // e acute: 130
    await character("\u20ac");       // no euro sign in code page 437: 0
    await character("\u263a");       // the glyph of code 1 typed: 0, never Ctrl-A
    await press("KeyC", "Control");  // 3
    await press("Backspace");        // 8
    await press("ArrowLeft");        // 0
    await press("F1");               // nothing: the browser's
    await press("Escape");           // 27
    await press("Tab");              // nothing: the focus moves on
    await page.focus("#keyboard");
    await press("Shift");            // nothing
    await page.evaluate(() => document.getSelection().selectAllChildren(document.getElementById("screen")));
    await press("KeyC", "Control");  // copies the selection: nothing
    await page.evaluate(() => document.getSelection().removeAllRanges());
    await press("Enter");            // 13
    const read = await page.evaluate(() => window.keysRead);
    const want = [97, 130, 0, 0, 3, 8, 0, 27, 13];
    if (JSON.stringify(read) !== JSON.stringify(want)) found.push(`read ${read}, expected ${want}`);
  });
}

function collectText(node, into = []) {
  if (!node) return into;
  into.push({ role: node.role, name: node.name || "" });
  for (const child of node.children || []) collectText(child, into);
  return into;
}

function findNode(node, test) {
  if (!node) return null;
  if (test(node)) return node;
  for (const child of node.children || []) {
    const found = findNode(child, test);
    if (found) return found;
  }
  return null;
}

// Each of `texts` that `shown` does not hold, as "<text> is not <where>".
const missing = (shown, texts, where) =>
  texts.filter((text) => !shown.includes(text)).map((text) => `${JSON.stringify(text)} is not ${where}`);

// The worked example typed on the keyboard: the screen is text a reader can select and copy,
// what the program writes (the prompts included) is announced, the end is said outside the
// screen.
async function textAndAnnouncements(browser) {
  await check(browser, "accessibility: worked example", { cdp: true }, async ({ page, found, cdp }) => {
    await idle(page);
    const focused = await page.evaluate(() => document.activeElement && document.activeElement.id);
    if (focused !== "keyboard") found.push(`focus on load is on ${JSON.stringify(focused)}, not the screen`);
    let tree = await page.accessibility.snapshot({ interestingOnly: false });
    const log = () => findNode(tree, (n) => n.role === "log");
    const logText = () => collectText(log()).map((n) => n.name).join("\n");
    if (!log()) found.push("no live log in the accessibility tree");
    else if (!logText().includes("Hit <return> to continue...")) found.push("the opening is not announced");

    for (const answer of [[13], [49, 48, 13], [51, 51, 13], [55, 13]]) {
      await typeCodes(page, cdp, answer);
      await idle(page);
    }
    tree = await page.accessibility.snapshot({ interestingOnly: false });
    found.push(...missing(logText(), ["Wholesale Cost:", "Markup on this item", "13.30", "0.93", "14.23"],
                          "announced"));
    const pieces = await page.evaluate(() => [...document.querySelectorAll("#announce > *")].map((p) => p.textContent));
    const echoes = pieces.filter((piece) => /^[0-9]+$/.test(piece));
    if (echoes.length) found.push(`the echo of typed keys is announced again: ${JSON.stringify(echoes)}`);
    found.push(...missing((await screen(page)).rows.join("\n"), ["13.30", "0.93", "14.23"], "on the screen"));
    const region = findNode(tree, (n) => n.role === "region" && n.name === "Belvanter screen");
    if (!region) found.push("the screen is not a named region in the accessibility tree");
    else if (!collectText(region).some((n) => n.name.includes("Wholesale Cost: $10"))) {
      found.push("the screen's rows are not text in the accessibility tree");
    }
    const copied = await page.evaluate(() => {
      const selection = document.getSelection();
      selection.selectAllChildren(document.getElementById("screen"));
      const text = selection.toString();
      selection.removeAllRanges();
      return text;
    });
    if (!copied.includes("Wholesale Cost: $10")) found.push("the screen's text cannot be selected");
  });
}

// The end: a status line outside the screen names the exit status and offers a new start.
async function endOfProgram(browser) {
  await check(browser, "end: status and start again", {}, async ({ page, found }) => {
    await page.evaluate(() => window.belvanter.press([13, 49, 48, 13, 13, 55, 13, 110, 13, 110, 13]));
    await idle(page);
    const tree = await page.accessibility.snapshot({ interestingOnly: false });
    const status = findNode(tree, (n) => n.role === "status");
    const text = collectText(status).map((n) => n.name).join(" ");
    if (!text.includes("exit status 0")) found.push(`the end is announced as ${JSON.stringify(text)}`);
    const button = findNode(tree, (n) => n.role === "button" && /start again/i.test(n.name));
    if (!button) found.push("no button to start again");
    else {
      await Promise.all([page.waitForNavigation(), page.click("#again")]);
      await idle(page);
      const again = await screen(page);
      if (again.status !== "waiting" || !again.rows.some((r) => r.includes("Hit <return> to continue"))) {
        found.push("starting again does not show the opening: " + JSON.stringify(again).slice(0, 300));
      }
    }
  });
}

// Every attribute byte drawn in its colours (the PC's 16 for the character, 8 for the
// background, bit 7 blinking) and the codes drawn as their glyphs, for a console that holds
// code and attribute n in cell n.
async function everyAttribute(browser) {
  await check(browser, "drawing: every attribute and glyph", {}, async ({ page, found }) => {
    await idle(page);
    found.push(...(await page.evaluate(() => {
      const palette = [
        "rgb(0, 0, 0)", "rgb(0, 0, 170)", "rgb(0, 170, 0)", "rgb(0, 170, 170)",
        "rgb(170, 0, 0)", "rgb(170, 0, 170)", "rgb(170, 85, 0)", "rgb(170, 170, 170)",
        "rgb(85, 85, 85)", "rgb(85, 85, 255)", "rgb(85, 255, 85)", "rgb(85, 255, 255)",
        "rgb(255, 85, 85)", "rgb(255, 85, 255)", "rgb(255, 255, 85)", "rgb(255, 255, 255)",
      ];
      const heap = new Uint8Array(2 * 2000 + 16);
      for (let n = 0; n < 256; ++n) {
        heap[n] = n;
        heap[2000 + n] = n;
      }
      new Int32Array(heap.buffer, 4000, 4).set([0, 0, 0, 0x1ffffff]);
      window.Module.belvanterPage.present(heap, 0, 0, 0);
      for (const animation of document.getAnimations()) {
        animation.pause();
        animation.currentTime = 0;  // the colours themselves, not a moment of the blinking
      }
      const problems = [];
      const cells = [...document.querySelectorAll("#screen > .row")].flatMap((row) => [...row.children]);
      for (let n = 0; n < 256; ++n) {
        const style = getComputedStyle(cells[n]);
        const blinking = style.animationName === "blink";
        if (style.color !== palette[n & 15] || style.backgroundColor !== palette[(n >> 4) & 7] ||
            blinking !== Boolean(n & 128)) {
          problems.push(`attribute ${n} drawn as ${style.color} on ${style.backgroundColor}` +
                        (blinking ? ", blinking" : ""));
        }
      }
      const rows = window.belvanter.screen().rows;
      const glyphs = { 0: " ", 1: "\u263a", 13: "\u266a", 65: "A", 127: "\u2302", 130: "\u00e9", 219: "\u2588", 255: "\u00a0" };
      for (const [code, glyph] of Object.entries(glyphs)) {
        const got = rows[Math.floor(code / 80)][code % 80];
        if (got !== glyph) problems.push(`code ${code} drawn as ${JSON.stringify(got)}`);
      }
      return problems.slice(0, 8);
    })));
  });
}

// The cursor over its cell, on every row and at every text size the page offers: the cursor
// put on each row in turn by the console.
async function cursorEverywhere(browser) {
  await check(browser, "drawing: the cursor on its cell on every row at every text size, in its character's colour, or not at all", {}, async ({ page, found }) => {
    await idle(page);
    found.push(...(await page.evaluate(async () => {
      const problems = [];
      const frame = () => new Promise((resolve) => setTimeout(resolve, 0));
      const place = (row, column) => {
        const heap = new Uint8Array(2 * 2000 + 16);
        heap.fill(65, 0, 2000);
        heap.fill(7, 2000, 4000);
        new Int32Array(heap.buffer, 4000, 4).set([row, column, 1, 0x1ffffff]);
        window.Module.belvanterPage.present(heap, 0, 0, 0);
      };
      const sizes = [];
      for (let i = 0; i < 20; ++i) document.getElementById("smaller").click();
      for (let i = 0; i < 20; ++i) {
        await frame();
        const size = getComputedStyle(document.getElementById("screen")).fontSize;
        if (sizes.includes(size)) break;
        sizes.push(size);
        for (let row = 0; row < 25; ++row) {
          const column = (row * 7) % 80;
          place(row, column);
          const box = document.getElementById("cursor").getBoundingClientRect();
          const rowBox = document.querySelectorAll("#screen > .row")[row].getBoundingClientRect();
          const left = rowBox.left + column * rowBox.width / 80;
          if (box.bottom > rowBox.bottom + 0.5 || box.top < rowBox.top || Math.abs(box.left - left) > 0.5) {
            problems.push(`at ${size} the cursor is at ${box.left.toFixed(1)},${box.top.toFixed(1)}-${box.bottom.toFixed(1)}, ` +
                          `its cell ${row},${column} at ${left.toFixed(1)},${rowBox.top.toFixed(1)}-${rowBox.bottom.toFixed(1)}`);
            break;
          }
        }
        document.getElementById("larger").click();
      }
      if (sizes.length < 10) problems.push(`only the sizes ${sizes} were tried`);
      document.getElementById("fit-size").click();
      // Drawn in the colour of the character under it (yellow, in a row of other colours), and
      // not at all while the console hides it.
      const cursor = document.getElementById("cursor");
      const heap = new Uint8Array(2 * 2000 + 16);
      heap.fill(65, 0, 2000);
      for (let cell = 0; cell < 2000; ++cell) heap[2000 + cell] = 1 + (cell % 13);
      heap[2000 + 7 * 80 + 33] = 14;
      new Int32Array(heap.buffer, 4000, 4).set([7, 33, 1, 0x1ffffff]);
      window.Module.belvanterPage.present(heap, 0, 0, 0);
      const colour = getComputedStyle(cursor).backgroundColor;
      if (colour !== "rgb(255, 255, 85)") problems.push(`the cursor over a yellow character is ${colour}`);
      new Int32Array(heap.buffer, 4000, 4).set([7, 33, 0, 0]);
      window.Module.belvanterPage.present(heap, 0, 0, 0);
      if (cursor.getBoundingClientRect().height > 0) problems.push("the cursor is drawn while the console hides it");
      return problems.slice(0, 6);
    })));
  });
}

// A division fault of the machine (a trap of the WebAssembly module) ends the program with
// its run-time error report, as the processor's fault does on the terminal. The fault is
// raised by hand, and this check does not look at the page's uncaught errors.
async function divisionFault(browser) {
  await check(browser, "end: division fault is run-time error 25", { pageErrors: false }, async ({ page, found }) => {
    await page.evaluate(() => window.belvanter.press([13]));
    await idle(page);
    await page.evaluate(() => window.dispatchEvent(new ErrorEvent("error", {
      error: new WebAssembly.RuntimeError("divide by zero"), cancelable: true })));
    await idle(page);
    const got = await screen(page);
    if (got.status !== "exited" || got.exit_status !== 1) found.push(`ended ${got.status} ${got.exit_status}`);
    if (!got.rows.some((r) => /Run-time error #25 in line \d+\.\s*$/.test(r))) {
      found.push("no run-time error report: " + JSON.stringify(got.rows.map((r) => r.trimEnd()).filter((r) => r)));
    }
  });
}

// --- Main -------------------------------------------------------------------------------------

const checks = [
  ...keyboardDialogues,
  keyCodes,
  textInput,
  ...pasteDialogues,
  textAndAnnouncements,
  endOfProgram,
  everyAttribute,
  cursorEverywhere,
  divisionFault,
  breakWhileLoading,
  fromServer,
];

const started = Date.now();
if (engine === "chromium") checkSizes();
const { browser, profile } = await launch();
const tools = { openPage, inspect, check, report, pass, fail, idle, screen, pageUrl, site, root, engine };
try {
  if (!process.env.SKIP_SCENARIOS) await runScenarios(browser);
  for (const run of checks) await run(browser);
  for (const run of [...deviceChecks, ...pageChecks, ...booksChecks]) await run(browser, tools);
} finally {
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
console.log(`${engine}: ${passes} passed, ${failures} failed, ${skips} beyond its driver ` +
            `(${((Date.now() - started) / 1000).toFixed(1)} s)`);
if (failures === 0 && !loadScenarios()) {
  console.log("SKIPPED: the acceptance dialogues are not at " + acceptance + ", so the page was not checked against them");
  process.exit(77);
}
process.exit(failures === 0 ? 0 : 1);
