// The program's character table: the glyph drawn for each code page 437 code, and the code
// of each glyph, read from the program once it has started.
const glyphTable = (() => {
  let drawn = null;  // the character drawn for each code
  let codes = null;  // code point -> code (1-255)

  return {
    // `glyphOf(code)` is the program's code point for a code.
    load(glyphOf) {
      drawn = [];
      codes = new Map();
      for (let code = 0; code < 256; ++code) {
        const point = glyphOf(code);
        drawn.push(String.fromCodePoint(point));
        if (code > 0) codes.set(point, code);
      }
    },
    loaded: () => drawn !== null,
    glyph(code) {
      return drawn ? drawn[code] : code === 0 ? " " : String.fromCharCode(code);
    },
    // The code of a code point, or undefined.
    codeOf: (point) => codes.get(point),
  };
})();
