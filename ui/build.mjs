// Bundles the page into dist/: index.html, one script and one stylesheet
// under assets/, named by their content hashes.
import { build } from "esbuild";
import { mkdir, readFile, rm, writeFile } from "node:fs/promises";
import { basename, dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = dirname(fileURLToPath(import.meta.url));
const dist = join(root, "dist");

await rm(dist, { recursive: true, force: true });
await mkdir(join(dist, "assets"), { recursive: true });

const result = await build({
  entryPoints: [join(root, "src/main.js")],
  bundle: true,
  format: "esm",
  minify: true,
  target: ["chrome110", "safari16"],
  outdir: join(dist, "assets"),
  entryNames: "index-[hash]",
  metafile: true,
  logLevel: "warning",
});

const outputs = Object.keys(result.metafile.outputs).map((path) => basename(path));
const script = outputs.find((name) => name.endsWith(".js"));
const stylesheet = outputs.find((name) => name.endsWith(".css"));
if (!script || !stylesheet || outputs.length !== 2) throw new Error(`unexpected build outputs: ${outputs.join(", ")}`);

const page = (await readFile(join(root, "index.html"), "utf8"))
  .replace('src="/src/main.js"', `src="/assets/${script}"`)
  .replace('href="/src/style.css"', `href="/assets/${stylesheet}"`);
if (page.includes("/src/")) throw new Error("index.html still names a source file");
await writeFile(join(dist, "index.html"), page);
