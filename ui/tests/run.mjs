// Runs node:test over the *.test.js files of one folder, named one by one:
// Node 18 takes no glob pattern, and from Node 21 on a folder argument is
// read as a file.
import { spawnSync } from "node:child_process";
import { readdirSync } from "node:fs";
import { join } from "node:path";

const [folder, ...options] = process.argv.slice(2);
const files = readdirSync(folder)
  .filter((name) => name.endsWith(".test.js"))
  .sort()
  .map((name) => join(folder, name));
if (files.length === 0) throw new Error(`no test files in ${folder}`);
const run = spawnSync(process.execPath, ["--test", ...options, ...files], { stdio: "inherit" });
process.exit(run.status === null ? 1 : run.status);
