// The on-screen keys, for a touch screen, laid out as a phone's keypad: the digits 1 to 9 in
// three rows with 0 under 8, the point, Backspace, Y, N and Return (as the screen names
// Enter), and behind "More" the keys rarely needed: the minus sign, the exponent E, the &H of
// a hexadecimal number and the system keyboard. The keys leave the focus in the keyboard
// field.
const keypad = (() => {
  // [text, what it sends (the text itself if left out), its place in the grid, a name for a
  // key whose text is a symbol]
  const firstKeys = [
    ["1"], ["2"], ["3"], ["4"], ["5"], ["6"], ["7"], ["8"], ["9"], ["0"], [".", ".", "dot"],
    ["\u232b", 8, "back", "Backspace"], ["Y", "Y", "yes"], ["N", "N", "no"],
  ];
  // [text, what it sends, a word said and shown with it]
  const moreKeys = [["-", "-", "minus"], ["E", "E", "exponent"], ["&H", "&H", "hex"], ["abc", "system", "keyboard"]];
  let padElement = null;
  let moreButton = null;
  let padShown = false;

  function button(place, press) {
    const element = document.createElement("button");
    element.type = "button";
    element.tabIndex = -1;
    element.style.gridArea = place;
    // The focus stays in the keyboard field.
    element.addEventListener("pointerdown", (event) => event.preventDefault());
    element.addEventListener("mousedown", (event) => event.preventDefault());
    element.addEventListener("click", press);
    return element;
  }

  function showMore(shown) {
    padElement.classList.toggle("more", shown);
    moreButton.setAttribute("aria-expanded", String(shown));
    view.fit();
  }

  function show(shown) {
    padShown = shown;
    padElement.hidden = !shown;
    document.getElementById("keys-toggle").setAttribute("aria-pressed", String(shown));
    // With the on-screen keys the system keyboard stays down until it is asked for.
    keyboard.setInputMode(shown ? "none" : "text");
    view.fit();
  }

  function build() {
    padElement = document.getElementById("pad");
    for (const [text, sends = text, place = "k" + text, name] of firstKeys) {
      const key = button(place, () => keyQueue.enqueue([sends]));
      key.textContent = text;
      if (name) key.setAttribute("aria-label", name);
      padElement.append(key);
    }
    moreButton = button("more", () => showMore(!padElement.classList.contains("more")));
    moreButton.textContent = "More";
    moreButton.setAttribute("aria-controls", "pad-more");
    const enter = button("ret", () => keyQueue.enqueue([13]));
    enter.textContent = "Return";
    const more = document.createElement("div");
    more.id = "pad-more";
    more.setAttribute("role", "group");
    more.setAttribute("aria-label", "More keys");
    for (const [text, sends, word] of moreKeys) {
      // A rare key is used once: the first keys come back.
      const key = button("m" + word, () => {
        showMore(false);
        if (sends === "system") keyboard.raiseSystemKeyboard();
        else keyQueue.enqueue([sends]);
      });
      const under = document.createElement("small");
      under.textContent = word;
      key.append(text, " ", under);  // said as "- minus", "abc keyboard"
      more.append(key);
    }
    padElement.append(moreButton, enter, more);
    showMore(false);
    document.getElementById("keys-toggle").addEventListener("click", () => show(!padShown));
    // On-screen keys where no pointer can aim finely, which is where no keyboard is to be expected.
    show(window.matchMedia("(pointer: coarse)").matches && !window.matchMedia("(any-pointer: fine)").matches);
  }

  return { build };
})();
