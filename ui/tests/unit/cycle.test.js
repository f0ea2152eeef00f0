import { test } from "node:test";
import assert from "node:assert/strict";
import { autoUpdateCandidates, deepLinkTarget, withTimeout } from "../../src/cycle.js";
import { gameOf, view } from "../fixtures.js";

// A view with three installed games that all could update by themselves.
function threeInstalled(changes = {}) {
  const launcherView = view(changes);
  for (const entry of launcherView.games) {
    entry.installed = true;
    entry.game.you.install = true;
  }
  return launcherView;
}
const needed = { needed: true, launcher_too_old: false };
const allNeeded = { fellmarrow: needed, "ember-tide": needed, quarry: needed };

test("autoUpdateCandidates applies every condition", () => {
  const cases = [
    ["all three, in view order", threeInstalled(), allNeeded, ["fellmarrow", "ember-tide", "quarry"]],
    ["launcher setting off", threeInstalled({ autoUpdate: false }), allNeeded, []],
    ["offline", threeInstalled({ offline: true }), allNeeded, []],
    ["a game runs", threeInstalled({ running: "quarry" }), allNeeded, []],
    ["no checks back yet", threeInstalled(), {}, []],
    ["launcher too old", threeInstalled(), { ...allNeeded, fellmarrow: { needed: true, launcher_too_old: true } }, ["ember-tide", "quarry"]],
    ["check not needed", threeInstalled(), { ...allNeeded, quarry: { needed: false, launcher_too_old: false } }, ["fellmarrow", "ember-tide"]],
  ];
  for (const [name, launcherView, checks, expected] of cases) {
    assert.deepEqual(autoUpdateCandidates(launcherView, checks), expected, name);
  }
});

test("autoUpdateCandidates honours each game's own settings", () => {
  const cases = [
    ["own choice off", (v) => (gameOf(v, "fellmarrow").autoUpdate = false), ["ember-tide", "quarry"]],
    ["own choice on", (v) => (gameOf(v, "fellmarrow").autoUpdate = true), ["fellmarrow", "ember-tide", "quarry"]],
    ["update held", (v) => (gameOf(v, "ember-tide").updateHeld = true), ["fellmarrow", "quarry"]],
    ["not installed", (v) => (gameOf(v, "quarry").installed = false), ["fellmarrow", "ember-tide"]],
    ["may not install", (v) => (gameOf(v, "quarry").game.you.install = false), ["fellmarrow", "ember-tide"]],
  ];
  for (const [name, change, expected] of cases) {
    const launcherView = threeInstalled();
    change(launcherView);
    assert.deepEqual(autoUpdateCandidates(launcherView, allNeeded), expected, name);
  }
});

test("deepLinkTarget takes the library and games of the view only", () => {
  const launcherView = view();
  const cases = [
    ["library", "library", { page: "home", game: null }],
    ["known game", "game:ember-tide", { page: "game", game: "ember-tide" }],
    ["unknown game", "game:nope", null],
    ["empty id", "game:", null],
    ["null", null, null],
    ["empty", "", null],
    ["other text", "settings", null],
    ["case matters", "Library", null],
  ];
  for (const [name, link, expected] of cases) assert.deepEqual(deepLinkTarget(link, launcherView), expected, name);
});

test("withTimeout passes the answer on or fails with timeout", async () => {
  assert.equal(await withTimeout(Promise.resolve(7), 50), 7);
  await assert.rejects(withTimeout(new Promise(() => {}), 10), { message: "timeout" });
  await assert.rejects(withTimeout(Promise.reject(new Error("no")), 50), { message: "no" });
});
