// The on-screen keys, for a touch screen: they type into the key queue and leave the focus
// in the keyboard field.
const keypad = (() => {
  const padKeys = [
    ["7"], ["8"], ["9"], ["4"], ["5"], ["6"], ["1"], ["2"], ["3"], ["0"], ["."], ["-"],
    ["E"], ["&H", "&H"], ["Y"], ["N"], ["\u232b", 8, "Backspace"], ["\u23ce", 13, "Enter"],
    ["abc", "system", "Type with the system keyboard"],
  ];
  let padShown = false;

  function build() {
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
          keyboard.raiseSystemKeyboard();
          return;
        }
        keyQueue.enqueue([sends]);
      });
      pad.append(button);
    }
    document.getElementById("keys-toggle").addEventListener("click", () => show(!padShown));
    // On-screen keys where no pointer can aim finely, which is where no keyboard is to be expected.
    show(window.matchMedia("(pointer: coarse)").matches && !window.matchMedia("(any-pointer: fine)").matches);
  }

  function show(shown) {
    padShown = shown;
    document.getElementById("pad").hidden = !shown;
    document.getElementById("keys-toggle").setAttribute("aria-pressed", String(shown));
    // With the on-screen keys the system keyboard stays down until it is asked for.
    keyboard.setInputMode(shown ? "none" : "text");
    view.fit();
  }

  return { build };
})();
