// The page around the program: the keyboard queue (keys, text input, on-screen keys), the
// drawing of the 25 x 80 screen and the view that fits it to the window or follows the
// cursor, the text size, the announcements for screen readers, the paper tape in the
// browser's storage and the receipt, printing, offline use, the end of the program, and the
// test hook window.belvanter. It is the page's first script; belvanter.js (the program) starts from the
// Module object made here and calls Module.belvanterPage (platform/browser/browser.cpp).
"use strict";
(() => {
  const rows = 25;
  const columns = 80;
  const cells = rows * columns;
  const announcementsKept = 8;
  const announcementLimit = 320;  // characters said at most for one wait
  const fitRowLimit = 12;         // CSS px: a screen whose rows would be smaller pans instead
  const defaultRowLimit = 24;     // CSS px: the fitted screen's rows at most, so that zoom enlarges
  const panColumns = 60;          // columns a panned view shows at once where it can
  const panFontMinimum = 11;      // CSS px
  const textSizes = [10, 11, 12, 13, 14, 16, 18, 20, 22, 24, 28, 32, 36, 40, 48];
  const sizeKey = "belvanter.textSize";
  const tapeKey = "belvanter.tape";

  // --- State ----------------------------------------------------------------------------------

  // Keys in order: key codes, or text from the keyboard or a paste still to be turned into
  // codes (that needs the program's glyph table, which may not be there yet).
  const queue = [];
  const shown = {
    codes: new Uint8Array(cells).fill(32),
    attrs: new Uint8Array(cells).fill(7),
    cursor: [0, 0],
    cursorVisible: false,
  };
  let glyphs = null;       // the character drawn for each code
  let codeOf = null;       // code point -> code (1-255)
  let status = "waiting";  // or "exited"
  let exitStatus = null;
  let readingKeys = false; // the program has asked for its first key
  let waiting = false;     // the program waits for a key and none is queued
  let wake = null;         // ends that wait
  let breakTakenOver = false;
  let breakPending = false;
  let faulted = false;
  let resolveReady;
  const ready = new Promise((resolve) => { resolveReady = resolve; });
  let idleWaiters = [];
  let keysSincePresent = [];  // the keys the program has read since the screen was last drawn

  function settleIdle() {
    const waiters = idleWaiters;
    idleWaiters = [];
    for (const resolve of waiters) resolve();
  }

  // --- Keys -----------------------------------------------------------------------------------

  // Text to key codes as the terminal reads it: CR, LF and CR LF are one Enter each, DEL and
  // BS are Backspace, other control characters are their own code, a character of code page
  // 437 its code, anything else (the glyphs of the control codes included) 0.
  function codesOfText(text) {
    const codes = [];
    let afterCarriageReturn = false;
    for (const character of text) {
      const point = character.codePointAt(0);
      if (point === 10 && afterCarriageReturn) {
        afterCarriageReturn = false;
        continue;
      }
      afterCarriageReturn = point === 13;
      if (point === 13 || point === 10) codes.push(13);
      else if (point === 127 || point === 8) codes.push(8);
      else if (point < 32) codes.push(point);
      else {
        const code = codeOf.get(point);
        codes.push(code === undefined || code < 32 ? 0 : code);
      }
    }
    return codes;
  }

  function firstKeyReady() {
    while (queue.length > 0 && typeof queue[0] === "string") {
      queue.splice(0, 1, ...codesOfText(queue[0]));
    }
  }

  function enqueue(keys) {
    if (status === "exited") return;
    for (const key of keys) queue.push(key);
    if (waiting && queue.length > 0) {
      waiting = false;
      const resume = wake;
      wake = null;
      resume();
    }
  }

  function checkedCodes(codes) {
    if (!Array.isArray(codes)) throw new TypeError("press takes an array of key codes");
    for (const code of codes) {
      if (!Number.isInteger(code) || code < 0 || code > 255) {
        throw new RangeError("a key code is a whole number from 0 to 255: " + code);
      }
    }
    return codes;
  }

  // The keys without a character that the terminal edition reads (as code 0): the cursor and
  // editing keys. Function keys, Tab and every combination with Alt or Meta stay the browser's.
  const editingKeys = new Set([
    "ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Home", "End", "PageUp", "PageDown",
    "Insert", "Delete",
  ]);

  // The key a key event is for the program, or null when the event is the browser's.
  function programKey(event) {
    const key = event.key;
    const character = [...key].length === 1;
    if (event.metaKey) return null;
    if (event.ctrlKey && event.altKey) {
      // AltGr is Ctrl and Alt on some systems: a character it makes is typed.
      return character && event.getModifierState("AltGraph") ? key : null;
    }
    if (event.altKey) return null;
    if (event.ctrlKey) {
      // Ctrl-C is the program's, unless text on the page is selected: then it copies.
      if ((key === "c" || key === "C") && !event.shiftKey && document.getSelection().isCollapsed) return 3;
      return null;
    }
    if (key === "Enter") return 13;
    if (key === "Backspace") return 8;
    if (key === "Escape") return 27;
    if (editingKeys.has(key)) return 0;
    if (character) return key;
    return null;
  }

  // The page's own text size keys where the browser leaves them to the page.
  function textSizeStep(event) {
    if (!event.ctrlKey || event.altKey || event.metaKey) return null;
    if (event.key === "=" || event.key === "+") return 1;
    if (event.key === "-" || event.key === "_") return -1;
    if (event.key === "0") return 0;
    return null;
  }

  function onKeyDown(event) {
    if (event.isComposing || event.keyCode === 229) return;  // an input method's; see beforeinput
    const step = textSizeStep(event);
    if (step !== null) {
      event.preventDefault();
      changeTextSize(step);
      return;
    }
    // Keys on the page's own buttons are theirs.
    if (event.target && event.target.closest && event.target.closest("#bar, #end")) return;
    if (status === "exited") return;
    const typed = programKey(event);
    if (typed === null) return;
    event.preventDefault();
    enqueue([typed]);
  }

  // Text that reaches the keyboard field other than as key events: a touch screen's keyboard,
  // an input method, dictation. Each kind of input is the key it stands for, and the field
  // keeps what it holds. An input that cannot be cancelled (some keyboards' Backspace) changes
  // the field, and the input event that follows reads the change.
  function onBeforeInput(event) {
    if (status === "exited" || !event.cancelable) return;
    const type = event.inputType;
    if (type === "insertText" || type === "insertReplacementText" || type === "insertFromDrop") {
      const text = event.data ?? (event.dataTransfer ? event.dataTransfer.getData("text/plain") : "");
      event.preventDefault();
      if (text) enqueue([text]);
    } else if (type === "deleteContentBackward" || type === "deleteWordBackward" || type === "deleteSoftLineBackward") {
      event.preventDefault();
      enqueue([8]);
    } else if (type === "insertLineBreak" || type === "insertParagraph") {
      event.preventDefault();
      enqueue([13]);
    }
    // A composition goes on in the field until it ends (compositionend).
  }

  // What reached the field in spite of the above (an input that could not be cancelled, a
  // finished composition): typed like a paste. The field keeps one blank so that a keyboard
  // that only rubs out what it sees has something to rub out: a shorter field is Backspace.
  const fieldRest = " ";
  function takeFieldText() {
    const text = keyboardElement.value;
    resetField();
    if (status === "exited") return;
    if (text.startsWith(fieldRest)) {
      if (text.length > fieldRest.length) enqueue([text.slice(fieldRest.length)]);
    } else if (text.length < fieldRest.length) {
      enqueue([8]);
    } else if (text !== "") {
      enqueue([text]);
    }
  }

  function resetField() {
    if (keyboardElement.value !== fieldRest) keyboardElement.value = fieldRest;
    keyboardElement.setSelectionRange(fieldRest.length, fieldRest.length);
  }

  function onInput(event) {
    if (event.isComposing) return;
    takeFieldText();
  }

  function onPaste(event) {
    if (status === "exited") return;
    event.preventDefault();
    const text = event.clipboardData ? event.clipboardData.getData("text/plain") : "";
    if (text !== "") enqueue([text]);
  }

  // Copied screen text without the blanks at the ends of its rows.
  function onCopy(event) {
    const selection = document.getSelection();
    if (selection.isCollapsed || !screenElement || !selection.containsNode(screenElement, true)) return;
    const text = selection.toString().split("\n").map((line) => line.trimEnd()).join("\n");
    event.clipboardData.setData("text/plain", text);
    event.preventDefault();
  }

  // --- On-screen keys -------------------------------------------------------------------------

  const padKeys = [
    ["7"], ["8"], ["9"], ["4"], ["5"], ["6"], ["1"], ["2"], ["3"], ["0"], ["."], ["-"],
    ["E"], ["&H", "&H"], ["Y"], ["N"], ["\u232b", 8, "Backspace"], ["\u23ce", 13, "Enter"],
    ["abc", "system", "Type with the system keyboard"],
  ];
  let padShown = false;

  function buildPad() {
    const pad = document.getElementById("pad");
    for (const [label, sends = label, name] of padKeys) {
      const button = document.createElement("button");
      button.type = "button";
      button.tabIndex = -1;
      button.textContent = label;
      if (name) button.setAttribute("aria-label", name);
      // The focus stays in the keyboard field.
      button.addEventListener("pointerdown", (event) => event.preventDefault());
      button.addEventListener("mousedown", (event) => event.preventDefault());
      button.addEventListener("click", () => {
        if (sends === "system") {
          keyboardElement.inputMode = "text";
          keyboardElement.blur();
          keyboardElement.focus();
          return;
        }
        if (status !== "exited") enqueue([sends]);
      });
      pad.append(button);
    }
  }

  function showPad(shown) {
    padShown = shown;
    document.getElementById("pad").hidden = !shown;
    document.getElementById("keys-toggle").setAttribute("aria-pressed", String(shown));
    // With the on-screen keys the system keyboard stays down until it is asked for.
    keyboardElement.inputMode = shown ? "none" : "text";
    fit();
  }

  // --- The screen -----------------------------------------------------------------------------

  let screenElement = null;
  let viewElement = null;
  let keyboardElement = null;  // the focus of the page: keys, pastes, a touch keyboard
  let rowElements = [];
  let cursorElement = null;
  let announceElement = null;
  let lineElement = null;
  let lineHeight = 1.44;       // em, set by fit()
  let characterWidth = 0.6;    // em, measured by fit()
  let panning = false;         // the view shows part of the screen and follows the cursor
  let toAnnounce = "";         // what the program has written since it last waited
  let itemOpen = false;        // answers typed that no tape record holds yet

  function glyph(code) {
    return glyphs ? glyphs[code] : code === 0 ? " " : String.fromCharCode(code);
  }

  function rowText(row, from, to) {
    let text = "";
    for (let column = from; column < to; ++column) text += glyph(shown.codes[row * columns + column]);
    return text;
  }

  function drawRow(row) {
    const pieces = [];
    let column = 0;
    while (column < columns) {
      const attribute = shown.attrs[row * columns + column];
      let end = column + 1;
      while (end < columns && shown.attrs[row * columns + end] === attribute) ++end;
      const span = document.createElement("span");
      span.className = "f" + (attribute & 15) + " b" + ((attribute >> 4) & 7) + (attribute & 128 ? " k" : "");
      span.textContent = rowText(row, column, end);
      pieces.push(span);
      column = end;
    }
    rowElements[row].replaceChildren(...pieces);
  }

  function drawCursor() {
    const [row, column] = shown.cursor;
    cursorElement.hidden = !shown.cursorVisible || status === "exited";
    cursorElement.style.top = ((row + 1) * lineHeight - 0.22) + "em";
    cursorElement.style.left = column + "ch";
    cursorElement.className = "f" + (shown.attrs[row * columns + column] & 15);  // the character's colour
  }

  // The line the cursor is on, up to the cursor, for a screen reader to review.
  function drawLine() {
    const [row, column] = shown.cursor;
    lineElement.textContent = "Line being typed: " + rowText(row, 0, Math.max(column, 0)).trim();
  }

  function buildPage() {
    if (screenElement) return;
    screenElement = document.getElementById("screen");
    viewElement = document.getElementById("view");
    keyboardElement = document.getElementById("keyboard");
    announceElement = document.getElementById("announce");
    lineElement = document.getElementById("line");
    document.getElementById("notice").hidden = true;
    for (let row = 0; row < rows; ++row) {
      const line = document.createElement("div");
      line.className = "row";
      screenElement.append(line);
      rowElements.push(line);
    }
    cursorElement = document.createElement("div");
    cursorElement.id = "cursor";
    cursorElement.setAttribute("aria-hidden", "true");
    screenElement.append(cursorElement);
    for (let row = 0; row < rows; ++row) drawRow(row);
    drawCursor();
    buildPad();
    resetField();
    document.addEventListener("keydown", onKeyDown);
    document.addEventListener("paste", onPaste);
    document.addEventListener("copy", onCopy);
    keyboardElement.addEventListener("beforeinput", onBeforeInput);
    keyboardElement.addEventListener("input", onInput);
    keyboardElement.addEventListener("compositionend", takeFieldText);
    keyboardElement.addEventListener("focus", resetField);
    document.addEventListener("click", (event) => {
      if (event.target.closest("#bar, #end, #pad, #problem")) return;
      if (document.getSelection().isCollapsed) keyboardElement.focus({ preventScroll: true });
    });
    window.addEventListener("resize", fit);
    if (window.visualViewport) window.visualViewport.addEventListener("resize", fit);
    window.addEventListener("beforeunload", (event) => {
      if (!itemOpen || status === "exited") return;
      event.preventDefault();
      event.returnValue = "";
    });
    document.getElementById("again").addEventListener("click", () => window.location.reload());
    document.getElementById("smaller").addEventListener("click", () => changeTextSize(-1));
    document.getElementById("larger").addEventListener("click", () => changeTextSize(1));
    document.getElementById("fit-size").addEventListener("click", () => changeTextSize(0));
    document.getElementById("keys-toggle").addEventListener("click", () => showPad(!padShown));
    document.getElementById("download").addEventListener("click", downloadTape);
    document.getElementById("clear").addEventListener("click", clearTape);
    document.getElementById("receipt-button").addEventListener("click", printReceipt);
    window.addEventListener("afterprint", () => document.body.classList.remove("receipt-print"));
    // On-screen keys where no pointer can aim finely, which is where no keyboard is to be expected.
    showPad(window.matchMedia("(pointer: coarse)").matches && !window.matchMedia("(any-pointer: fine)").matches);
    showTapeCount();
    keyboardElement.focus({ preventScroll: true });
  }

  // --- The size of the screen -----------------------------------------------------------------

  // The chosen text size (CSS px), or 0 for the size that fits the window.
  function storedTextSize() {
    try {
      const size = Number(window.localStorage.getItem(sizeKey));
      return textSizes.includes(size) ? size : 0;
    } catch {
      return 0;
    }
  }
  let textSize = storedTextSize();

  // A step larger (1), smaller (-1), or back to fitting the window (0); remembered.
  function changeTextSize(step) {
    if (step === 0) {
      textSize = 0;
    } else {
      const now = textSize || currentFontSize();
      textSize = step > 0 ? (textSizes.find((size) => size > now) ?? textSizes[textSizes.length - 1])
                          : (textSizes.findLast((size) => size < now) ?? textSizes[0]);
    }
    try {
      if (textSize === 0) window.localStorage.removeItem(sizeKey);
      else window.localStorage.setItem(sizeKey, String(textSize));
    } catch {
      // a browser that keeps nothing: the size holds for this visit
    }
    fit();
  }

  function currentFontSize() {
    return parseFloat(screenElement.style.fontSize) || 16;
  }

  // The screen as large as the view allows in the 4:3 shape of a text screen, its rows at most
  // defaultRowLimit CSS px (so the browser's zoom makes it larger), or at the chosen text size.
  // Where the whole screen would have rows under fitRowLimit px, or the chosen size does not
  // fit, the view pans: the glyphs stay legible and the view follows the cursor.
  function fit() {
    if (!screenElement) return;
    const probe = 100;
    screenElement.style.fontSize = probe + "px";
    characterWidth = screenElement.getBoundingClientRect().width / columns / probe;
    lineHeight = characterWidth * columns * 3 / (4 * rows);
    screenElement.style.lineHeight = lineHeight + "em";
    viewElement.classList.remove("fits");
    viewElement.style.width = "";
    viewElement.style.height = "";
    const width = main().clientWidth - 2;
    const height = main().clientHeight - othersHeight() - 2;
    const fitting = Math.min(width / (columns * characterWidth), height / (rows * lineHeight));
    let size;
    if (textSize) size = textSize;
    else if (fitting * lineHeight >= fitRowLimit) size = Math.min(fitting, defaultRowLimit / lineHeight);
    else size = Math.max(panFontMinimum, Math.min(16, width / (panColumns * characterWidth)));
    size = Math.floor(size * 4) / 4;
    screenElement.style.fontSize = size + "px";
    panning = size > fitting + 0.01;
    viewElement.classList.toggle("fits", !panning);
    drawCursor();
    follow();
  }

  function main() {
    return viewElement.parentElement;
  }

  // The height of what shares the main area with the view.
  function othersHeight() {
    let taken = 0;
    for (const element of main().children) {
      if (element === viewElement || element.hidden || element.classList.contains("unseen")) continue;
      const style = getComputedStyle(element);
      if (style.position === "absolute" || style.display === "none") continue;
      taken += element.getBoundingClientRect().height + parseFloat(style.marginTop) + parseFloat(style.marginBottom);
    }
    return taken;
  }

  // A panned view keeps the cursor's row in sight, from the start of the row while the cursor
  // is within the view's width, else with the cursor near its right edge.
  function follow() {
    if (!panning) return;
    const [row, column] = shown.cursor;
    const size = currentFontSize();
    const cell = characterWidth * size;
    const rowHeight = lineHeight * size;
    const right = (column + 2) * cell;
    const wantLeft = right <= viewElement.clientWidth ? 0 : right - viewElement.clientWidth + 4 * cell;
    viewElement.scrollLeft = Math.min(wantLeft, viewElement.scrollWidth);
    const top = row * rowHeight;
    if (top < viewElement.scrollTop || top + rowHeight > viewElement.scrollTop + viewElement.clientHeight) {
      viewElement.scrollTop = Math.max(0, top + rowHeight - viewElement.clientHeight + rowHeight);
    }
  }

  // --- Announcements --------------------------------------------------------------------------

  // What the program wrote while it ran, said once when it waits: rows as separate lines, the
  // blanks at their ends left out, and only the latest lines (the prompt last) that fit in
  // announcementLimit characters.
  function announce(text) {
    const lines = text.split("\n").map((line) => line.trimEnd()).filter((line) => line.trim() !== "");
    if (lines.length === 0) return;
    let said = [];
    let length = 0;
    for (let i = lines.length - 1; i >= 0; --i) {
      let line = lines[i].trim();
      if (length + line.length + 1 > announcementLimit) {
        if (said.length === 0) said.push(line.slice(-announcementLimit));
        break;
      }
      said.unshift(line);
      length += line.length + 1;
    }
    const entry = document.createElement("p");
    entry.textContent = said.join("\n");
    announceElement.append(entry);
    while (announceElement.childElementCount > announcementsKept) announceElement.firstElementChild.remove();
  }

  function announceWritten() {
    const text = toAnnounce;
    toAnnounce = "";
    announce(text);
  }

  function showEnd(message) {
    document.getElementById("end-text").textContent = message;
    document.getElementById("end").hidden = false;  // a status: said once, by itself
    drawCursor();
    fit();
  }

  function showProblem(message) {
    const problem = document.getElementById("problem");
    problem.textContent = message;
    problem.hidden = false;
    document.getElementById("notice").hidden = true;
    if (screenElement) fit();
  }

  // --- The paper tape -------------------------------------------------------------------------

  // The tape as the terminal edition's --tape writes it (the records, the header and the line
  // ends are the program's, by the rules of every edition's tape), kept in the browser's
  // storage. Records the storage refuses are kept in the page, said on it, and downloaded with
  // the rest.
  const tape = { opened: false, kept: "", unsaved: [], last: null, refusal: null };

  function latin1(bytes) {
    let text = "";
    for (const byte of bytes) text += String.fromCharCode(byte);
    return text;
  }

  function storedTape() {
    try {
      tape.refusal = null;
      return window.localStorage.getItem(tapeKey) ?? "";
    } catch (error) {
      tape.refusal = error;
      return null;
    }
  }

  function tapeText() {
    const stored = storedTape();
    return (stored === null ? tape.kept : stored) + tape.unsaved.join("");
  }

  function saveTape(text) {
    try {
      window.localStorage.setItem(tapeKey, text);
      tape.unsaved = [];
      tape.kept = text;
      return true;
    } catch (error) {
      tape.refusal = error;
      return false;
    }
  }

  function recordCount(text) {
    return Math.max(0, text.split("\r\n").filter((line) => line !== "").length - 1);
  }

  function showTapeCount() {
    const count = tape.opened ? recordCount(tapeText()) : recordCount(storedTape() || "");
    document.getElementById("tape-count").textContent = `Tape: ${count} item${count === 1 ? "" : "s"}`;
  }

  function tapeRefused() {
    const reason = tape.refusal ? (tape.refusal.name || "") + (tape.refusal.message ? ": " + tape.refusal.message : "") : "";
    showProblem(`This browser's storage did not take the tape${reason ? " (" + reason + ")" : ""}. ` +
                `${tape.unsaved.length} record${tape.unsaved.length === 1 ? " is" : "s are"} kept only in this page: ` +
                "download the tape before you close it.");
  }

  // What the program appends: the tape's beginning when it opens it, then each record (after
  // the header when the tape was cleared since).
  function tapeAppend(bytes, isRecord) {
    const record = latin1(bytes);
    const text = tapeText() + record;
    if (!isRecord) {
      tape.opened = true;
      if (!saveTape(text)) {
        tape.kept = text;
        if (tape.refusal) tapeRefused();
      }
      showTapeCount();
      return;
    }
    itemOpen = false;
    tape.last = record.replace(/\r\n$/, "").split("\r\n").pop().split(",");
    document.getElementById("receipt-button").disabled = false;
    if (!saveTape(text)) {
      tape.unsaved.push(record);
      tapeRefused();
    } else {
      const problem = document.getElementById("problem");
      if (/storage/.test(problem.textContent)) problem.hidden = true;
    }
    showTapeCount();
  }

  function downloadTape() {
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([tapeText()], { type: "text/csv" }));
    link.download = "belvanter-tape.csv";
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  function clearTape() {
    const count = recordCount(tapeText());
    if (!window.confirm(`Clear the tape? Its ${count} item${count === 1 ? "" : "s"} will be removed from this browser.`)) return;
    tape.unsaved = [];
    tape.kept = "";
    try {
      window.localStorage.removeItem(tapeKey);
    } catch (error) {
      tape.refusal = error;
    }
    showTapeCount();
  }

  // The receipt of the item just priced, from its tape record, printed on a page of its own.
  const receiptLines = [
    [1, "Wholesale cost"], [2, "Markup", "%"], [3, "Tax rate", "%"], [5, "Selling price"], [6, "Sales tax"],
    [7, "Total", "", true], [8, "Discount", "%"], [9, "Discount price"], [10, "New sales tax"],
    [11, "Discounted total", "", true],
  ];
  function buildReceipt() {
    const receipt = document.getElementById("receipt");
    const fields = tape.last;
    if (!fields) return false;
    const heading = document.createElement("p");
    heading.textContent = "Belvanter \u2014 " + fields[0].slice(0, 16).replace("T", " ");
    const table = document.createElement("table");
    for (const [index, label, unit = "", total = false] of receiptLines) {
      if (fields[index] === "" || fields[index] === undefined) continue;
      const tableRow = table.insertRow();
      if (total) tableRow.className = "total";
      tableRow.insertCell().textContent = label;
      tableRow.insertCell().textContent = unit ? fields[index] + unit : "$" + fields[index];
    }
    if (fields[4] === "yes") table.insertRow().insertCell().textContent = "Tax exempt";
    receipt.replaceChildren(heading, table);
    return true;
  }

  function printReceipt() {
    if (!buildReceipt()) return;
    document.body.classList.add("receipt-print");
    window.print();
  }

  function localTime() {
    const now = new Date();
    return [now.getFullYear(), now.getMonth() + 1, now.getDate(), now.getHours(), now.getMinutes(),
            now.getSeconds(), -now.getTimezoneOffset()];
  }

  // --- What the program calls (platform/browser/browser.cpp) ------------------------------------------

  const page = {
    // `screen` points at the console: the codes, the attributes (25 x 80 bytes each), then
    // the cursor's row, column and shown flag and the bits of the rows changed (32 bits each).
    present(heap, screen, text, textLength) {
      buildPage();
      const words = new Int32Array(heap.buffer, screen + 2 * cells, 4);
      const changed = words[3];
      for (let row = 0; row < rows; ++row) {
        if (!(changed & (1 << row))) continue;
        shown.codes.set(heap.subarray(screen + row * columns, screen + (row + 1) * columns), row * columns);
        shown.attrs.set(heap.subarray(screen + cells + row * columns, screen + cells + (row + 1) * columns),
                        row * columns);
        drawRow(row);
      }
      shown.cursor = [words[0], words[1]];
      shown.cursorVisible = words[2] !== 0;
      drawCursor();
      drawLine();
      follow();
      let written = "";
      for (let i = 0; i < textLength; ++i) {
        const code = heap[text + i];
        written += code === 0 ? "\n" : glyph(code);
      }
      // The echo of the keys just typed, and nothing else, is left to the screen reader,
      // which speaks typed keys itself.
      const echo = keysSincePresent.filter((code) => code >= 32).map(glyph).join("");
      keysSincePresent = [];
      if (written.replaceAll("\n", "") !== echo) toAnnounce += written;
    },
    readKey() {
      if (!readingKeys) {
        readingKeys = true;
        resolveReady();
      }
      firstKeyReady();
      if (queue.length === 0) return -1;
      const code = queue.shift();
      keysSincePresent.push(code);
      if (code > 32) itemOpen = true;
      return code;
    },
    peekKey() {
      firstKeyReady();
      return queue.length > 0 ? queue[0] : -1;
    },
    takeKey() {
      queue.shift();
    },
    waitForKey() {
      announceWritten();
      // At the first question of an item, or the pause, nothing typed is left unpriced.
      const [row, column] = shown.cursor;
      if (/(Wholesale Cost: \$|Hit <return> to continue\.\.\.)$/.test(rowText(row, 0, column))) itemOpen = false;
      return new Promise((resolve) => {
        waiting = true;
        wake = resolve;
        settleIdle();
      });
    },
    breakBeforeStart() {
      breakTakenOver = true;
      const pending = breakPending;
      breakPending = false;
      return pending ? 1 : 0;
    },
    standardOutput(bytes) {
      buildPage();
      const text = latin1(bytes);
      const output = document.getElementById("output");
      output.textContent += text;
      output.hidden = false;
      toAnnounce += text;
    },
    tapeText,
    tapeAppend,
    localTime,
    ended(statusNumber) {
      buildPage();
      status = "exited";
      exitStatus = statusNumber;
      waiting = false;
      itemOpen = false;
      queue.length = 0;
      announceWritten();
      showEnd("The program has ended with exit status " + statusNumber + ".");
      resolveReady();
      settleIdle();
    },
  };

  // A trap of the machine: an integer division is the program's run-time error; anything else
  // ends the page's program with status 1.
  function onMachineStop(error) {
    if (!(error instanceof WebAssembly.RuntimeError) || status === "exited") return false;
    if (!faulted && /divide by zero|integer overflow|remainder by zero/i.test(error.message)) {
      faulted = true;
      window.Module._belvanter_division_fault();
      if (status === "exited") return true;
    }
    page.ended(1);
    showEnd("The program stopped on an internal error (" + error.message + "); exit status 1.");
    return true;
  }
  window.addEventListener("error", (event) => {
    if (onMachineStop(event.error)) event.preventDefault();
  });
  window.addEventListener("unhandledrejection", (event) => {
    if (onMachineStop(event.reason)) event.preventDefault();
  });

  // The program's script not loaded (blocked, missing, refused by the page's policy), or the
  // machine it needs not there: said in the page in place of a blank screen.
  const cannotRun = "Belvanter cannot start in this browser: ";
  window.addEventListener("error", (event) => {
    const source = event.target;
    if (source instanceof HTMLScriptElement && /belvanter\.js$/.test(source.src)) {
      showProblem(cannotRun + "its program (belvanter.js) could not be loaded. It may be blocked by " +
                  "an extension or a security setting, or missing beside this page.");
    }
  }, true);

  window.Module = {
    belvanterPage: page,
    arguments: ["--tape", "browser storage"],
    onRuntimeInitialized() {
      glyphs = [];
      codeOf = new Map();
      for (let code = 0; code < 256; ++code) {
        const point = window.Module._belvanter_glyph(code);
        glyphs.push(String.fromCodePoint(point));
        if (code > 0) codeOf.set(point, code);
      }
    },
    onAbort(what) {
      if (status === "exited") return;
      status = "exited";
      resolveReady();
      settleIdle();
      showProblem(cannotRun + (typeof WebAssembly !== "object"
        ? "WebAssembly is switched off or missing."
        : "its WebAssembly machine could not be started (" + what + ")."));
    },
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
  };

  // Installable and usable offline when served; a page opened from disk stays as it is.
  if (/^https?:$/.test(window.location.protocol)) {
    const manifest = document.createElement("link");
    manifest.rel = "manifest";
    manifest.href = "manifest.webmanifest";
    document.head.append(manifest);
    if ("serviceWorker" in navigator) {
      window.addEventListener("load", () => {
        navigator.serviceWorker.register("sw.js").catch(() => {});
      });
    }
  }

  // --- The test hook --------------------------------------------------------------------------

  window.belvanter = {
    // Settled once the program has asked for its first key, or has ended.
    ready,
    // Key codes (13 Enter, 8 Backspace, 3 Ctrl-C, 0 a key without a character, else a code
    // page 437 code), queued behind the keys already waiting.
    press(codes) {
      enqueue(checkedCodes(codes).slice());
    },
    // The break signal. One sent before the program has taken over the break reaches it then.
    sendBreak() {
      if (status === "exited") return;
      if (breakTakenOver) window.Module._belvanter_break();
      else breakPending = true;
    },
    // Settled when the program waits for a key with none queued, or has ended.
    idle() {
      if (status === "exited" || waiting) return Promise.resolve();
      return new Promise((resolve) => idleWaiters.push(resolve));
    },
    screen() {
      const result = {
        status,
        exit_status: exitStatus,
        rows: [],
        attrs: [],
        cursor: shown.cursor.slice(),
        cursor_visible: shown.cursorVisible,
      };
      for (let row = 0; row < rows; ++row) {
        result.rows.push(rowText(row, 0, columns));
        result.attrs.push(Array.from(shown.attrs.subarray(row * columns, (row + 1) * columns)));
      }
      return result;
    },
    // The tape as it would be downloaded.
    tape: () => tapeText(),
  };

  document.addEventListener("DOMContentLoaded", buildPage);
})();
