// The paper tape as the terminal edition's --tape writes it (the records are made by the
// program), kept in the browser's storage. Records the storage refuses are kept in the page,
// said on it, and downloaded with the rest; the tape can be downloaded and cleared.
const paperTape = (() => {
  const tapeKey = "belvanter.tape";
  const tape = { header: "", kept: "", unsaved: [], refusal: null };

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
    let text = stored === null ? tape.kept : stored;
    if (text === "") text = tape.header;
    else if (!text.endsWith("\n")) text += "\r\n";  // a record cut short stays on a line of its own
    return text + tape.unsaved.join("");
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

  function showCount() {
    const count = tape.header ? recordCount(tapeText()) : recordCount(storedTape() || "");
    document.getElementById("tape-count").textContent = `Tape: ${count} item${count === 1 ? "" : "s"}`;
  }

  function refused() {
    const reason = tape.refusal ? (tape.refusal.name || "") + (tape.refusal.message ? ": " + tape.refusal.message : "") : "";
    messages.problem(`This browser's storage did not take the tape${reason ? " (" + reason + ")" : ""}. ` +
                     `${tape.unsaved.length} record${tape.unsaved.length === 1 ? " is" : "s are"} kept only in this page: ` +
                     "download the tape before you close it.");
  }

  function download() {
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([tapeText()], { type: "text/csv" }));
    link.download = "belvanter-tape.csv";
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  function clear() {
    const count = recordCount(tapeText());
    if (!window.confirm(`Clear the tape? Its ${count} item${count === 1 ? "" : "s"} will be removed from this browser.`)) return;
    tape.unsaved = [];
    tape.kept = "";
    try {
      window.localStorage.removeItem(tapeKey);
    } catch (error) {
      tape.refusal = error;
    }
    showCount();
  }

  return {
    build() {
      document.getElementById("download").addEventListener("click", download);
      document.getElementById("clear").addEventListener("click", clear);
      showCount();
    },
    // The program opens the tape with its header line.
    open(header) {
      tape.header = header;
      const text = tapeText();
      if (!saveTape(text)) {
        tape.kept = text;
        if (tape.refusal) refused();
      }
      showCount();
    },
    // A record the program has made, CR LF and all.
    append(record) {
      const text = tapeText() + record;
      if (!saveTape(text)) {
        tape.unsaved.push(record);
        refused();
      } else {
        messages.clearProblem(/storage/);
      }
      showCount();
    },
    // The tape as it is downloaded.
    text: tapeText,
  };
})();
