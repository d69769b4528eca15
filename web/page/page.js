// The page around the program, put together once the document is there (or the program
// draws first): the screen, its view, the keyboard and the on-screen keys, the
// announcements, the tape and the books; the question before leaving with an item open;
// and offline use where the page is served.
const page = (() => {
  let built = false;

  function build() {
    if (built) return;
    built = true;
    document.getElementById("notice").hidden = true;
    screen.build();
    view.build();
    announcer.build();
    keyboard.build();
    books.build();
    window.addEventListener("beforeunload", (event) => {
      if (!program.itemOpen()) return;
      event.preventDefault();
      event.returnValue = "";
    });
    document.getElementById("again").addEventListener("click", () => window.location.reload());
    keypad.build();
    paperTape.build();
    keyboard.focus();
  }

  // Installable and usable offline when served; a page opened from disk stays as it is.
  if (/^https?:$/.test(window.location.protocol)) {
    const manifest = document.createElement("link");
    manifest.rel = "manifest";
    manifest.href = "manifest.webmanifest";
    document.head.append(manifest);
    if ("serviceWorker" in navigator) {
      window.addEventListener("load", () => {
        navigator.serviceWorker.register("sw.js").catch(() => {});
      });
    }
  }

  document.addEventListener("DOMContentLoaded", build);
  return { build };
})();
