// The page around the program: the keyboard queue, the drawing of the 25 x 80 screen, the
// announcements for screen readers, the end of the program, and the test hook
// window.belvanter. It is the page's first script; belvanter.js (the program) starts from the
// Module object made here and calls Module.belvanterPage (platform/browser.cpp).
"use strict";
(() => {
  const rows = 25;
  const columns = 80;
  const cells = rows * columns;
  const announcementsKept = 40;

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

  // Keys that send nothing on a terminal either.
  const silentKeys = new Set([
    "Shift", "Control", "Alt", "AltGraph", "Meta", "OS", "Super", "Hyper", "Fn", "FnLock",
    "CapsLock", "NumLock", "ScrollLock", "Symbol", "SymbolLock", "Dead", "Compose",
    "Process", "Unidentified", "Tab",
  ]);

  function onKeyDown(event) {
    if (status === "exited" || event.isComposing || event.metaKey) return;
    const key = event.key;
    let typed;
    if (event.ctrlKey && !event.altKey) {
      // Ctrl with a letter is that control code, as on a terminal; Ctrl-V pastes, and Ctrl-C
      // copies while text on the page is selected. Other Ctrl keys are the browser's.
      if (event.shiftKey || !/^[a-zA-Z]$/.test(key)) return;
      const letter = key.toLowerCase();
      if (letter === "v") return;
      if (letter === "c" && !document.getSelection().isCollapsed) return;
      typed = letter.charCodeAt(0) - 96;
    } else if (key === "Enter") {
      typed = 13;
    } else if (key === "Backspace") {
      typed = 8;
    } else if (key === "Escape") {
      typed = 27;
    } else if (silentKeys.has(key)) {
      return;  // Tab also keeps moving the focus out of the page
    } else if ([...key].length === 1) {
      typed = key;
    } else {
      typed = 0;  // cursor, function and editing keys
    }
    event.preventDefault();
    enqueue([typed]);
  }

  // Text that reaches the keyboard field other than as key events: the keys of a touch
  // screen's keyboard, a finished composition of an input method.
  function onInput(event) {
    if (event.isComposing) return;
    takeFieldText();
  }

  function takeFieldText() {
    const text = keyboardElement.value;
    keyboardElement.value = "";
    if (text !== "" && status !== "exited") enqueue([text]);
  }

  function onPaste(event) {
    if (status === "exited") return;
    event.preventDefault();
    const text = event.clipboardData ? event.clipboardData.getData("text/plain") : "";
    if (text !== "") enqueue([text]);
  }

  // --- The screen -----------------------------------------------------------------------------

  let screenElement = null;
  let keyboardElement = null;  // the focus of the page: keys, pastes, a touch keyboard
  let rowElements = [];
  let cursorElement = null;
  let announceElement = null;
  let lineHeight = 1.44;  // em, set by fit()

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

  function buildPage() {
    if (screenElement) return;
    screenElement = document.getElementById("screen");
    keyboardElement = document.getElementById("keyboard");
    announceElement = document.getElementById("announce");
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
    fit();
    document.addEventListener("keydown", onKeyDown);
    document.addEventListener("paste", onPaste);
    keyboardElement.addEventListener("input", onInput);
    keyboardElement.addEventListener("compositionend", takeFieldText);
    document.addEventListener("click", () => {
      if (document.getSelection().isCollapsed) keyboardElement.focus();
    });
    window.addEventListener("resize", onResize);
    document.getElementById("again").addEventListener("click", () => window.location.reload());
    keyboardElement.focus();
  }

  // The screen as large as the window allows, in the 4:3 shape of a text screen. A change of
  // the browser's zoom keeps the size the zoom asks for.
  let fittedRatio = window.devicePixelRatio;
  function fit() {
    const probe = 100;
    screenElement.style.fontSize = probe + "px";
    const characterWidth = screenElement.getBoundingClientRect().width / columns / probe;  // em
    lineHeight = characterWidth * columns * 3 / (4 * rows);
    const spare = 3 * 16;  // room for the line under the screen
    const size = Math.max(4, Math.min(
      (window.innerWidth - 16) / (columns * characterWidth),
      (window.innerHeight - spare) / (rows * lineHeight)));
    screenElement.style.lineHeight = lineHeight + "em";
    screenElement.style.fontSize = Math.floor(size * 4) / 4 + "px";
    fittedRatio = window.devicePixelRatio;
    drawCursor();
  }

  function onResize() {
    if (window.devicePixelRatio !== fittedRatio) {
      fittedRatio = window.devicePixelRatio;
      return;
    }
    fit();
  }

  function announce(text) {
    const lines = text.split("\n").map((line) => line.trimEnd()).filter((line) => line.trim() !== "");
    if (lines.length === 0) return;
    const entry = document.createElement("p");
    entry.textContent = lines.join("\n");
    announceElement.append(entry);
    while (announceElement.childElementCount > announcementsKept) announceElement.firstElementChild.remove();
  }

  function showEnd(message) {
    document.getElementById("end-text").textContent = message;
    document.getElementById("end").hidden = false;
    announce(message);
    drawCursor();
  }

  // --- What the program calls (platform/browser.cpp) ------------------------------------------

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
      let written = "";
      for (let i = 0; i < textLength; ++i) {
        const code = heap[text + i];
        written += code === 0 ? "\n" : glyph(code);
      }
      // The echo of the keys just typed, and nothing else, is left to the screen reader,
      // which speaks typed keys itself.
      const echo = keysSincePresent.filter((code) => code >= 32).map(glyph).join("");
      keysSincePresent = [];
      if (written.replaceAll("\n", "") !== echo) announce(written);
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
      const text = String.fromCharCode(...bytes);
      const output = document.getElementById("output");
      output.textContent += text;
      output.hidden = false;
      announce(text);
    },
    ended(statusNumber) {
      buildPage();
      status = "exited";
      exitStatus = statusNumber;
      waiting = false;
      queue.length = 0;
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

  window.Module = {
    belvanterPage: page,
    onRuntimeInitialized() {
      glyphs = [];
      codeOf = new Map();
      for (let code = 0; code < 256; ++code) {
        const point = window.Module._belvanter_glyph(code);
        glyphs.push(String.fromCodePoint(point));
        if (code > 0) codeOf.set(point, code);
      }
    },
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
  };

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
  };

  document.addEventListener("DOMContentLoaded", buildPage);
})();
