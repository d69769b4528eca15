// The 25 x 80 screen as the program last handed it over, drawn as rows of text in the PC's
// colours with the cursor over its cell, and the line being typed for a screen reader.
const screen = (() => {
  const rows = 25;
  const columns = 80;
  const cells = rows * columns;
  const shown = {
    codes: new Uint8Array(cells).fill(32),
    attrs: new Uint8Array(cells).fill(7),
    cursor: [0, 0],
    cursorVisible: false,
  };
  let screenElement = null;
  let rowElements = [];
  let cursorElement = null;
  let lineElement = null;
  let lineHeight = 1.44;  // em, set by the view
  let stopped = false;    // the program has ended: no cursor

  function rowText(row, from, to) {
    let text = "";
    for (let column = from; column < to; ++column) text += glyphTable.glyph(shown.codes[row * columns + column]);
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
    if (!cursorElement) return;
    const [row, column] = shown.cursor;
    cursorElement.hidden = !shown.cursorVisible || stopped;
    cursorElement.style.top = ((row + 1) * lineHeight - 0.22) + "em";
    cursorElement.style.left = column + "ch";
    cursorElement.className = "f" + (shown.attrs[row * columns + column] & 15);  // the character's colour
  }

  // The line the cursor is on, up to the cursor, for a screen reader to review.
  function drawLine() {
    const [row, column] = shown.cursor;
    lineElement.textContent = "Line being typed: " + rowText(row, 0, Math.max(column, 0)).trim();
  }

  return {
    rows,
    columns,
    cells,
    build() {
      screenElement = document.getElementById("screen");
      lineElement = document.getElementById("line");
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
    },
    element: () => screenElement,
    // `address` points at the console in `heap`: the codes, the attributes (25 x 80 bytes
    // each), then the cursor's row, column and shown flag and the bits of the rows changed
    // (32 bits each).
    present(heap, address) {
      const words = new Int32Array(heap.buffer, address + 2 * cells, 4);
      const changed = words[3];
      for (let row = 0; row < rows; ++row) {
        if (!(changed & (1 << row))) continue;
        shown.codes.set(heap.subarray(address + row * columns, address + (row + 1) * columns), row * columns);
        shown.attrs.set(heap.subarray(address + cells + row * columns, address + cells + (row + 1) * columns),
                        row * columns);
        drawRow(row);
      }
      shown.cursor = [words[0], words[1]];
      shown.cursorVisible = words[2] !== 0;
      drawCursor();
      drawLine();
    },
    rowText,
    cursor: () => shown.cursor.slice(),
    // The rows' height in em, as the view lays them out.
    setLineHeight(height) {
      lineHeight = height;
      drawCursor();
    },
    // The program has ended.
    stop() {
      stopped = true;
      drawCursor();
    },
    // Every row's text and attributes, and the cursor.
    contents() {
      const result = { rows: [], attrs: [], cursor: shown.cursor.slice(), cursor_visible: shown.cursorVisible };
      for (let row = 0; row < rows; ++row) {
        result.rows.push(rowText(row, 0, columns));
        result.attrs.push(Array.from(shown.attrs.subarray(row * columns, (row + 1) * columns)));
      }
      return result;
    },
  };
})();
