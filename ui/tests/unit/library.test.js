import { test } from "node:test";
import assert from "node:assert/strict";
import { filterAndSort, gameStateText, gameTile, shelfEntries } from "../../src/library.js";
import { gameOf, view } from "../fixtures.js";

const entry = (id, name, changes = {}) => ({ id, name, installed: false, pinned: false, lastPlayedAt: null, updateNeeded: false, ...changes });

const shelf = [
  entry("fellmarrow", "Fellmarrow", { installed: true, lastPlayedAt: 100 }),
  entry("ember-tide", "Ember Tide", { updateNeeded: false }),
  entry("quarry", "Quarry of Lanterns", { installed: true, updateNeeded: true, lastPlayedAt: 300 }),
  entry("abbey", "Zephyr Abbey", { pinned: true }),
  entry("bellows", "bellows", { lastPlayedAt: 200 }),
];

test("filterAndSort searches, filters and orders with pinned first", () => {
  const ids = (...args) => filterAndSort(shelf, ...args).map((e) => e.id);
  const cases = [
    ["catalogue order, pinned first", ["", "all", "catalogue"], ["abbey", "fellmarrow", "ember-tide", "quarry", "bellows"]],
    ["search by name, any case, trimmed", ["  LANTERN ", "all", "catalogue"], ["quarry"]],
    ["search by id only", ["tide", "all", "catalogue"], ["ember-tide"]],
    ["search by id that is not in the name", ["abbey", "all", "catalogue"], ["abbey"]],
    ["installed", ["", "installed", "catalogue"], ["fellmarrow", "quarry"]],
    ["updates", ["", "updates", "catalogue"], ["quarry"]],
    ["missing", ["", "missing", "catalogue"], ["abbey", "ember-tide", "bellows"]],
    ["name sort keeps a pinned last name first", ["", "all", "name"], ["abbey", "bellows", "ember-tide", "fellmarrow", "quarry"]],
    ["played sort, most recent first, missing counts 0", ["", "all", "played"], ["abbey", "quarry", "bellows", "fellmarrow", "ember-tide"]],
    ["search and filter together", ["e", "missing", "name"], ["abbey", "bellows", "ember-tide"]],
    ["nothing matches", ["zzz", "all", "catalogue"], []],
  ];
  for (const [name, args, expected] of cases) assert.deepEqual(ids(...args), expected, name);
});

test("filterAndSort keeps the input order among equals", () => {
  const same = [entry("b", "Same", { lastPlayedAt: 5 }), entry("a", "Same", { lastPlayedAt: 5 })];
  assert.deepEqual(filterAndSort(same, "", "all", "name").map((e) => e.id), ["b", "a"]);
  assert.deepEqual(filterAndSort(same, "", "all", "played").map((e) => e.id), ["b", "a"]);
});

test("the updates filter leaves out a game whose check has not come back", () => {
  const launcherView = view();
  const entries = shelfEntries(launcherView, {});
  assert.deepEqual(filterAndSort(entries, "", "updates", "catalogue"), []);
  const withCheck = shelfEntries(launcherView, { fellmarrow: { needed: true } });
  assert.deepEqual(filterAndSort(withCheck, "", "updates", "catalogue").map((e) => e.id), ["fellmarrow"]);
});

test("gameStateText takes the first rule that holds", () => {
  const you = (changes) => ({ visible: true, install: true, tester: false, grade: "owner", channels: [], ...changes });
  const make = (game, changes = {}) => ({ game: { id: "g", state: "live", you: you(), ...game }, installed: false, onThisOs: true, ...changes });
  const plain = { running: null };
  const cases = [
    ["installing wins over everything", make({}, { installed: true }), { running: "g" }, { game: "g" }, {}, "Installing…"],
    ["another game installing", make({}), plain, { game: "other" }, {}, "Ready to install"],
    ["playing", make({ state: "disabled" }), { running: "g" }, null, {}, "Playing"],
    ["coming soon without install right", make({ state: "coming_soon", you: you({ install: false }) }), plain, null, {}, "Coming soon"],
    ["coming soon for a tester who may install", make({ state: "coming_soon", you: you({ install: true }) }), plain, null, {}, "Ready to install"],
    ["disabled and installed", make({ state: "disabled" }, { installed: true }), plain, null, {}, "Installed · no longer offered"],
    ["disabled", make({ state: "disabled" }), plain, null, {}, "No longer offered"],
    ["not for this system", make({}, { onThisOs: false }), plain, null, {}, "Not on this computer yet"],
    ["not for this Mac", make({}, { onThisOs: false }), { mac: true }, null, {}, "Not on Mac yet"],
    ["installed though not for this system", make({}, { onThisOs: false, installed: true }), plain, null, {}, "Installed"],
    ["update ready", make({}, { installed: true }), plain, null, { g: { needed: true } }, "Update ready"],
    ["installed, check not needed", make({}, { installed: true }), plain, null, { g: { needed: false } }, "Installed"],
    ["testers, tester", make({ state: "testers", you: you({ tester: true }) }), plain, null, {}, "Testers only"],
    ["hidden, not a tester", make({ state: "hidden" }), plain, null, {}, "Studio only"],
    ["not owned", make({ you: you({ grade: "none" }) }), plain, null, {}, "Not owned"],
    ["ready to install", make({}), plain, null, {}, "Ready to install"],
  ];
  for (const [name, gameView, launcherView, activeInstall, checks, expected] of cases) {
    assert.equal(gameStateText(gameView, launcherView, activeInstall, checks), expected, name);
  }
});

test("gameTile uses an https picture or the letter on the theme's colours", () => {
  const launcherView = view();
  const fell = gameOf(launcherView, "fellmarrow").game;
  const ember = gameOf(launcherView, "ember-tide").game;
  const cases = [
    ["logo first", fell, 'background-image: url(&quot;https://media.mirelo.example/fellmarrow/logo.png&quot;)', null],
    ["http logo gives the letter", ember, "background: #222; color: #d0703c", ">E<"],
    ["bad colours give the defaults", { name: "Ørn", theme: { colors: { panel: "red", accent: "#abc" } }, art: {} }, "background: #222; color: #ccc", ">Ø<"],
    ["cover when there is no logo", { name: "X", art: { cover: "https://m.example/c.jpg" } }, "https://m.example/c.jpg", null],
    ["a colour cannot add declarations", { name: "X", theme: { colors: { panel: "#000000; background: url(https://evil)" } } }, "background: #222;", null],
  ];
  for (const [name, record, part, letter] of cases) {
    const html = gameTile(record);
    assert.ok(html.includes(part), `${name}: ${html}`);
    if (letter) assert.ok(html.includes(letter), `${name}: ${html}`);
    assert.ok(!html.includes("evil"), `${name}: ${html}`);
  }
});
