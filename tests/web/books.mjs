// The counter's books on the page, against the terminal edition's own: the receipt of a run
// (never the cost or the markup) on its narrow sheet with the shop's name kept, the void of the
// tape's last item asked first, the totals of the tape in the browser, printable; and the
// books' module read only when first asked for. Each check is called with the browser and
// run.mjs's tools; the terminal edition is $BELVANTER_NATIVE (ctest sets it).
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pdfText } from "./device.mjs";

// Firefox prints through its WebDriver BiDi driver on a sheet of its own choosing near the one
// the page names: there the receipt's sheet is checked to be narrow and one, not to the point.
const firefox = process.argv.includes("--browser=firefox");

const codes = (text) => [...text].map((c) => c.charCodeAt(0));
// An item on sale, one with a rate of two decimals, one exempt whose price overflows the
// screen, then the farewell.
const morning = "\r10\r\r6\ry\r20\ry\r12.5\r40\r8.25\rn\ry\r100000\r-1E-50\r0\rY\rn\rn\r";
const shop = "Corner Shop";
const booksLimit = 48 * 1024;

// The terminal edition run in `dir` with `args`, `input` typed into a pseudo-terminal when
// given; its standard output. Null without a terminal edition.
function terminal(dir, args, input = null) {
  const program = process.env.BELVANTER_NATIVE || "";
  if (!program || !fs.existsSync(program)) return null;
  const quoted = args.map((a) => `'${a}'`).join(" ");
  const run = input === null
    ? spawnSync(program, args, { cwd: dir, encoding: "latin1", timeout: 20000 })
    : spawnSync("script", ["-qec", `'${program}' ${quoted}`, "/dev/null"],
                { cwd: dir, input, env: { ...process.env, TERM: "xterm" }, encoding: "latin1", timeout: 20000 });
  if (run.status !== 0) throw new Error(`the terminal edition ${quoted} ended with ${run.status}: ${run.stderr}`);
  return run.stdout;
}

function withTerminal(body) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "belvanter-books-"));
  try {
    return body(dir);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The page's questions answered from `window.answers`, each asked kept in `window.asked`.
function setup(page) {
  return page.evaluateOnNewDocument(() => {
    window.asked = [];
    window.answers = { prompt: [], confirm: [] };
    window.prompt = (question, offered) => {
      window.asked.push(["prompt", question, offered]);
      return window.answers.prompt.shift() ?? null;
    };
    window.confirm = (question) => {
      window.asked.push(["confirm", question]);
      return window.answers.confirm.shift() ?? false;
    };
    window.alert = (text) => window.asked.push(["alert", text]);
    window.printed = 0;
    window.print = () => ++window.printed;
  });
}

// The storage emptied (the tapes and the shop of the checks before left out), then the page
// loaded again.
async function emptied(page) {
  await page.evaluate(() => localStorage.clear());
  await page.reload();
  await page.evaluate(() => window.belvanter.ready);
}

async function answer(page, text) {
  await page.evaluate((keys) => window.belvanter.press(keys), codes(text));
  await page.evaluate(() => window.belvanter.idle());
}

// Clicks `id` and waits until the page has printed once more, or has asked one more question.
async function click(page, id) {
  const before = await page.evaluate(() => window.printed + window.asked.length);
  await page.click("#" + id);
  await page.waitForFunction((n) => window.printed + window.asked.length > n, {}, before);
}

// A line as the printed sheet's text gives it back: the blanks between its words are not kept.
const words = (line) => line.trim().replace(/ +/g, " ");
// The lines of `text` that are not whole lines of the printed `sheet` (cut or wrapped).
const notWhole = (text, sheet) => {
  const printed = new Set(sheet.split("\n").map(words));
  return text.split("\n").filter((line) => line.trim() && !printed.has(words(line)));
};

// The receipt's lines but its time's (the second), which is when each was printed.
const timeless = (text) => text.replace(/\r\n/g, "\n").split("\n").filter((_, i) => i !== 1);

function moduleSize(site, found) {
  const script = fs.readFileSync(path.join(site, "belvanter-books.js"), "latin1");
  const embedded = /data:application\/octet-stream;base64,([A-Za-z0-9+/=]+)/.exec(script);
  if (!embedded) return found.push("no WebAssembly module embedded in belvanter-books.js");
  const size = Buffer.from(embedded[1], "base64").length;
  console.log(`sizes: the books' WebAssembly module ${size} bytes (at most ${booksLimit}), ` +
              `belvanter-books.js ${script.length} bytes`);
  if (size > booksLimit) found.push(`the books' module is ${size} bytes`);
}

async function receipt(browser, t) {
  const name = "books: the receipt of the run as the terminal's --receipt prints it, on an 80 mm sheet, the shop's name kept";
  await t.check(browser, name, { setup }, async ({ page, found }) => {
    moduleSize(t.site, found);
    if (await page.evaluate(() => "belvanterBooks" in window || !!document.querySelector('script[src="belvanter-books.js"]')))
      found.push("the books' module is read before it is asked for");
    if (!(await page.evaluate(() => document.getElementById("receipt-button").disabled)))
      found.push("a receipt is offered before an item is priced");
    await emptied(page);
    await answer(page, morning);
    await page.click("#books-button");
    await page.evaluate((name) => window.answers.prompt.push(name), shop);
    await click(page, "receipt-button");
    const asked = await page.evaluate(() => window.asked);
    if (asked.length !== 1 || asked[0][0] !== "prompt") found.push(`asked ${JSON.stringify(asked)} before the receipt`);
    const got = await page.evaluate(() => document.querySelector("#receipt pre").textContent);
    for (const word of ["cost", "markup", "33", "$10.00", "$12.50"])
      if (got.toLowerCase().includes(word.toLowerCase())) found.push(`"${word}" on the receipt`);
    if (!/^ +\d{4}-\d\d-\d\d \d\d:\d\d$/.test(got.split("\n")[1])) found.push(`the receipt's time is ${got.split("\n")[1]}`);
    const want = withTerminal((dir) => {
      if (terminal(dir, ["--tape", "t.csv", "--receipt", "r.txt", "--shop", shop], morning) === null) return null;
      return fs.readFileSync(path.join(dir, "r.txt"), "latin1");
    });
    if (want === null) console.log("SKIP receipt comparison: no terminal edition at BELVANTER_NATIVE");
    else if (JSON.stringify(timeless(got)) !== JSON.stringify(timeless(want)))
      found.push(`the page's receipt ${JSON.stringify(got)} is not the terminal's ${JSON.stringify(want)}`);

    const { text, info } = pdfText(await page.pdf({ preferCSSPageSize: true }), "-layout");
    const cut = notWhole(got, text);
    if (cut.length) found.push(`receipt lines not printed whole: ${JSON.stringify(cut)}`);
    if (text.includes("Wholesale Cost:")) found.push("the screen is printed with the receipt");
    if (!/Pages:\s+1\b/.test(info)) found.push("the receipt takes more than one page");
    const size = /Page size:\s+([\d.]+) x ([\d.]+)/.exec(info);
    const narrow = firefox ? Number(size?.[1]) <= 300 : Math.abs(Number(size?.[1]) - 80 / 25.4 * 72) <= 1;
    if (!narrow) found.push(`the receipt's sheet is ${size && size[0]}`);
    await page.evaluate(() => window.dispatchEvent(new Event("afterprint")));
    if (await page.evaluate(() => document.body.classList.contains("receipt-print"))) found.push("the receipt stays after printing");

    // The next run: the shop's name kept, the receipt of that run's items only.
    await page.reload();
    await page.evaluate(() => window.belvanter.ready);
    await answer(page, "\r10\r\r6\rn\r");
    await page.click("#books-button");
    await click(page, "receipt-button");
    const again = await page.evaluate(() => [window.asked, document.querySelector("#receipt pre").textContent]);
    if (again[0].length) found.push(`asked ${JSON.stringify(again[0])} on the second receipt`);
    if (!again[1].startsWith(" ".repeat(15) + shop + "\n") || !/\nItems {36}1\n/.test(again[1]))
      found.push(`the second run's receipt is ${JSON.stringify(again[1])}`);
  });
}

async function voidAndTotals(browser, t) {
  const name = "books: a void asked first and then on the tape as --void-last writes it; the totals as --totals prints them, printable";
  await t.check(browser, name, { setup }, async ({ page, found }) => {
    await emptied(page);
    await answer(page, morning);
    await page.click("#books-button");
    const tape = () => page.evaluate(() => window.belvanter.tape());
    const before = await tape();
    await click(page, "void-button");
    const question = await page.evaluate(() => window.asked.pop());
    if (!/^confirm,Void line 4 of the tape: the item of \S+, price 100000\.00, sales tax 0\.00, total 100000\.00\?$/.test(question))
      found.push(`asked ${JSON.stringify(question)}`);
    if ((await tape()) !== before) found.push("a void refused is on the tape");

    await page.evaluate(() => window.answers.confirm.push(true));
    await click(page, "void-button");
    await page.waitForFunction((n) => window.belvanter.tape().length > n, {}, before.length);
    const after = await tape();
    const record = after.slice(before.length);
    const said = await page.evaluate(() => document.getElementById("books-said").textContent);
    if (!said.startsWith("Voided line 4 of the tape: ")) found.push(`said ${JSON.stringify(said)}`);

    await page.evaluate(() => window.answers.confirm.push(true));
    await click(page, "void-button");
    await page.waitForFunction((n) => window.belvanter.tape().length > n, {}, after.length);
    const second = (await tape()).slice(after.length);
    if (!/,void of line 3\r\n$/.test(second)) found.push(`the second void is ${JSON.stringify(second)}`);
    const voided = await tape();

    await page.evaluate((name) => window.answers.prompt.push(name), shop);
    await click(page, "receipt-button");
    const shortened = await page.evaluate(() => document.querySelector("#receipt pre").textContent);
    if (!/\nItems {36}1\n/.test(shortened) || shortened.includes("12.50") || shortened.includes("100000"))
      found.push(`the receipt after the voids is ${JSON.stringify(shortened)}`);
    await page.evaluate(() => window.dispatchEvent(new Event("afterprint")));

    // The totals as they stand after the voids.
    await page.waitForFunction(() => document.getElementById("totals-table").textContent.includes(": 3 items, 2 voids\n"));
    const table = await page.evaluate(() => document.getElementById("totals-table").textContent);
    const want = withTerminal((dir) => {
      const file = path.join(dir, "belvanter-tape.csv");
      fs.writeFileSync(file, before, "latin1");
      const voidSaid = terminal(dir, ["--void-last", "belvanter-tape.csv"]);
      if (voidSaid === null) return null;
      const terminalRecord = fs.readFileSync(file, "latin1").slice(before.length);
      fs.writeFileSync(file, voided, "latin1");
      return { voidSaid, terminalRecord, totals: terminal(dir, ["--totals", "belvanter-tape.csv"]) };
    });
    if (want === null) {
      console.log("SKIP void and totals comparison: no terminal edition at BELVANTER_NATIVE");
    } else {
      const timeless = (text) => text.replace(/^[^,]*,/, "");
      if (timeless(record) !== timeless(want.terminalRecord))
        found.push(`the page's void ${JSON.stringify(record)} is not the terminal's ${JSON.stringify(want.terminalRecord)}`);
      if (said !== want.voidSaid.replace("'belvanter-tape.csv'", "the tape").trim())
        found.push(`the page said ${JSON.stringify(said)}, the terminal ${JSON.stringify(want.voidSaid)}`);
      if (table !== want.totals) found.push(`the page's totals ${JSON.stringify(table)} are not the terminal's ${JSON.stringify(want.totals)}`);
    }
    if (!/: 3 items, 2 voids\n/.test(table)) found.push(`the totals are ${JSON.stringify(table)}`);

    await page.click("#totals-print");
    const { text, info } = pdfText(await page.pdf({ format: "A4" }), "-layout");
    const cut = notWhole(table, text);
    if (firefox) console.log("SKIP the totals' lines printed whole: Firefox's driver prints them on a sheet of its own size");
    else if (cut.length) found.push(`totals lines not printed whole: ${JSON.stringify(cut)}`);
    if (text.includes("Wholesale Cost:") || text.includes("Print totals")) found.push("more than the totals printed");
    if (!/Pages:\s+1\b/.test(info)) found.push("the totals take more than one page");
    await page.evaluate(() => window.dispatchEvent(new Event("afterprint")));
    // The shop's name changed from the books' panel, offered as it stands.
    await page.evaluate(() => window.answers.prompt.push("Other Shop"));
    await click(page, "shop-button");
    const offered = await page.evaluate(() => window.asked.at(-1));
    if (offered[2] !== shop) found.push(`the shop's name offered is ${JSON.stringify(offered[2])}`);
    await click(page, "receipt-button");
    const renamed = await page.evaluate(() => document.querySelector("#receipt pre").textContent);
    if (!renamed.startsWith(" ".repeat(16) + "Other Shop\n")) found.push(`the renamed receipt is ${JSON.stringify(renamed)}`);
    await page.evaluate(() => window.dispatchEvent(new Event("afterprint")));
    await page.click("#books-close");
    if (!(await page.evaluate(() => document.getElementById("books").hidden))) found.push("the books stay open");
  });
}

async function moduleMissing(browser, t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "belvanter-site-"));
  try {
    for (const file of fs.readdirSync(t.site))
      if (file !== "belvanter-books.js") fs.copyFileSync(path.join(t.site, file), path.join(dir, file));
    const url = "file://" + path.join(dir, "index.html");
    const name = "books: a books module that cannot be read is said on the page, and the program goes on";
    await t.check(browser, name, { setup, url }, async ({ page, found }) => {
      await emptied(page);
      await answer(page, "\r10\r\r6\rn\r");
      await page.click("#books-button");
      await page.waitForFunction(() => !document.getElementById("problem").hidden);
      const problem = await page.evaluate(() => document.getElementById("problem").textContent);
      if (problem !== "The page cannot keep its books: its books (belvanter-books.js) could not be loaded.")
        found.push(`said ${JSON.stringify(problem)}`);
      await answer(page, "y\r10\r\r6\rn\r");
      const records = (await page.evaluate(() => window.belvanter.tape())).split("\r\n").length;
      if (records !== 4) found.push(`the tape has ${records - 2} records after a second item`);
    });
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

export const booksChecks = [receipt, voidAndTotals, moduleMissing];
