import { test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";

const folder = new URL("../../src/", import.meta.url);

function importsOf(name) {
  const text = readFileSync(new URL(name, folder), "utf8");
  return [...text.matchAll(/from "\.\/([\w.-]+\.js)"/g)].map((match) => match[1]);
}

test("the page's modules import one way, without a circle", () => {
  const modules = readdirSync(folder).filter((name) => name.endsWith(".js"));
  const graph = new Map(modules.map((name) => [name, importsOf(name)]));
  const done = new Set();
  const visit = (name, path) => {
    assert.ok(!path.includes(name), `circle: ${[...path, name].join(" -> ")}`);
    if (done.has(name)) return;
    for (const next of graph.get(name) || []) visit(next, [...path, name]);
    done.add(name);
  };
  for (const name of modules) visit(name, []);
});

test("the pure modules import nothing that touches the page or the program", () => {
  for (const name of ["state.js", "format.js", "markdown.js", "theme.js", "dispatch.js"]) {
    for (const imported of importsOf(name)) {
      assert.ok(["format.js", "state.js"].includes(imported), `${name} imports ${imported}`);
    }
  }
});
