// The keyboard: key events, text that reaches the keyboard field (a touch screen's keyboard,
// an input method, dictation), pastes, and copying the screen's text. The field is the focus
// of the page.
const keyboard = (() => {
  let field = null;

  // The keys without a character that the terminal edition reads (as code 0): the cursor and
  // editing keys. Function keys, Tab and every combination with Alt or Meta stay the browser's.
  const editingKeys = new Set([
    "ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Home", "End", "PageUp", "PageDown",
    "Insert", "Delete",
  ]);

  const scrollKeys = new Set(["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Home", "End", "PageUp", "PageDown"]);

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
      view.changeTextSize(step);
      return;
    }
    // Keys on the page's own buttons are theirs, and the keys that scroll are the view's
    // while it has the focus (reached with Tab, to pan it from the keyboard).
    if (event.target && event.target.closest && event.target.closest("#bar, #end")) return;
    if (event.target === view.element() && scrollKeys.has(event.key) && !event.ctrlKey && !event.altKey) return;
    if (keyQueue.closed()) return;
    const typed = programKey(event);
    if (typed === null) return;
    event.preventDefault();
    keyQueue.enqueue([typed]);
  }

  // Each kind of input is the key it stands for, and the field keeps what it holds. An input
  // that cannot be cancelled (some keyboards' Backspace) changes the field, and the input
  // event that follows reads the change.
  function onBeforeInput(event) {
    if (keyQueue.closed() || !event.cancelable) return;
    const type = event.inputType;
    if (type === "insertText" || type === "insertReplacementText" || type === "insertFromDrop") {
      const text = event.data ?? (event.dataTransfer ? event.dataTransfer.getData("text/plain") : "");
      event.preventDefault();
      if (text) keyQueue.enqueue([text]);
    } else if (type === "deleteContentBackward" || type === "deleteWordBackward" || type === "deleteSoftLineBackward") {
      event.preventDefault();
      keyQueue.enqueue([8]);
    } else if (type === "insertLineBreak" || type === "insertParagraph") {
      event.preventDefault();
      keyQueue.enqueue([13]);
    }
    // A composition goes on in the field until it ends (compositionend).
  }

  // What reached the field in spite of the above (an input that could not be cancelled, a
  // finished composition): typed like a paste. The field keeps one blank so that a keyboard
  // that only rubs out what it sees has something to rub out: a shorter field is Backspace.
  const fieldRest = " ";
  function takeFieldText() {
    const text = field.value;
    resetField();
    if (keyQueue.closed()) return;
    if (text.startsWith(fieldRest)) {
      if (text.length > fieldRest.length) keyQueue.enqueue([text.slice(fieldRest.length)]);
    } else if (text.length < fieldRest.length) {
      keyQueue.enqueue([8]);
    } else if (text !== "") {
      keyQueue.enqueue([text]);
    }
  }

  function resetField() {
    if (field.value !== fieldRest) field.value = fieldRest;
    field.setSelectionRange(fieldRest.length, fieldRest.length);
  }

  function onInput(event) {
    if (event.isComposing) return;
    takeFieldText();
  }

  function onPaste(event) {
    if (keyQueue.closed()) return;
    event.preventDefault();
    const text = event.clipboardData ? event.clipboardData.getData("text/plain") : "";
    if (text !== "") keyQueue.enqueue([text]);
  }

  // Copied screen text without the blanks at the ends of its rows.
  function onCopy(event) {
    const selection = document.getSelection();
    const screenElement = screen.element();
    if (selection.isCollapsed || !screenElement || !selection.containsNode(screenElement, true)) return;
    const text = selection.toString().split("\n").map((line) => line.trimEnd()).join("\n");
    event.clipboardData.setData("text/plain", text);
    event.preventDefault();
  }

  return {
    build() {
      field = document.getElementById("keyboard");
      resetField();
      document.addEventListener("keydown", onKeyDown);
      document.addEventListener("paste", onPaste);
      document.addEventListener("copy", onCopy);
      field.addEventListener("beforeinput", onBeforeInput);
      field.addEventListener("input", onInput);
      field.addEventListener("compositionend", takeFieldText);
      field.addEventListener("focus", resetField);
      // A click anywhere but on the page's controls gives the focus back to the field.
      document.addEventListener("click", (event) => {
        if (event.target.closest("#bar, #end, #pad, #problem")) return;
        if (document.getSelection().isCollapsed) field.focus({ preventScroll: true });
      });
    },
    focus() {
      field.focus({ preventScroll: true });
    },
    // The system's keyboard on a touch screen: shown when the field has the focus ("text"),
    // or kept down ("none").
    setInputMode(mode) {
      field.inputMode = mode;
    },
    // The system's keyboard asked for now.
    raiseSystemKeyboard() {
      field.inputMode = "text";
      field.blur();
      field.focus();
    },
  };
})();
