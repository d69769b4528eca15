// What the program writes, said to a screen reader once when the program waits: rows as
// separate lines, the blanks at their ends left out, only the latest lines (the prompt last)
// that fit in announcementLimit characters, and never the echo of the keys just typed, which
// the screen reader speaks itself.
const announcer = (() => {
  const announcementsKept = 8;
  const announcementLimit = 320;  // characters said at most for one wait
  let announceElement = null;
  let toAnnounce = "";            // what the program has written since it last waited
  let keysSincePresent = [];      // the keys the program has read since the screen was last drawn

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

  return {
    build() {
      announceElement = document.getElementById("announce");
    },
    keyRead(code) {
      keysSincePresent.push(code);
    },
    // What the program put on the screen since the last hand-over, a new line where the
    // output did not go on from the cell before.
    presented(written) {
      const echo = keysSincePresent.filter((code) => code >= 32).map(glyphTable.glyph).join("");
      keysSincePresent = [];
      if (written.replaceAll("\n", "") !== echo) toAnnounce += written;
    },
    // Text the program wrote outside the screen.
    add(text) {
      toAnnounce += text;
    },
    // Said now: the program waits or has ended.
    sayWritten() {
      const text = toAnnounce;
      toAnnounce = "";
      announce(text);
    },
  };
})();
