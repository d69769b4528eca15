// The test hook, window.belvanter: keys and the break sent as the program reads them, the
// program's waits, and what the screen and the tape hold.
window.belvanter = {
  // Settled once the program has asked for its first key, or has ended.
  ready: program.ready,
  // Key codes (13 Enter, 8 Backspace, 3 Ctrl-C, 0 a key without a character, else a code
  // page 437 code), queued behind the keys already waiting.
  press(codes) {
    if (!Array.isArray(codes)) throw new TypeError("press takes an array of key codes");
    for (const code of codes) {
      if (!Number.isInteger(code) || code < 0 || code > 255) {
        throw new RangeError("a key code is a whole number from 0 to 255: " + code);
      }
    }
    keyQueue.enqueue(codes.slice());
  },
  // The break signal. One sent before the program has taken over the break reaches it then.
  sendBreak: program.sendBreak,
  // Settled when the program waits for a key with none queued, or has ended.
  idle: keyQueue.idle,
  screen() {
    return { status: program.status(), exit_status: program.exitStatus(), ...screen.contents() };
  },
  // The tape as it would be downloaded.
  tape: () => paperTape.text(),
};
