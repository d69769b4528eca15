// The counter's books on the page, behind the bar's "Books": the customer's receipt of this run's items, the void of the
// tape's last item and the totals of the tape, each the terminal's own, made by the books'
// module (belvanter-books.js, platform/browser/books.cpp). That module is loaded as a script
// (so a page opened from disk can load it too) the first time one of them is asked for.
const books = (() => {
  const shopKey = "belvanter.shop";
  // The tape as the totals and the void name it: the name it is downloaded under.
  const tapeName = "belvanter-tape.csv";
  let loading = null;
  let firstLine = 0;  // the tape's line of this run's first record, once there is one

  function load() {
    if (!loading) {
      loading = new Promise((resolve, reject) => {
        const script = document.createElement("script");
        script.src = "belvanter-books.js";
        script.onload = () => window.belvanterBooks().then(resolve, reject);
        script.onerror = () => reject(new Error("its books (belvanter-books.js) could not be loaded"));
        document.body.append(script);
      });
      loading.catch(() => { loading = null; });
    }
    return loading;
  }

  // One of the module's calls: its texts first, then its numbers; the text it answers.
  async function call(name, texts, numbers = []) {
    const module = await load();
    const given = texts.map((text) => module.allocateUTF8(text));
    try {
      return module.UTF8ToString(module["_belvanter_books_" + name](...given, ...numbers));
    } finally {
      for (const pointer of given) module._free(pointer);
    }
  }

  // A tape the module cannot read is said on the page; false then.
  function readable(answer) {
    if (!answer.startsWith("!")) return true;
    messages.problem(`The tape in this browser cannot be read: ${answer.slice(1)}.`);
    return false;
  }

  function failed(error) {
    messages.problem(`The page cannot keep its books: ${error.message}.`);
  }

  function storedShop() {
    try {
      return window.localStorage.getItem(shopKey);
    } catch {
      return null;
    }
  }

  // Asks for the shop's name (offering `now`) and keeps it; null when the cashier cancels.
  function askShop(now) {
    const name = window.prompt("The shop's name, printed at the head of each receipt:", now ?? "");
    if (name === null) return null;
    try {
      window.localStorage.setItem(shopKey, name);
    } catch {
      // kept for this page only: asked again next time
    }
    return name;
  }

  async function printReceipt() {
    const shop = storedShop() ?? askShop("");
    if (shop === null) return;
    const text = await call("receipt", [shop, paperTape.text()], [firstLine, ...program.localTime()]);
    if (!readable(text)) return;
    const sheet = document.getElementById("receipt");
    const pre = document.createElement("pre");
    pre.textContent = text.replace(/\r\n/g, "\n");
    sheet.replaceChildren(pre);
    // The sheet as long as the receipt, 140 mm at the least (a shorter one some engines print
    // on a sheet of their own): 80 mm paper, a line of 8 pt type 3.5 mm.
    const lines = text.split("\r\n").length;
    document.getElementById("receipt-sheet").textContent =
      `@page receipt { size: 80mm ${Math.max(140, Math.ceil(lines * 3.5 + 12))}mm; margin: 6mm 3mm; }`;
    document.body.classList.add("receipt-print");
    window.print();
  }

  async function voidLast() {
    const ask = () => call("void", [paperTape.text(), "the tape"], program.localTime());
    let answer = await ask();
    if (!readable(answer)) return;
    if (answer === "") {
      window.alert("The tape holds no item that is not voided already.");
      return;
    }
    const said = answer.slice(0, answer.indexOf("\n"));
    if (!window.confirm(said.replace(/^Voided/, "Void") + "?")) return;
    // The void timed when it was made, of the item asked about.
    answer = await ask();
    if (answer.slice(0, answer.indexOf("\n")) !== said) return;
    paperTape.append(answer.slice(said.length + 1));
    document.getElementById("books-said").textContent = said;
    await showTotals();
  }

  const panel = () => document.getElementById("books");

  // The totals of the tape as it stands, while the books are open.
  async function showTotals() {
    if (panel().hidden) return;
    const text = await call("totals", [paperTape.text(), tapeName]);
    if (readable(text)) document.getElementById("totals-table").textContent = text;
  }

  function showBooks(open) {
    panel().hidden = !open;
    document.getElementById("books-button").setAttribute("aria-expanded", String(open));
    const receiptButton = document.getElementById("receipt-button");
    document.getElementById(!open ? "books-button" : receiptButton.disabled ? "void-button" : "receipt-button").focus();
    return open ? showTotals() : Promise.resolve();
  }

  function printTotals() {
    document.body.classList.add("totals-print");
    window.print();
  }

  function on(id, action) {
    document.getElementById(id).addEventListener("click", () => action().catch(failed));
  }

  return {
    build() {
      on("receipt-button", printReceipt);
      on("void-button", voidLast);
      on("books-button", () => showBooks(panel().hidden));
      on("books-close", () => showBooks(false));
      on("totals-print", async () => printTotals());
      on("shop-button", async () => askShop(storedShop()));
      window.addEventListener("afterprint", () => document.body.classList.remove("receipt-print", "totals-print"));
    },
    // A record the program has made, CR LF and all, before it goes on the tape.
    recorded() {
      if (firstLine === 0) firstLine = paperTape.text().split("\n").length;
      document.getElementById("receipt-button").disabled = false;
      // Once the record is on the tape.
      queueMicrotask(() => showTotals().catch(failed));
    },
  };
})();
