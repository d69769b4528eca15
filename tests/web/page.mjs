// More of the page's checks: axe-core's findings on every page a check leaves (run.mjs runs
// `axeFindings` after each), the phone's keypad, leaving with an item open, the keys without
// a character, a tape the storage refused and later took, and the announcement of pieces
// written apart. Each check is called with the browser and run.mjs's tools.
import fs from "node:fs";
import { createRequire } from "node:module";

const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

const codes = (text) => [...text].map((c) => c.charCodeAt(0));
const phone = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
const phoneSideways = { width: 844, height: 390, deviceScaleFactor: 3, isMobile: true, hasTouch: true };

async function answer(page, text) {
  await page.evaluate((keys) => window.belvanter.press(keys), codes(text));
  await page.evaluate(() => window.belvanter.idle());
}

// axe-core's serious and critical findings on the page as it is now, one line each. In
// forced colours the colours are the system's, which the user chose: their contrast is not
// the page's (and axe-core reads the page's own colours there).
export async function axeFindings(page) {
  if (page.isClosed()) return [];
  try {
    const found = await page.evaluate(`(async () => {
      if (!window.axe) { ${axeSource} }
      const forced = window.matchMedia("(forced-colors: active)").matches;
      const results = await window.axe.run(document, { resultTypes: ["violations"],
                                                       rules: { "color-contrast": { enabled: !forced } } });
      return results.violations.filter((v) => v.impact === "serious" || v.impact === "critical")
        .map((v) => "axe: " + v.id + " (" + v.impact + ") on " + v.nodes.slice(0, 3).map((n) => n.target.join(" ")).join(", "));
    })()`);
    return found;
  } catch (error) {
    return ["axe could not run: " + String(error).slice(0, 200)];
  }
}

// From now on each key the program reads is put in window.keysRead.
export function recordKeysRead(page) {
  return page.evaluate(() => {
    const side = window.Module.belvanterPage;
    const readKey = side.readKey;
    window.keysRead = [];
    side.readKey = () => {
      const code = readKey();
      if (code >= 0) window.keysRead.push(code);
      return code;
    };
  });
}

// --- The keypad -------------------------------------------------------------------------------

// Each shown key of the pad: its text, its accessible name, its box.
function padKeys(page) {
  return page.evaluate(() => [...document.querySelectorAll("#pad button")].filter((b) => b.offsetParent !== null)
    .map((b) => {
      const box = b.getBoundingClientRect();
      return { text: b.textContent, name: b.getAttribute("aria-label") || b.textContent,
               left: box.left, top: box.top, right: box.right, bottom: box.bottom, width: box.width, height: box.height };
    }));
}

const centre = (key) => [(key.left + key.right) / 2, (key.top + key.bottom) / 2];

// Where the keys of a phone held upright are not: digits in a 3 x 3 grid with 0 under 8, a
// key under 44 x 44 CSS px, a Return not named as the screen names it, the keys needed
// first crowded by the rare ones, the lower part of the screen left empty.
async function uprightPadFound(page, found) {
  const keys = await padKeys(page);
  const key = (text) => keys.find((k) => k.text === text);
  const digits = [..."1234567890"].map(key);
  if (digits.some((k) => !k)) return found.push(`the digits are not all shown: ${keys.map((k) => k.text).join(" ")}`);
  for (let row = 0; row < 3; ++row) {
    const three = digits.slice(row * 3, row * 3 + 3).map(centre);
    if (three.some(([, y]) => Math.abs(y - three[0][1]) > 1) || !(three[0][0] < three[1][0] && three[1][0] < three[2][0])) {
      found.push(`${row * 3 + 1} to ${row * 3 + 3} are not a row of the grid`);
    }
    if (row > 0 && !(three[0][1] > centre(digits[(row - 1) * 3])[1])) found.push(`row ${row + 1} of the digits is not under row ${row}`);
    if (row > 0 && Math.abs(three[0][0] - centre(digits[(row - 1) * 3])[0]) > 1) found.push(`the grid's columns do not line up`);
  }
  const [x8, y8] = centre(key("8"));
  const [x0, y0] = centre(key("0"));
  if (Math.abs(x0 - x8) > 1 || !(y0 > y8)) found.push("0 is not under 8");
  for (const k of keys) {
    if (k.width < 44 || k.height < 44) found.push(`key ${JSON.stringify(k.text)} is ${k.width.toFixed(1)} x ${k.height.toFixed(1)} px`);
  }
  const enter = keys.find((k) => /return/i.test(k.text));
  if (!enter) found.push(`no key reads "return" as the screen does: ${keys.map((k) => k.text).join(" ")}`);
  for (const rare of ["E", "&H", "abc"]) if (keys.some((k) => k.text === rare)) found.push(`the key ${rare} is among the first keys`);
  const bottom = Math.max(...keys.map((k) => k.bottom));
  const height = await page.evaluate(() => window.innerHeight);
  if (bottom < height * 0.9) found.push(`the keys end at ${bottom.toFixed(0)} of ${height} px`);
  return keys;
}

async function keypad(browser, t) {
  await t.check(browser, "keypad: a phone's, with Return as the screen names it, every key 44 px", { viewport: phone },
                async ({ page, found }) => {
    await t.idle(page);
    await uprightPadFound(page, found);
    // The keys a cashier needs first price an item; the rest are behind one key.
    const tap = async (text) => {
      const keys = await padKeys(page);
      const k = keys.find((key) => key.text === text || key.name === text || key.text.split(" ").includes(text));
      if (!k) throw new Error(`no key ${JSON.stringify(text)} among ${keys.map((key) => key.name).join(", ")}`);
      await page.touchscreen.tap(...centre(k));
    };
    const rowsNow = async () => (await t.screen(page)).rows.map((r) => r.trimEnd());
    await tap("Return");
    await t.idle(page);
    for (const text of ["1", "2", ".", "5", "Backspace", "6", "Return"]) await tap(text);
    await t.idle(page);
    if ((await rowsNow())[0] !== "Wholesale Cost: $12.6") found.push(`the cost reads ${JSON.stringify((await rowsNow())[0])}`);
    const before = (await padKeys(page)).length;
    await tap("More");
    const more = await padKeys(page);
    if (more.length <= before) found.push("More shows no more keys");
    for (const k of more) {
      if (k.width < 44 || k.height < 44) found.push(`with More, key ${JSON.stringify(k.text)} is ${k.width.toFixed(1)} x ${k.height.toFixed(1)} px`);
    }
    const moreOpen = await page.evaluate(() => document.querySelector("#pad [aria-expanded]")?.getAttribute("aria-expanded"));
    if (moreOpen !== "true") found.push(`More is shown as ${moreOpen}`);
    found.push(...(await axeFindings(page)).map((f) => "with More: " + f));
    for (const rare of ["minus", "exponent", "hex"]) {
      if (await page.evaluate(() => document.querySelector("#pad [aria-expanded]").ariaExpanded !== "true")) await tap("More");
      await tap(rare);
    }
    await t.idle(page);
    const markup = (await rowsNow())[1];
    if (!markup.endsWith("(DEFAULT=33) -E&H")) found.push(`the markup reads ${JSON.stringify(markup)}`);
    if ((await padKeys(page)).length !== before) found.push("the rare keys stay out after one of them is used");
    const focused = await page.evaluate(() => document.activeElement.id);
    if (focused !== "keyboard") found.push(`after the keys are tapped the focus is on ${JSON.stringify(focused)}`);
  });

  await t.check(browser, "keypad: the Keys button shows and hides it, clicked keys leave the focus", {},
                async ({ page, found }) => {
    await t.idle(page);
    const state = () => page.evaluate(() => [document.getElementById("pad").hidden,
                                             document.getElementById("keys-toggle").getAttribute("aria-pressed"),
                                             document.getElementById("keyboard").inputMode].join(" "));
    if ((await state()) !== "true false text") found.push(`with a mouse the pad starts as ${await state()}`);
    await page.click("#keys-toggle");
    if ((await state()) !== "false true none") found.push(`Keys shows the pad as ${await state()}`);
    await page.focus("#keyboard");
    await page.click('xpath/.//div[@id="pad"]/button[text()="Return"]');
    await t.idle(page);
    const focused = await page.evaluate(() => document.activeElement.id);
    if (focused !== "keyboard") found.push(`a clicked key takes the focus to ${JSON.stringify(focused)}`);
    if (!(await t.screen(page)).rows[0].startsWith("Wholesale Cost: $")) found.push("the clicked Return is not read");
    await page.click("#keys-toggle");
    if ((await state()) !== "true false text") found.push(`Keys again leaves the pad as ${await state()}`);
  });

  await t.check(browser, "keypad: a phone on its side keeps keys of 44 px and the whole screen", { viewport: phoneSideways },
                async ({ page, found }) => {
    await answer(page, "\r10\r");
    for (const k of await padKeys(page)) {
      if (k.width < 44 || k.height < 44) found.push(`key ${JSON.stringify(k.text)} is ${k.width.toFixed(1)} x ${k.height.toFixed(1)} px`);
    }
    const g = await page.evaluate(() => {
      const box = document.getElementById("screen").getBoundingClientRect();
      const view = document.getElementById("view");
      return { rowHeight: box.height / 25, cut: box.right > view.getBoundingClientRect().right + 0.5 ||
               box.bottom > view.getBoundingClientRect().bottom + 0.5, wide: document.documentElement.scrollWidth > innerWidth };
    });
    if (g.rowHeight < 12 || g.cut) found.push(`the screen is not whole: rows ${g.rowHeight.toFixed(2)} px${g.cut ? ", cut" : ""}`);
    if (g.wide) found.push("the page is wider than the window");
  });
}

// --- Leaving with an item open -----------------------------------------------------------------

const asksBeforeLeaving = (page) => page.evaluate(() => {
  const event = new Event("beforeunload", { cancelable: true });
  window.dispatchEvent(event);
  return event.defaultPrevented;
});

async function leaving(browser, t) {
  await t.check(browser, "leaving: the program says when an item is open, whatever the screen's words", {},
                async ({ page, found }) => {
    await answer(page, "\r0\r");  // a cost of nothing: the pause again, no item
    if (await asksBeforeLeaving(page)) found.push("asks at the pause after a cost of 0");
    await answer(page, "\r10\r\r6\r");
    // An answer that ends as the first question reads: the item is still open.
    await answer(page, "Wholesale Cost: $");
    if (!(await asksBeforeLeaving(page))) found.push("does not ask with the sale question answered by the first question's words");
    await answer(page, "\b".repeat(17) + "n\r");
    if (await asksBeforeLeaving(page)) found.push("asks once the item is on the tape");
    await answer(page, "y\r");
    await answer(page, "12");  // typed at the first question, not taken yet
    if (await asksBeforeLeaving(page)) found.push("asks with the first question not answered yet");
  });
}

// --- Keys without a character ---------------------------------------------------------------

async function editingKeys(browser, t) {
  await t.check(browser, "keyboard: the cursor and editing keys are code 0, as on the terminal", {},
                async ({ page, found }) => {
    await t.idle(page);
    await recordKeysRead(page);
    const keys = ["Delete", "Insert", "Home", "End", "PageUp", "PageDown", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight"];
    for (const key of keys) {
      await page.keyboard.press(key);
      await t.idle(page);
      const read = await page.evaluate(() => window.keysRead.splice(0));
      if (read.length !== 1 || read[0] !== 0) found.push(`${key} is read as ${JSON.stringify(read)}`);
    }
  });
}

// Text that reaches the program in one piece (an input method's, a paste's) is read as the
// terminal reads typed bytes.
async function textAsKeys(browser, t) {
  await t.check(browser, "keyboard: text is read as the terminal reads its bytes", {}, async ({ page, found }) => {
    await t.idle(page);
    await recordKeysRead(page);
    await page.evaluate(() => document.getElementById("keyboard").dispatchEvent(new InputEvent("beforeinput", {
      inputType: "insertText", data: "a\x7f\x08\x1b\t\u20ac\u263a\u00e9\r\n\n\r\r\nb", bubbles: true, cancelable: true })));
    await t.idle(page);
    const read = await page.evaluate(() => window.keysRead);
    const want = [97, 8, 8, 27, 9, 0, 0, 130, 13, 13, 13, 13, 98];
    if (JSON.stringify(read) !== JSON.stringify(want)) found.push(`read ${read}, expected ${want}`);
  });
}

// A panned view reached with Tab scrolls with the arrows; what is typed still reaches the program.
async function viewFocused(browser, t) {
  await t.check(browser, "view: with the focus, the arrows pan it and other keys still type", { viewport: phone },
                async ({ page, found }) => {
    await answer(page, "\r");
    const opening = JSON.stringify(await t.screen(page));
    await page.focus("#view");
    const before = await page.evaluate(() => document.getElementById("view").scrollLeft);
    await page.keyboard.press("ArrowRight");
    await t.idle(page);
    // The browser scrolls, perhaps smoothly: its scroll's end is waited for.
    const moved = await page.waitForFunction((from) => document.getElementById("view").scrollLeft > from,
                                             { timeout: 5000 }, before).then(() => true, () => false);
    if (!moved) found.push("the arrows do not pan the view");
    if (JSON.stringify(await t.screen(page)) !== opening) found.push("the program read the arrows");
    await page.keyboard.type("7");
    await t.idle(page);
    const cost = (await t.screen(page)).rows[0].trimEnd();
    if (cost !== "Wholesale Cost: $7") found.push(`typed with the view focused, the cost reads ${JSON.stringify(cost)}`);
  });
}

// --- The tape: refused, then taken --------------------------------------------------------------

async function tapeTakenAgain(browser, t) {
  // Storage that refuses while window.refusing is set.
  const setup = (page) => page.evaluateOnNewDocument(() => {
    localStorage.clear();
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = function (...args) {
      if (window.refusing) throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
      return setItem.apply(this, args);
    };
  });
  await t.check(browser, "tape: records the storage refused and later took are on it once each", { setup },
                async ({ page, found }) => {
    await answer(page, "\r");
    await page.evaluate(() => { window.refusing = true; });
    await answer(page, "10\r\r6\rn\ry\r");
    await page.evaluate(() => { window.refusing = false; });
    await answer(page, "20\r\r6\rn\ry\r");
    const text = await page.evaluate(() => window.belvanter.tape());
    const lines = text.split("\r\n").filter((line) => line);
    const costs = lines.slice(1).map((line) => line.split(",")[1]);
    if (JSON.stringify(costs) !== '["10","20"]') found.push(`the tape's costs are ${JSON.stringify(costs)}`);
    const stored = await page.evaluate(() => localStorage.getItem("belvanter.tape"));
    if (stored !== text) found.push("the storage does not hold the tape as it is downloaded");
    const problem = await page.evaluate(() => document.getElementById("problem").hidden);
    if (!problem) found.push("the storage's refusal is still said once it took the tape");
    const count = await page.evaluate(() => document.getElementById("tape-count").textContent);
    if (count !== "Tape: 2 items") found.push(`the count reads ${JSON.stringify(count)}`);
  });
}

// A tape whose last record was cut short (the browser closed while it was stored): the next
// record starts on a line of its own.
async function tapeCutShort(browser, t) {
  const kept = "time,cost\r\n2026-12-22T09:44:05+01:00,10,3";
  const setup = (page) => page.evaluateOnNewDocument((text) => localStorage.setItem("belvanter.tape", text), kept);
  await t.check(browser, "tape: a record cut short stays on a line of its own", { setup }, async ({ page, found }) => {
    await t.idle(page);
    const count = await page.evaluate(() => document.getElementById("tape-count").textContent);
    if (count !== "Tape: 1 item") found.push(`the count reads ${JSON.stringify(count)}`);
    await answer(page, "\r10\r\r6\rn\r");
    const text = await page.evaluate(() => window.belvanter.tape());
    const lines = text.split("\r\n");
    if (!text.startsWith(kept + "\r\n") || lines.length !== 4 || !/^\d{4}-.*,10,33,6,no,13\.30,/.test(lines[2])) {
      found.push(`the tape holds ${JSON.stringify(text)}`);
    }
  });
}

// The record's time is the browser's local time with its offset, east and west of UTC.
async function tapeTime(browser, t) {
  for (const zone of ["Asia/Kathmandu", "America/St_Johns"]) {
    await t.check(browser, `tape: the time of a record in ${zone}`, { setup: (page) => page.emulateTimezone(zone) },
                  async ({ page, found }) => {
      await answer(page, "\r10\r\r6\rn\r");
      const [record, now, offset] = await page.evaluate(() => {
        const minutes = -new Date().getTimezoneOffset();
        const sign = minutes < 0 ? "-" : "+";
        const pad = (n) => String(Math.floor(Math.abs(n))).padStart(2, "0");
        return [window.belvanter.tape().trim().split("\r\n").pop(), Date.now(),
                sign + pad(minutes / 60) + ":" + pad(Math.abs(minutes) % 60)];
      });
      const time = record.split(",")[0];
      if (!time.endsWith(offset)) found.push(`the record's time ${time} is not at the offset ${offset}`);
      if (!(Math.abs(Date.parse(time) - now) < 120000)) found.push(`the record's time ${time} is not the time now`);
    });
  }
}

// --- Announcements of pieces written apart ------------------------------------------------------

async function piecesApart(browser, t) {
  await t.check(browser, "screen reader: pieces written at different places are said apart", {},
                async ({ page, found }) => {
    await answer(page, "\r10\r\r6\r");
    // Every line said of the item's results is within one row of the screen.
    const said = await page.evaluate(() => document.querySelector("#announce > :last-child").textContent);
    const rows = (await t.screen(page)).rows;
    if (!said.includes("14.10")) found.push(`the results are said as ${JSON.stringify(said)}`);
    for (const line of said.split("\n")) {
      if (!rows.some((row) => row.includes(line))) found.push(`said ${JSON.stringify(line)}, which no row holds`);
    }
    // Two pieces of one row, the second further on: said as two lines.
    await page.evaluate(() => {
      const heap = new Uint8Array(2 * 2000 + 16 + 16);
      const text = 4016;
      heap.set([0, 84, 111, 116, 97, 108, 0, 36, 53], text);  // "Total", then "$5" further on
      new Int32Array(heap.buffer, 4000, 4).set([3, 20, 1, 0]);
      window.Module.belvanterPage.present(heap, 0, text, 9);
    });
    await answer(page, "n");
    const last = await page.evaluate(() => document.querySelector("#announce > :last-child").textContent);
    if (!last.split("\n").includes("Total") || !last.split("\n").includes("$5")) found.push(`said ${JSON.stringify(last)}`);
  });
}

export const pageChecks = [keypad, leaving, editingKeys, textAsKeys, viewFocused, tapeTakenAgain, tapeCutShort, tapeTime,
                           piecesApart];
