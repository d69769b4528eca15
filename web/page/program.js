// The program's side of the page: what belvanter.js calls (Module.belvanterPage, see
// platform/browser/browser.cpp), the program's state as the page knows it (starting, reading
// keys, ended), the break, a trap of the machine, and a program that cannot start.
const program = (() => {
  let status = "waiting";  // or "exited"
  let exitStatus = null;
  let readingKeys = false; // the program has asked for its first key
  let breakTakenOver = false;
  let breakPending = false;
  let faulted = false;
  let itemOpen = false;    // an item's answers are taken and its record is not on the tape yet
  let resolveReady;
  const ready = new Promise((resolve) => { resolveReady = resolve; });

  function latin1(bytes) {
    let text = "";
    for (const byte of bytes) text += String.fromCharCode(byte);
    return text;
  }

  // The local time as year, month, day, hour, minute, second and minutes east of UTC.
  function localTime() {
    const now = new Date();
    return [now.getFullYear(), now.getMonth() + 1, now.getDate(), now.getHours(), now.getMinutes(),
            now.getSeconds(), -now.getTimezoneOffset()];
  }

  const side = {
    present(heap, address, text, textLength) {
      page.build();
      screen.present(heap, address);
      view.follow();
      let written = "";
      for (let i = 0; i < textLength; ++i) {
        const code = heap[text + i];
        written += code === 0 ? "\n" : glyphTable.glyph(code);
      }
      announcer.presented(written);
    },
    readKey() {
      if (!readingKeys) {
        readingKeys = true;
        resolveReady();
      }
      const code = keyQueue.take();
      if (code < 0) return -1;
      announcer.keyRead(code);
      return code;
    },
    peekKey: () => keyQueue.peek(),
    takeKey() {
      keyQueue.drop();
    },
    waitForKey() {
      announcer.sayWritten();
      return keyQueue.wait();
    },
    breakBeforeStart() {
      breakTakenOver = true;
      const pending = breakPending;
      breakPending = false;
      return pending ? 1 : 0;
    },
    standardOutput(bytes) {
      page.build();
      const text = latin1(bytes);
      const output = document.getElementById("output");
      output.textContent += text;
      output.hidden = false;
      announcer.add(text);
    },
    // The tape as it stands, for the program's rules of its head and end.
    tapeText() {
      return paperTape.text();
    },
    tapeItemBegun() {
      itemOpen = true;
    },
    // The tape's beginning when the program opens it (`isRecord` false), then each record.
    tapeAppend(bytes, isRecord) {
      const written = latin1(bytes);
      if (!isRecord) {
        paperTape.open(written);
        return;
      }
      itemOpen = false;
      books.recorded();
      paperTape.append(written);
    },
    localTime,
    ended(statusNumber) {
      page.build();
      status = "exited";
      exitStatus = statusNumber;
      itemOpen = false;
      keyQueue.close();
      announcer.sayWritten();
      messages.end("The program has ended with exit status " + statusNumber + ".");
      resolveReady();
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
    side.ended(1);
    messages.end("The program stopped on an internal error (" + error.message + "); exit status 1.");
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
      messages.problem(cannotRun + "its program (belvanter.js) could not be loaded. It may be blocked by " +
                       "an extension or a security setting, or missing beside this page.");
    }
  }, true);

  window.Module = {
    belvanterPage: side,
    arguments: ["--tape", "browser storage"],
    onRuntimeInitialized() {
      glyphTable.load((code) => window.Module._belvanter_glyph(code));
    },
    onAbort(what) {
      if (status === "exited") return;
      status = "exited";
      resolveReady();
      keyQueue.close();
      messages.problem(cannotRun + (typeof WebAssembly !== "object"
        ? "WebAssembly is switched off or missing."
        : "its WebAssembly machine could not be started (" + what + ")."));
    },
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
  };

  return {
    // Settled once the program has asked for its first key, or has ended.
    ready,
    status: () => status,
    localTime,
    exitStatus: () => exitStatus,
    // An item's answers are taken and its record is not on the tape yet.
    itemOpen: () => itemOpen && status !== "exited",
    // The break signal. One sent before the program has taken over the break reaches it then.
    sendBreak() {
      if (status === "exited") return;
      if (breakTakenOver) window.Module._belvanter_break();
      else breakPending = true;
    },
  };
})();
