// One mutant's run for Stryker (stryker.config.mjs): the page's modules, as Stryker left them
// in its copy of the project (the working directory), joined into a copy of the built page
// (build-web/site) with the mutant to switch on, then the page's checks on that copy without
// the acceptance dialogues. It ends at the first failed check (status 1: the mutant is killed).
// The size of the page is not checked: Stryker's switches make the script larger.
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../..");
const built = path.join(root, "build-web/site");
const sources = path.resolve("web");

// The modules in their order, as the build joins them.
const list = /set\(page_modules ([^)]*)\)/.exec(fs.readFileSync(path.join(sources, "CMakeLists.txt"), "utf8"))[1];
const parts = list.trim().split(/\s+/).map((name) => path.join(sources, "page", name + ".js"));

const site = fs.mkdtempSync(path.join(os.tmpdir(), "belvanter-mutant-"));
let status = 1;
try {
  for (const file of fs.readdirSync(built)) {
    if (file !== "page.js" && fs.statSync(path.join(built, file)).isFile()) fs.copyFileSync(path.join(built, file), path.join(site, file));
  }
  const joined = path.join(site, "joined.js");
  execFileSync("cmake", [`-DOUTPUT=${joined}`, `-DPARTS=${parts.join(",")}`, "-P", path.join(sources, "join.cmake")]);
  const mutant = process.env.__STRYKER_ACTIVE_MUTANT__;
  const switchOn = mutant === undefined ? "" : `globalThis.__stryker__ = { activeMutant: ${JSON.stringify(mutant)} };\n`;
  fs.writeFileSync(path.join(site, "page.js"), switchOn + fs.readFileSync(joined, "utf8"));
  fs.rmSync(joined);
  status = await new Promise((resolve) => {
    const run = spawn("node", [path.join(here, "run.mjs"), site], {
      env: { ...process.env, SKIP_SCENARIOS: "1", BELVANTER_NATIVE: process.env.BELVANTER_NATIVE || path.join(root, "build/belvanter") },
      stdio: ["ignore", "pipe", "inherit"],
      detached: true,
    });
    let failed = false;
    let finished = false;  // the runner's last line: a run cut short by an error kills the mutant too
    let rest = "";
    run.stdout.on("data", (chunk) => {
      const lines = (rest + chunk).split("\n");
      rest = lines.pop();
      for (const line of lines) {
        if (/^\d+ passed, \d+ failed/.test(line)) finished = true;
        if (!line.startsWith("FAIL ") || line.startsWith("FAIL sizes:") || failed) continue;
        failed = true;
        console.log(line.slice(0, 400));
        process.kill(-run.pid, "SIGTERM");  // the runner and its browser
      }
    });
    run.on("exit", () => resolve(failed || !finished ? 1 : 0));
  });
} finally {
  fs.rmSync(site, { recursive: true, force: true });
}
process.exit(status);
