// Mutation testing of the page's script: Stryker changes the modules of web/page/ one
// mutant at a time and runs mutation-run.mjs, which joins them into a copy of the built page
// and runs the page's checks on it. From the project's root, with build-web/ built:
//
//   tests/web/node_modules/.bin/stryker run tests/web/stryker.config.mjs [--mutate web/page/pad.js]
//
// The report is written to build-stryker/.
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));

export default {
  testRunner: "command",
  commandRunner: { command: `node ${JSON.stringify(path.join(here, "mutation-run.mjs"))}` },
  mutate: ["web/page/*.js"],
  // Only the page's sources go into Stryker's copy of the project.
  ignorePatterns: ["/*", "!/web/"],
  // The texts are the page's words (said, shown, or a DOM id): a change of one is a change of
  // wording, which the checks read only where it matters.
  mutator: { excludedMutations: ["StringLiteral"] },
  concurrency: Number(process.env.JOBS || 4),
  timeoutMS: 30000,
  tempDirName: "build-stryker/tmp",
  cleanTempDir: "always",
  reporters: ["clear-text", "progress", "json"],
  jsonReporter: { fileName: "build-stryker/mutation.json" },
  incremental: false,
};
