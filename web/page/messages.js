// The page's own lines around the screen: a problem (the program cannot start, the storage
// refused the tape) and the end of the program.
const messages = (() => {
  return {
    problem(message) {
      const problem = document.getElementById("problem");
      problem.textContent = message;
      problem.hidden = false;
      document.getElementById("notice").hidden = true;
      view.fit();
    },
    // The problem put away, if its text matches `pattern`.
    clearProblem(pattern) {
      const problem = document.getElementById("problem");
      if (pattern.test(problem.textContent)) problem.hidden = true;
    },
    end(message) {
      document.getElementById("end-text").textContent = message;
      document.getElementById("end").hidden = false;  // a status: said once, by itself
      screen.stop();
      view.fit();
    },
  };
})();
