// The keys on their way to the program, in order: key codes, or text from the keyboard or a
// paste still to be turned into codes (that needs the program's glyph table, which may not be
// there yet). The program takes them one at a time and waits when there are none.
const keyQueue = (() => {
  const queue = [];
  let waiting = false;  // the program waits for a key and none is queued
  let wake = null;      // ends that wait
  let closed = false;   // the program has ended: keys go nowhere
  let idleWaiters = [];

  function settleIdle() {
    const waiters = idleWaiters;
    idleWaiters = [];
    for (const resolve of waiters) resolve();
  }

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
        const code = glyphTable.codeOf(point);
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

  return {
    // Key codes or text, behind the keys already waiting.
    enqueue(keys) {
      if (closed) return;
      for (const key of keys) queue.push(key);
      if (waiting && queue.length > 0) {
        waiting = false;
        const resume = wake;
        wake = null;
        resume();
      }
    },
    // The first key's code, taken from the queue, or -1.
    take() {
      firstKeyReady();
      return queue.length > 0 ? queue.shift() : -1;
    },
    // The first key's code, left in the queue, or -1.
    peek() {
      firstKeyReady();
      return queue.length > 0 ? queue[0] : -1;
    },
    drop() {
      queue.shift();
    },
    // Settled when a key is queued.
    wait() {
      return new Promise((resolve) => {
        waiting = true;
        wake = resolve;
        settleIdle();
      });
    },
    // The program has ended or cannot run: nothing more is queued or waited for.
    close() {
      closed = true;
      waiting = false;
      queue.length = 0;
      settleIdle();
    },
    closed: () => closed,
    // Settled when the program waits for a key with none queued, or has ended.
    idle() {
      if (closed || waiting) return Promise.resolve();
      return new Promise((resolve) => idleWaiters.push(resolve));
    },
  };
})();
