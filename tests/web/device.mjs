// The page on every device, in headless Chromium: phone and desktop viewports, the browser's
// zoom, the text size, forced colours, print and the receipt, the shortcuts left to the
// browser, touch keys and input events, bounded announcements, the tape in the browser's
// storage against the terminal edition's tape, offline use, and a program that cannot start.
// Each check is called with the browser and run.mjs's tools.
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";

const codes = (text) => [...text].map((c) => c.charCodeAt(0));

// The worked example with a sale of 20%, then another item, with its answers one at a time.
const pricedWithSale = ["\r", "10\r", "\r", "6\r", "y\r", "20\r"];
const phone = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
const phoneSideways = { width: 844, height: 390, deviceScaleFactor: 3, isMobile: true, hasTouch: true };

async function answer(page, text) {
  await page.evaluate((keys) => window.belvanter.press(keys), codes(text));
  await page.evaluate(() => window.belvanter.idle());
}

// Where the screen is against the window and the view that shows it.
function geometry(page) {
  return page.evaluate(() => {
    const screen = document.getElementById("screen");
    const view = document.getElementById("view");
    const box = screen.getBoundingClientRect();
    const viewBox = view.getBoundingClientRect();
    const rowHeight = box.height / 25;
    const vv = window.visualViewport;
    const [row, column] = window.belvanter.screen().cursor;
    return {
      box: { left: box.left, top: box.top, right: box.right, bottom: box.bottom },
      view: { left: viewBox.left, top: viewBox.top, right: viewBox.left + view.clientWidth + view.clientLeft,
              bottom: viewBox.top + view.clientHeight + view.clientTop },
      visual: { left: vv.offsetLeft, top: vv.offsetTop, right: vv.offsetLeft + vv.width, bottom: vv.offsetTop + vv.height },
      rowHeight,
      cellWidth: box.width / 80,
      fontSize: parseFloat(getComputedStyle(screen).fontSize),
      pageWidth: document.documentElement.scrollWidth,
      windowWidth: window.innerWidth,
      cursor: [row, column],
    };
  });
}

const inside = (r, area) => r.left >= area.left - 0.5 && r.right <= area.right + 0.5 &&
                            r.top >= area.top - 0.5 && r.bottom <= area.bottom + 0.5;

// The whole screen in sight, in the window and in its view, with rows of 12 CSS px or more.
async function wholeScreenFound(page, found, label) {
  const g = await geometry(page);
  const windowArea = { left: 0, top: 0, right: g.windowWidth, bottom: await page.evaluate(() => innerHeight) };
  if (!inside(g.box, windowArea)) found.push(`${label}: the screen ${JSON.stringify(g.box)} is not inside the window`);
  if (!inside(g.box, g.view)) found.push(`${label}: the screen is cut by its view ${JSON.stringify(g.view)}`);
  if (g.rowHeight < 12) found.push(`${label}: rows ${g.rowHeight.toFixed(2)} px high`);
  if (g.pageWidth > g.windowWidth) found.push(`${label}: the page is ${g.pageWidth} px wide`);
  return g;
}

// Every cell of the cursor's row up to the cursor (the prompt and the answer) in sight, or
// with `cursorOnly` the cursor's cell.
async function promptRowFound(page, found, label, cursorOnly = false) {
  const g = await geometry(page);
  const [row, column] = g.cursor;
  for (let c = cursorOnly ? column : 0; c <= column; ++c) {
    const cell = { left: g.box.left + c * g.cellWidth, right: g.box.left + (c + 1) * g.cellWidth,
                   top: g.box.top + row * g.rowHeight, bottom: g.box.top + (row + 1) * g.rowHeight };
    if (!inside(cell, g.visual) || !inside(cell, g.view)) {
      found.push(`${label}: cell ${row},${c} at ${cell.left.toFixed(1)},${cell.top.toFixed(1)} is out of sight`);
      break;
    }
  }
  if (g.fontSize < 11) found.push(`${label}: glyphs ${g.fontSize} px`);
  if (g.pageWidth > g.windowWidth) found.push(`${label}: the page is ${g.pageWidth} px wide, wider than the window`);
  return g;
}

// --- Viewports, zoom, text size --------------------------------------------------------------

async function viewports(browser, t) {
  await t.check(browser, "viewport: 390x844 phone keeps the prompt row in sight", { viewport: phone },
                async ({ page, found }) => {
    await t.idle(page);
    for (const text of [...pricedWithSale, "y\r", "&H1F\r"]) {
      await promptRowFound(page, found, JSON.stringify(text));
      await answer(page, text);
    }
    await promptRowFound(page, found, "the markup question");
    const pans = await page.evaluate(() => {
      const view = document.getElementById("view");
      view.scrollLeft = view.scrollWidth;
      return view.scrollLeft > 0 && view.scrollWidth >= document.getElementById("screen").offsetWidth;
    });
    if (!pans) found.push("the rest of the screen cannot be panned to");
    // The 58 columns promised, whatever the engine makes of the glyphs' widths, and still after
    // the page fits the screen again.
    const shownColumns = await page.evaluate(() => {
      window.dispatchEvent(new Event("resize"));
      return document.getElementById("view").clientWidth / (document.getElementById("screen").getBoundingClientRect().width / 80);
    });
    if (shownColumns < 58) found.push(`the view shows ${shownColumns.toFixed(1)} columns, not 58`);
    const padShown = await page.evaluate(() => !document.getElementById("pad").hidden);
    if (!padShown && t.engine === "chromium") found.push("no on-screen keys on a touch screen");  // a touch screen emulated
  });
  for (const [label, viewport] of [["844x390 phone on its side", phoneSideways], ["1280x800", { width: 1280, height: 800 }],
                                   ["1024x768", { width: 1024, height: 768 }], ["1920x1080", { width: 1920, height: 1080 }]]) {
    await t.check(browser, `viewport: ${label} shows the whole screen`, { viewport }, async ({ page, found }) => {
      await answer(page, "\r10\r");
      await wholeScreenFound(page, found, label);
    });
  }
}

// The browser's zoom as the page sees it: fewer CSS pixels, each larger.
async function zoom(browser, t) {
  await t.check(browser, "zoom: after load the text grows and no column is cut off", { viewport: { width: 1280, height: 800 } },
                async ({ page, found }) => {
    await answer(page, "\r10\r");
    const before = await wholeScreenFound(page, found, "100%");
    await page.setViewport({ width: 640, height: 400, deviceScaleFactor: 2 });
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const at200 = await wholeScreenFound(page, found, "200%");
    if (at200.fontSize * 2 <= before.fontSize) found.push(`at 200% glyphs of ${at200.fontSize * 2} device px, at 100% ${before.fontSize}`);
    await page.setViewport({ width: 320, height: 200, deviceScaleFactor: 4 });
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const at400 = await promptRowFound(page, found, "400%", true);
    const lastColumn = await page.evaluate(() => {
      const view = document.getElementById("view");
      view.scrollLeft = view.scrollWidth;
      view.scrollTop = view.scrollHeight;
      const screen = document.getElementById("screen").getBoundingClientRect();
      const box = view.getBoundingClientRect();
      return screen.right <= box.left + view.clientLeft + view.clientWidth + 0.5 &&
             screen.bottom <= box.top + view.clientTop + view.clientHeight + 0.5;
    });
    if (!lastColumn) found.push("at 400% the last column and row cannot be panned to");
    if (at400.fontSize * 4 <= at200.fontSize * 2) found.push("at 400% the glyphs are no larger than at 200%");
  });
  await t.check(browser, "zoom: a page loaded at 200% is larger than at 100%", { viewport: { width: 640, height: 400, deviceScaleFactor: 2 } },
                async ({ page, found }) => {
    await t.idle(page);  // at the opening: nothing to lose by leaving
    const at200 = await wholeScreenFound(page, found, "200%");
    await page.setViewport({ width: 1280, height: 800, deviceScaleFactor: 1 });
    await page.reload();
    await page.evaluate(() => window.belvanter.ready);
    const at100 = await geometry(page);
    if (at200.fontSize * 2 <= at100.fontSize) found.push(`loaded at 200% glyphs are ${at200.fontSize * 2} device px, at 100% ${at100.fontSize}`);
  });
}

async function textSize(browser, t) {
  await t.check(browser, "text size: the control, Ctrl+= Ctrl+- Ctrl+0, remembered", { viewport: { width: 1280, height: 800 } },
                async ({ page, found }) => {
    await t.idle(page);
    const size = () => page.evaluate(() => parseFloat(getComputedStyle(document.getElementById("screen")).fontSize));
    const fitted = await size();
    const opening = JSON.stringify(await t.screen(page));
    await page.click("#smaller");
    const smaller = await size();
    if (!(smaller < fitted)) found.push(`smaller text is ${smaller} px, fitted ${fitted}`);
    await page.keyboard.down("Control");
    await page.keyboard.press("Equal");
    await page.keyboard.press("Equal");
    await page.keyboard.up("Control");
    const larger = await size();
    if (!(larger > smaller)) found.push(`Ctrl+= left ${larger} px after ${smaller}`);
    await page.reload();
    await page.evaluate(() => window.belvanter.ready);
    if ((await size()) !== larger) found.push(`after a reload the size is ${await size()}, not ${larger}`);
    await page.keyboard.down("Control");
    await page.keyboard.press("Digit0");
    await page.keyboard.up("Control");
    if ((await size()) !== fitted) found.push(`Ctrl+0 gives ${await size()}, not the fitted ${fitted}`);
    if (JSON.stringify(await t.screen(page)) !== opening) found.push("the size keys reached the program");
  });
}

// --- Forced colours, print --------------------------------------------------------------------

async function forcedColours(browser, t) {
  const setup = async (page) => {
    const cdp = await page.createCDPSession();
    await cdp.send("Emulation.setEmulatedMedia", { features: [{ name: "forced-colors", value: "active" },
                                                              { name: "prefers-reduced-motion", value: "reduce" }] });
  };
  await t.check(browser, "forced colours: cursor, focus and edge stay visible", { setup }, async ({ page, found }) => {
    await t.idle(page);
    const seen = await page.evaluate(() => {
      const cursor = getComputedStyle(document.getElementById("cursor"));
      const view = getComputedStyle(document.getElementById("view"));
      const page = getComputedStyle(document.body).backgroundColor;
      return { cursor: cursor.backgroundColor, cursorShown: cursor.display !== "none" && cursor.visibility !== "hidden",
               blink: cursor.animationName, screen: getComputedStyle(document.getElementById("screen")).backgroundColor,
               edge: view.borderTopWidth, edgeColour: view.borderTopColor, page,
               focus: view.outlineStyle, focusWidth: view.outlineWidth, focused: document.activeElement.id };
    });
    if (["rgba(0, 0, 0, 0)", "transparent", seen.screen].includes(seen.cursor) || !seen.cursorShown) {
      found.push(`the cursor is ${seen.cursor} on ${seen.screen}`);
    }
    if (parseFloat(seen.edge) < 1 || seen.edgeColour === seen.page) found.push(`the screen's edge is ${seen.edge} ${seen.edgeColour}`);
    if (seen.focused !== "keyboard" || seen.focus === "none" || parseFloat(seen.focusWidth) < 1) {
      found.push(`the focus is shown as ${seen.focus} ${seen.focusWidth}`);
    }
    if (seen.blink !== "none") found.push("the cursor blinks under reduced motion");
  });
}

export function pdfText(pdf, ...options) {
  const file = path.join(os.tmpdir(), `belvanter-print-${process.pid}-${Date.now()}.pdf`);
  fs.writeFileSync(file, pdf);
  try {
    return { text: execFileSync("pdftotext", [...options, file, "-"], { encoding: "utf8" }),
             info: execFileSync("pdfinfo", [file], { encoding: "utf8" }) };
  } finally {
    fs.rmSync(file, { force: true });
  }
}

async function printing(browser, t) {
  await t.check(browser, "print: the whole screen, black on white, every column", {}, async ({ page, found }) => {
    await t.idle(page);
    // Every cell a letter or digit, in every colour pair, so that a column cut off shows.
    const rows = await page.evaluate(() => {
      const letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz";
      const heap = new Uint8Array(2 * 2000 + 16);
      const rows = [];
      for (let r = 0; r < 25; ++r) {
        let text = "";
        for (let c = 0; c < 80; ++c) {
          const letter = letters[(r * 3 + c) % letters.length];
          heap[r * 80 + c] = letter.charCodeAt(0);
          heap[2000 + r * 80 + c] = (r * 80 + c) & 0x7f;
          text += letter;
        }
        rows.push(text);
      }
      new Int32Array(heap.buffer, 4000, 4).set([0, 0, 1, 0x1ffffff]);
      window.Module.belvanterPage.present(heap, 0, 0, 0);
      return rows;
    });
    await page.emulateMediaType("print");
    const colours = await page.evaluate(() => [...new Set([...document.querySelectorAll("#screen span")].map((span) => {
      const style = getComputedStyle(span);
      return style.color + " on " + style.backgroundColor;
    }))]);
    if (colours.length !== 1 || colours[0] !== "rgb(0, 0, 0) on rgba(0, 0, 0, 0)") found.push(`printed as ${colours.join(", ")}`);
    const { text, info } = pdfText(await page.pdf({ format: "A4" }), "-layout");
    const lines = text.split("\n").map((line) => line.trim());
    const missingRows = rows.filter((row) => !lines.includes(row));
    if (missingRows.length) found.push(`${missingRows.length} rows not printed whole, first ${JSON.stringify(missingRows[0])}`);
    if (!/Pages:\s+1\b/.test(info)) found.push("the screen is not printed on one page");
  });

  await t.check(browser, "print: a receipt of the item just priced on one small page", {}, async ({ page, found }) => {
    for (const text of pricedWithSale) await answer(page, text);
    const record = (await page.evaluate(() => window.belvanter.tape())).trim().split("\r\n").pop().split(",");
    await page.evaluate(() => {
      window.prompt = () => "";
      window.print = () => {};
    });
    await page.click("#books-button");
    await page.click("#receipt-button");
    await page.waitForFunction(() => document.body.classList.contains("receipt-print"));
    const { text, info } = pdfText(await page.pdf({ preferCSSPageSize: true }));
    for (const amount of [record[5]].concat(record.slice(9, 12))) {
      if (!text.includes("$" + amount)) found.push(`${amount} is not on the receipt`);
    }
    for (const label of ["Sales tax", "Item total", "TOTAL"]) {
      if (!text.includes(label)) found.push(`no "${label}" on the receipt`);
    }
    if (text.includes("Wholesale Cost:")) found.push("the screen is printed with the receipt");
    if (!/Pages:\s+1\b/.test(info)) found.push("the receipt takes more than one page");
    const size = /Page size:\s+([\d.]+) x ([\d.]+)/.exec(info);
    if (!size || Number(size[1]) > 300) found.push(`the receipt's page is ${size && size[0]}`);
    await page.evaluate(() => window.dispatchEvent(new Event("afterprint")));
    if (await page.evaluate(() => document.body.classList.contains("receipt-print"))) found.push("the receipt stays after printing");
  });
}

// --- Keys: the browser's shortcuts, touch -----------------------------------------------------

async function shortcuts(browser, t) {
  await t.check(browser, "keyboard: the browser's own shortcuts are left alone", {}, async ({ page, found }) => {
    await t.idle(page);
    const opening = JSON.stringify(await t.screen(page));
    const taken = await page.evaluate(() => {
      const keys = [
        ...[..."afprsldutzwnhjkgb"].map((key) => ({ key, ctrlKey: true })),
        { key: "A", ctrlKey: true, shiftKey: true }, { key: "I", ctrlKey: true, shiftKey: true },
        { key: "C", ctrlKey: true, shiftKey: true }, { key: "Tab", ctrlKey: true },
        ...["F1", "F3", "F5", "F6", "F7", "F11", "F12", "Tab", "ContextMenu", "BrowserBack"].map((key) => ({ key })),
        { key: "ArrowLeft", altKey: true }, { key: "f", altKey: true }, { key: "d", altKey: true },
        { key: "r", metaKey: true }, { key: "c", metaKey: true },
      ];
      const cancelled = keys.filter((init) => !document.getElementById("keyboard").dispatchEvent(
        new KeyboardEvent("keydown", { ...init, bubbles: true, cancelable: true })));
      return { cancelled };
    });
    await t.idle(page);
    if (taken.cancelled.length) found.push("cancelled: " + taken.cancelled.map((k) => JSON.stringify(k)).join(" "));
    if (JSON.stringify(await t.screen(page)) !== opening) found.push("the program read keys");
  });
}

async function touch(browser, t) {
  await t.check(browser, "touch: on-screen keys and input events are the same keys", { viewport: phone, cdp: true },
                async ({ page, found, cdp }) => {
    await t.idle(page);
    const field = await page.evaluate(() => {
      const f = document.getElementById("keyboard");
      return { inputMode: f.inputMode, hint: f.enterKeyHint };
    });
    if (field.inputMode !== "none" || field.hint !== "next") found.push(`the field asks for ${JSON.stringify(field)} beside on-screen keys`);
    await page.tap('xpath/.//div[@id="pad"]/button[text()="Return"]');
    await t.idle(page);
    for (const label of ["1", "5"]) await page.tap(`xpath/.//div[@id="pad"]/button[text()="${label}"]`);
    await page.tap('#pad button[aria-label="Backspace"]');
    // An Android keyboard: a key without a name, then the input it makes.
    await cdp.send("Input.dispatchKeyEvent", { type: "rawKeyDown", key: "Unidentified", windowsVirtualKeyCode: 229 });
    await cdp.send("Input.insertText", { text: "0" });
    await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", key: "Unidentified", windowsVirtualKeyCode: 229 });
    await page.evaluate(() => {
      const f = document.getElementById("keyboard");
      const input = (inputType, data = null) => f.dispatchEvent(new InputEvent("beforeinput", { inputType, data, bubbles: true, cancelable: true }));
      input("insertText", "9");
      input("deleteContentBackward");
      input("insertLineBreak");
    });
    await t.idle(page);
    // A keyboard whose input cannot be cancelled: the field changes, and the change is the key
    // (once: the beforeinput before it does not type it too). The blank the field keeps is
    // what a Backspace rubs out.
    await page.evaluate(() => {
      const f = document.getElementById("keyboard");
      f.dispatchEvent(new InputEvent("beforeinput", { inputType: "insertText", data: "33", bubbles: true }));
      f.value = " 33";
      f.dispatchEvent(new InputEvent("input", { inputType: "insertText", data: "33", bubbles: true }));
      f.dispatchEvent(new InputEvent("beforeinput", { inputType: "deleteContentBackward", bubbles: true }));
      f.value = "";
      f.dispatchEvent(new InputEvent("input", { inputType: "deleteContentBackward", bubbles: true }));
    });
    // A composition: nothing until it ends, then its text once.
    await cdp.send("Input.imeSetComposition", { text: "\u0661", selectionStart: 1, selectionEnd: 1 });
    await cdp.send("Input.insertText", { text: "4" });
    await page.evaluate(() => {
      const f = document.getElementById("keyboard");
      f.dispatchEvent(new InputEvent("beforeinput", { inputType: "insertParagraph", bubbles: true, cancelable: true }));
    });
    await t.idle(page);
    const rows = (await t.screen(page)).rows.map((r) => r.trimEnd());
    if (rows[0] !== "Wholesale Cost: $10") found.push(`the cost reads ${JSON.stringify(rows[0])}`);
    if (rows[1] !== "Markup on this item (IE. 33% = 33) (DEFAULT=33) 34") found.push(`the markup reads ${JSON.stringify(rows[1])}`);
    await page.tap('xpath/.//div[@id="pad"]/button[text()="More"]');
    await page.tap('xpath/.//div[@id="pad-more"]/button[small="keyboard"]');
    const asked = await page.evaluate(() => [document.getElementById("keyboard").inputMode, document.activeElement.id]);
    if (asked[0] !== "text" || asked[1] !== "keyboard") found.push(`"abc" leaves the field ${asked}`);
  });
}

// --- Screen readers ---------------------------------------------------------------------------

async function announcements(browser, t) {
  const burst = "\r" + "10\r\r6\rn\ry\r".repeat(50);
  await t.check(browser, "screen reader: a 50-item burst is announced in a few hundred characters",
                { typeAhead: codes(burst) }, async ({ page, found }) => {
    await t.idle(page);
    const said = await page.evaluate(() => [...document.querySelectorAll("#announce > *")].map((p) => p.textContent));
    const total = said.reduce((sum, piece) => sum + piece.length, 0);
    if (said.length !== 1 || total > 320) found.push(`${said.length} pieces, ${total} characters: ${JSON.stringify(said).slice(0, 200)}`);
    if (!said.at(-1).endsWith("Wholesale Cost: $")) found.push(`the latest prompt is not said last: ${JSON.stringify(said.at(-1))}`);
    if (!said.at(-1).includes("14.10")) found.push("the latest results are not said");
    await answer(page, "10\r\r6\rn\rn\r");
    const end = await page.evaluate(() => [...document.querySelectorAll("#announce > *")].map((p) => p.textContent).join("\n"));
    if (/exit status/.test(end)) found.push("the end is announced in the log as well as by its status line");
    const pieces = end.split("\n");
    if (pieces.some((piece, i) => i > 0 && piece === pieces[i - 1] && /\S/.test(piece))) found.push("a line is announced twice in a row");
  });

  await t.check(browser, "screen reader: one heading, the answer being typed can be reviewed", { cdp: true },
                async ({ page, found }) => {
    await answer(page, "\r10");
    const tree = await page.accessibility.snapshot({ interestingOnly: false });
    const headings = [];
    const field = [];
    (function walk(node) {
      if (!node) return;
      if (node.role === "heading") headings.push(node.name);
      if (node.name === "Keys for the program") field.push(node);
      for (const child of node.children || []) walk(child);
    })(tree);
    if (headings.length !== 1) found.push(`headings: ${JSON.stringify(headings)}`);
    if (!field.length || !/Wholesale Cost: \$10/.test(field[0].description || "")) {
      found.push(`the keyboard field describes ${JSON.stringify(field[0] && field[0].description)}`);
    }
  });
}

// --- The tape ---------------------------------------------------------------------------------

const tapeDialogue = "\r10\r\r6\ry\r20\ry\r100000\r-1E-50\r0\rY\rn\rn\r";

function terminalTape() {
  const program = process.env.BELVANTER_NATIVE || "";
  if (!program || !fs.existsSync(program)) return null;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "belvanter-tape-"));
  const file = path.join(dir, "tape.csv");
  try {
    // The terminal edition in a pseudo-terminal, the whole dialogue typed ahead.
    const run = spawnSync("script", ["-qec", `'${program}' --tape '${file}'`, "/dev/null"],
                          { input: tapeDialogue, env: { ...process.env, TERM: "xterm" }, timeout: 20000 });
    if (run.status !== 0) throw new Error(`the terminal edition ended with ${run.status}: ${run.stderr}`);
    return fs.readFileSync(file, "latin1");
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The records without their times, and the times that are not in the tape's form.
function withoutTimes(text) {
  const lines = text.split("\r\n");
  const badTimes = lines.slice(1).filter((l) => l && !/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d,/.test(l));
  return { lines: lines.map((l, i) => (i === 0 ? l : l.replace(/^[^,]*,/, ""))), badTimes };
}

async function tapeChecks(browser, t) {
  const name = "tape: the same CSV as the terminal edition's --tape, kept across a reload";
  // The tape of the checks before is left out: the storage is emptied, then the page loaded
  // again. (A script run before every load, told by the browser's session storage whether the
  // load was the first, emptied it on the reload too now and then on a busy machine, and so
  // did one removed after the first load: neither is sure to reach the browser in time.)
  const emptied = async (page) => {
    await page.evaluate(() => localStorage.clear());
    await page.reload();
    await page.evaluate(() => window.belvanter.ready);
  };
  await t.check(browser, name, {}, async ({ page, found }) => {
    await emptied(page);
    await answer(page, tapeDialogue);
    const kept = await page.evaluate(() => window.belvanter.tape());
    const expected = terminalTape();
    if (expected === null) {
      console.log("SKIP tape comparison: no terminal edition at BELVANTER_NATIVE (build the default preset)");
    } else {
      const got = withoutTimes(kept);
      const want = withoutTimes(expected);
      if (got.badTimes.length) found.push("times not in the tape's form: " + got.badTimes.join(" | "));
      if (JSON.stringify(got.lines) !== JSON.stringify(want.lines)) {
        found.push(`the page's tape ${JSON.stringify(kept)} differs from the terminal's ${JSON.stringify(expected)}`);
      }
    }
    if (kept.split("\r\n").length !== 4) found.push(`the tape holds ${JSON.stringify(kept)}`);
    await page.reload();
    await page.evaluate(() => window.belvanter.ready);
    if ((await page.evaluate(() => window.belvanter.tape())) !== kept) found.push("the tape is not kept across a reload");
  });
  await t.check(browser, "tape: downloaded, and cleared only when the question is accepted", { cdp: true },
                async ({ page, found, cdp }) => {
    await emptied(page);
    await answer(page, tapeDialogue);
    const kept = await page.evaluate(() => window.belvanter.tape());
    const downloads = fs.mkdtempSync(path.join(os.tmpdir(), "belvanter-download-"));
    try {
      await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
      await page.click("#download");
      const file = path.join(downloads, "belvanter-tape.csv");
      for (let i = 0; i < 100 && !fs.existsSync(file); ++i) await new Promise((resolve) => setTimeout(resolve, 50));
      if (!fs.existsSync(file)) found.push("no belvanter-tape.csv downloaded");
      else if (fs.readFileSync(file, "latin1") !== kept) found.push("the downloaded tape is not the tape");
    } finally {
      fs.rmSync(downloads, { recursive: true, force: true });
    }
    const asked = [];
    const answerDialog = (accept) => (dialog) => {
      asked.push(dialog.message());
      if (accept) dialog.accept();
      else dialog.dismiss();
    };
    let handler = answerDialog(false);
    page.on("dialog", handler);
    await page.click("#clear");
    page.off("dialog", handler);
    if ((await page.evaluate(() => window.belvanter.tape())) !== kept) found.push("the tape is cleared though the question was refused");
    handler = answerDialog(true);
    page.on("dialog", handler);
    await page.click("#clear");
    page.off("dialog", handler);
    if (asked.length !== 2 || !/2 items/.test(asked[0])) found.push(`asked ${JSON.stringify(asked)}`);
    if ((await page.evaluate(() => window.belvanter.tape())) !== "") found.push("the tape is not cleared");
  });

  // Cleared between two items: the next record comes under the header again.
  await t.check(browser, "tape: cleared between two items, the next record has its header", {},
                async ({ page, found }) => {
    await emptied(page);
    await answer(page, "\r10\r\r6\rn\r");
    await page.evaluate(() => {
      window.confirm = () => true;
      document.getElementById("clear").click();
    });
    await answer(page, "y\r20\r\r6\rn\r");
    const lines = (await page.evaluate(() => window.belvanter.tape())).split("\r\n");
    if (lines.length !== 3 || !lines[0].startsWith("time,") || !lines[1].includes(",20,33,6,")) {
      found.push(`the tape holds ${JSON.stringify(lines)}`);
    }
  });

  // The cases every edition's tape passes alike (tests/unit/tape_cases.h, printed by the
  // terminal build's tests/cli/tape_cases), on the page's tape: what the browser's storage
  // holds before, what the program writes in front of its record, or the refusal and the
  // storage as it was.
  const printer = path.join(path.dirname(process.env.BELVANTER_NATIVE || "."), "tests", "cli", "tape_cases");
  if (!fs.existsSync(printer)) {
    console.log("SKIP the tape's cases: no tests/cli/tape_cases beside BELVANTER_NATIVE (build the default preset)");
    return;
  }
  const table = JSON.parse(spawnSync(printer, [], { encoding: "latin1" }).stdout);
  for (const c of table.cases) {
    // The storage is set on the page as loaded, then the page loaded again to find it so (a
    // script run before the page's own cannot reach the storage of a page from disk in every
    // engine).
    await t.check(browser, `tape: every edition's case "${c.what}"`, {}, async ({ page, found }) => {
      await page.evaluate((exists, before) => {
        if (exists) localStorage.setItem("belvanter.tape", before);
        else localStorage.removeItem("belvanter.tape");
      }, c.exists, c.before);
      await page.reload();
      await page.evaluate(() => window.belvanter.ready);
      if (c.refusal) {
        const end = await page.evaluate(() => ({ status: window.belvanter.screen().status,
                                                 said: document.getElementById("output").textContent }));
        const wanted = "cannot open it for appending: " + c.refusal;
        if (end.status !== "exited" || !end.said.includes(wanted)) found.push(`${end.status}, said ${JSON.stringify(end.said)}`);
      } else {
        await answer(page, "\r10\r33\r7\rn\r");
        const got = await page.evaluate(() => window.belvanter.tape());
        const wanted = c.before + c.first;
        const rest = got.slice(wanted.length).replace(/^[^,]*,/, "");
        if (!got.startsWith(wanted) || rest !== table.record.replace(/^[^,]*,/, "")) found.push(`the tape holds ${JSON.stringify(got)}`);
      }
      const stored = await page.evaluate(() => localStorage.getItem("belvanter.tape"));
      if (c.refusal && stored !== (c.exists ? c.before : null)) found.push(`the storage holds ${JSON.stringify(stored)}`);
      await page.evaluate(() => localStorage.removeItem("belvanter.tape"));
    });
  }

  // Storage that refuses every write (full, or switched off for the page).
  const refuse = (page) => page.evaluateOnNewDocument(() => {
    Storage.prototype.setItem = function () {
      throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    };
  });
  await t.check(browser, "tape: full storage is said, and the record is kept in the page", { setup: refuse },
                async ({ page, found }) => {
    for (const text of pricedWithSale) await answer(page, text);
    await answer(page, "y\r");
    const problem = await page.evaluate(() => {
      const p = document.getElementById("problem");
      return p.hidden ? "" : p.textContent;
    });
    if (!/storage did not take the tape \(QuotaExceededError.*1 record is kept only in this page/.test(problem)) {
      found.push(`the page says ${JSON.stringify(problem)}`);
    }
    const kept = await page.evaluate(() => window.belvanter.tape());
    if (kept.split("\r\n").filter((l) => l).length !== 2) found.push(`the record is lost: ${JSON.stringify(kept)}`);
    const status = (await t.screen(page)).status;
    if (status !== "waiting") found.push("the program ended on a refused record");
  });
}

// --- Leaving, copying -------------------------------------------------------------------------

async function leaving(browser, t) {
  await t.check(browser, "leaving: asks in the middle of an item, not between items", { cdp: true }, async ({ page, found }) => {
    await t.idle(page);
    await page.keyboard.press("Enter");
    await t.idle(page);
    const asks = () => page.evaluate(() => {
      const event = new Event("beforeunload", { cancelable: true });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    });
    if (await asks()) found.push("asks at the first question with nothing typed");
    await page.keyboard.type("10");
    await page.keyboard.press("Enter");
    await t.idle(page);
    if (!(await asks())) found.push("does not ask after the cost is typed");
    for (const text of ["\r", "6\r", "n\r"]) await answer(page, text);
    if (await asks()) found.push("asks once the item is on the tape");
  });
}

async function copying(browser, t) {
  await t.check(browser, "copy: the screen's text without trailing blanks", {}, async ({ page, found }) => {
    await answer(page, "\r10\r\r6\r");
    const copied = await page.evaluate(() => {
      const selection = document.getSelection();
      selection.selectAllChildren(document.getElementById("screen"));
      let text = null;
      window.addEventListener("copy", (event) => { text = event.clipboardData.getData("text/plain"); }, { once: true });
      document.execCommand("copy");
      selection.removeAllRanges();
      return text;
    });
    if (copied === null) found.push("nothing copied");
    else {
      if (/ \n|[ ]$/.test(copied)) found.push("copied rows keep trailing blanks");
      if (!copied.includes("Wholesale Cost: $10\nMarkup on this item")) found.push(`copied ${JSON.stringify(copied.slice(0, 80))}`);
    }
  });
}

// --- Served: no 404s, installable, offline ------------------------------------------------------

// `headers` are added to every answer from the moment they are set.
function serve(site, misses, headers = {}) {
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml",
                  ".webmanifest": "application/manifest+json" };
  const server = http.createServer((request, response) => {
    const file = path.join(site, path.normalize(decodeURIComponent(new URL(request.url, "http://x").pathname)));
    const target = fs.existsSync(file) && fs.statSync(file).isDirectory() ? path.join(file, "index.html") : file;
    if (!target.startsWith(site) || !fs.existsSync(target)) {
      misses.push(request.url);
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { "Content-Type": types[path.extname(target)] || "application/octet-stream", ...headers });
    response.end(fs.readFileSync(target));
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

async function served(browser, t) {
  const misses = [];
  const server = await serve(t.site, misses);
  const url = `http://127.0.0.1:${server.address().port}/index.html`;
  try {
    await t.check(browser, "served: no 404s, installable, and a reload offline works", { url, cdp: true },
                  async ({ page, found, cdp }) => {
      await page.evaluate(() => navigator.serviceWorker.ready.then(() => true));
      if (!(await page.evaluate(() => navigator.serviceWorker.controller))) {
        await page.reload();
        await page.evaluate(() => window.belvanter.ready);
      }
      const manifest = await cdp.send("Page.getAppManifest");
      if (manifest.errors.length || !manifest.data) found.push(`manifest: ${JSON.stringify(manifest.errors)}`);
      else {
        const data = JSON.parse(manifest.data);
        if (!data.name || !data.icons || !data.icons.length || !data.theme_color) found.push("the manifest lacks a name, icons or colours");
      }
      const { installabilityErrors } = await cdp.send("Page.getInstallabilityErrors");
      if (installabilityErrors.length) found.push("not installable: " + JSON.stringify(installabilityErrors));
      if (misses.length) found.push("not found: " + misses.join(" "));
      await page.setOfflineMode(true);
      await page.reload();
      await page.evaluate(() => window.belvanter.ready);
      await answer(page, "\r10\r\r6\r");
      const rows = (await t.screen(page)).rows;
      if (!rows.some((r) => r.includes("14.10"))) found.push("offline the page does not price an item");
      await page.setOfflineMode(false);
    });
  } finally {
    server.close();
  }
  // Kept for offline use in every engine: a file the cache refuses to keep (here one answered
  // with "Vary: *", which no cache may keep; full storage refuses the same way) still reaches
  // the page as the server sent it, not as an older copy, and with the server gone a reload
  // works from what was kept (in Firefox with no error of the service worker either).
  const headers = {};
  const away = await serve(t.site, [], headers);
  const awayUrl = `http://127.0.0.1:${away.address().port}/index.html`;
  try {
    await t.check(browser, "offline: a file the cache refuses comes as the server sent it, and a reload with the server gone works",
                  { url: awayUrl }, async ({ page, found }) => {
      await page.evaluate(() => navigator.serviceWorker.ready.then(() => true));
      if (!(await page.evaluate(() => navigator.serviceWorker.controller !== null))) {
        await page.reload();
        await page.evaluate(() => window.belvanter.ready);
      }
      headers.Vary = "*";
      const loaded = await page.evaluate(() => fetch("icon.svg").then((r) => (r.ok ? r.headers.get("vary") : r.status),
                                                                      (error) => String(error)));
      if (loaded !== "*") found.push(`icon.svg, which the cache refused, is not the server's answer: ${loaded}`);
      delete headers.Vary;
      away.closeAllConnections();
      await new Promise((resolve) => away.close(resolve));
      await page.reload();
      await page.evaluate(() => window.belvanter.ready);
      await answer(page, "\r10\r\r6\r");
      if (!(await t.screen(page)).rows.some((r) => r.includes("14.10"))) found.push("with the server gone the page does not price an item");
    });
  } finally {
    if (away.listening) away.close();
  }
  await t.check(browser, "file: no manifest or service worker from disk", {}, async ({ page, found }) => {
    const from = await page.evaluate(() => [document.querySelector('link[rel="manifest"]') !== null,
                                            "serviceWorker" in navigator && navigator.serviceWorker.controller !== null]);
    if (from[0] || from[1]) found.push("from disk the page asks for a manifest or a service worker");
  });
}

// --- When the program cannot start ------------------------------------------------------------

async function cannotStart(browser, t) {
  const shown = (page, id) => page.evaluate((which) => {
    const element = document.getElementById(which);
    return element && !element.hidden && element.getBoundingClientRect().height > 0 ? element.textContent : "";
  }, id);
  await t.check(browser, "blocked: scripts switched off say so", { waitReady: false, setup: (page) => page.setJavaScriptEnabled(false) },
                async ({ page, found }) => {
    await page.setJavaScriptEnabled(true);  // to look at the page as it loaded
    if (!/not running the page's\s+scripts/.test(await shown(page, "notice"))) found.push("no message with scripts switched off");
  });
  const blockProgram = async (page) => {
    await page.setRequestInterception(true);
    page.on("request", (request) => (/belvanter\.js$/.test(request.url()) ? request.abort("blockedbyclient") : request.continue()));
  };
  await t.check(browser, "blocked: a blocked program script says so", { waitReady: false, setup: blockProgram, pageErrors: false },
                async ({ page, found }) => {
    await page.waitForFunction(() => !document.getElementById("problem").hidden, { timeout: 5000 }).catch(() => {});
    const text = await shown(page, "problem");
    if (!/cannot start.*belvanter\.js.*could not be loaded/.test(text)) found.push(`the page says ${JSON.stringify(text)}`);
    if (await shown(page, "notice")) found.push("the starting notice stays beside the problem");
  });
  const noWebAssembly = (page) => page.evaluateOnNewDocument(() => { delete window.WebAssembly; });
  await t.check(browser, "blocked: no WebAssembly says so", { waitReady: false, setup: noWebAssembly, pageErrors: false },
                async ({ page, found }) => {
    await page.waitForFunction(() => !document.getElementById("problem").hidden, { timeout: 5000 }).catch(() => {});
    const text = await shown(page, "problem");
    if (!/cannot start.*WebAssembly is switched off or missing/.test(text)) found.push(`the page says ${JSON.stringify(text)}`);
  });
}

// --- Figures ----------------------------------------------------------------------------------

// Time to the first prompt and from a key to the screen, printed for the record (not checked).
async function figures(browser, t) {
  const page = await browser.newPage();
  try {
    const start = Date.now();
    await page.goto(t.pageUrl);
    await page.evaluate(() => window.belvanter.ready);
    const firstPrompt = Date.now() - start;
    const key = await page.evaluate(async () => {
      await window.belvanter.idle();
      const begun = performance.now();
      for (let i = 0; i < 200; ++i) {
        window.belvanter.press([i % 2 ? 8 : 49]);
        await window.belvanter.idle();
      }
      return (performance.now() - begun) / 200;
    });
    console.log(`figures: first prompt ${firstPrompt} ms after navigation, a key to the screen ${key.toFixed(3)} ms (mean of 200, drawing included, painting not)`);
  } finally {
    await page.close();
  }
}

export const deviceChecks = [viewports, zoom, textSize, forcedColours, printing, shortcuts, touch, announcements,
                             tapeChecks, leaving, copying, served, cannotStart, figures];
