// The view that shows the screen: fitted to the window in the 4:3 shape of a text screen, or
// at the chosen text size, and panning to follow the cursor where the whole screen would not
// be legible. The chosen text size is remembered in the browser's storage.
const view = (() => {
  const fitRowLimit = 12;      // CSS px: a screen whose rows would be smaller pans instead
  const defaultRowLimit = 24;  // CSS px: the fitted screen's rows at most, so that zoom enlarges
  const panColumns = 60;       // columns a panned view shows at once where it can
  const panFontMinimum = 11;   // CSS px
  const textSizes = [10, 11, 12, 13, 14, 16, 18, 20, 22, 24, 28, 32, 36, 40, 48];
  const sizeKey = "belvanter.textSize";

  let viewElement = null;
  let lineHeight = 1.44;     // em, set by fit()
  let characterWidth = 0.6;  // em, measured by fit()
  let panning = false;       // the view shows part of the screen and follows the cursor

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

  function currentFontSize() {
    return parseFloat(screen.element().style.fontSize) || 16;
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
    const [row, column] = screen.cursor();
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

  // The screen as large as the view allows in the 4:3 shape of a text screen, its rows at most
  // defaultRowLimit CSS px (so the browser's zoom makes it larger), or at the chosen text size.
  // Where the whole screen would have rows under fitRowLimit px, or the chosen size does not
  // fit, the view pans: the glyphs stay legible and the view follows the cursor.
  function fit() {
    if (!viewElement) return;
    const screenElement = screen.element();
    const probe = 100;
    screenElement.style.fontSize = probe + "px";
    characterWidth = screenElement.getBoundingClientRect().width / screen.columns / probe;
    lineHeight = characterWidth * screen.columns * 3 / (4 * screen.rows);
    screenElement.style.lineHeight = lineHeight + "em";
    viewElement.classList.remove("fits");
    viewElement.style.width = "";
    viewElement.style.height = "";
    const width = main().clientWidth - 2;
    const height = main().clientHeight - othersHeight() - 2;
    const fitting = Math.min(width / (screen.columns * characterWidth), height / (screen.rows * lineHeight));
    let size;
    if (textSize) size = textSize;
    else if (fitting * lineHeight >= fitRowLimit) size = Math.min(fitting, defaultRowLimit / lineHeight);
    else size = Math.max(panFontMinimum, Math.min(16, width / (panColumns * characterWidth)));
    size = Math.floor(size * 4) / 4;
    screenElement.style.fontSize = size + "px";
    panning = size > fitting + 0.01;
    viewElement.classList.toggle("fits", !panning);
    screen.setLineHeight(lineHeight);
    follow();
  }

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

  return {
    build() {
      viewElement = document.getElementById("view");
      window.addEventListener("resize", fit);
      if (window.visualViewport) window.visualViewport.addEventListener("resize", fit);
      document.getElementById("smaller").addEventListener("click", () => changeTextSize(-1));
      document.getElementById("larger").addEventListener("click", () => changeTextSize(1));
      document.getElementById("fit-size").addEventListener("click", () => changeTextSize(0));
    },
    element: () => viewElement,
    fit,
    follow,
    changeTextSize,
  };
})();
