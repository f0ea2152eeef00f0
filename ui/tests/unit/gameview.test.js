import { test } from "node:test";
import assert from "node:assert/strict";
import { allowedChannels, blockReason, leaderboardFresh, playRow } from "../../src/gameview.js";
import { gameOf, updateCheck, view } from "../fixtures.js";

const check = updateCheck();
const upToDate = { ...check, needed: false };

// One game entry of the fixture view, changed for one case.
function caseOf(id, change = () => {}, viewChanges = {}) {
  const launcherView = view(viewChanges);
  const entry = gameOf(launcherView, id);
  change(entry, launcherView);
  return { entry, launcherView };
}

const context = (launcherView, extra = {}) => ({
  view: launcherView,
  check: null,
  activeInstall: null,
  paused: false,
  queue: [],
  launcherName: "Mirelo Launcher",
  ...extra,
});

const labels = (buttons) => buttons.map((button) => `${button.id || "-"}:${button.label}${button.disabled ? " (off)" : ""}`);

test("playRow offers what the game allows right now", () => {
  const installing = { game: "fellmarrow", progress: {} };
  const cases = [
    ["installing this game", "fellmarrow", {}, { activeInstall: installing }, ["pause:Pause", "cancel:Stop"]],
    ["paused", "fellmarrow", {}, { activeInstall: installing, paused: true }, ["pause:Resume", "cancel:Stop"]],
    ["the program installs it", "fellmarrow", { busy: "fellmarrow" }, {}, ["pause:Pause", "cancel:Stop"]],
    ["running", "fellmarrow", { running: "fellmarrow" }, { check }, ["play:Playing… (off)"]],
    ["queued and installed", "fellmarrow", {}, { queue: ["ember-tide", "fellmarrow"], check }, ["play:Play", "unqueue:Queued (#2) · Remove"]],
    ["queued while a game runs", "fellmarrow", { running: "ember-tide" }, { queue: ["fellmarrow"] }, ["unqueue:Queued (#1) · Remove"]],
    ["queued, not installed", "ember-tide", {}, { queue: ["ember-tide"] }, ["unqueue:Queued (#1) · Remove"]],
    ["launcher too old", "fellmarrow", {}, { check: { ...check, launcher_too_old: true } }, ["selfupdate:Update the launcher"]],
    ["coming soon", "quarry", {}, {}, ["-:Coming soon (off)"]],
    ["not installed, size of the download", "ember-tide", {}, { check }, ["install:Install · 120 MB"]],
    ["not installed, nothing to reuse", "ember-tide", {}, { check: { ...check, download_bytes: 0 } }, ["install:Install · 5.40 GB"]],
    ["not installed, no check yet", "ember-tide", {}, {}, ["install:Install"]],
    ["not installed, offline", "ember-tide", { offline: true }, {}, ["install:Install (off)"]],
    ["update on offer", "fellmarrow", {}, { check }, ["install:Update · 120 MB", "play-anyway:Play this build"]],
    ["update, offline", "fellmarrow", { offline: true }, { check }, ["play:Play"]],
    ["up to date", "fellmarrow", {}, { check: upToDate }, ["play:Play"]],
    ["another game runs", "fellmarrow", { running: "ember-tide" }, { check: upToDate }, ["play:Play (off)"]],
  ];
  for (const [name, id, viewChanges, extra, expected] of cases) {
    const { entry, launcherView } = caseOf(id, () => {}, viewChanges);
    assert.deepEqual(labels(playRow(entry, context(launcherView, extra))), expected, name);
  }
});

test("playRow for games the account or the system cannot install", () => {
  const cases = [
    ["not for this system", (e) => (e.onThisOs = false), ["-:Not on this computer yet (off)"]],
    ["no longer offered", (e) => Object.assign(e.game, { state: "disabled", you: { install: false } }), ["-:No longer offered (off)"]],
    ["not available", (e) => (e.game.you = { install: false }), ["-:Not available (off)"]],
    ["not owned, with a store", (e) => (e.game.you = { install: true, grade: "none" }), ["store:Get Fellmarrow"]],
    [
      "not owned, no store, supporter link",
      (e) => Object.assign(e.game, { you: { install: true, grade: "none" }, links: { supporter: "/s" } }),
      ["-:Not on this account (off)", "supporter:Every game: Mirelo Supporter"],
    ],
    ["coming soon with a store", (e) => Object.assign(e.game, { state: "coming_soon", you: { install: false } }), ["-:Coming soon (off)", "store:Find out more"]],
  ];
  for (const [name, change, expected] of cases) {
    const { entry, launcherView } = caseOf("fellmarrow", (e) => {
      e.installed = false;
      change(e);
    });
    assert.deepEqual(labels(playRow(entry, context(launcherView))), expected, name);
  }
});

test("blockReason gives the first reason that holds", () => {
  const other = { game: "ember-tide", progress: {} };
  const cases = [
    ["nothing in the way", "fellmarrow", {}, {}, undefined],
    ["not for this system", "ember-tide", {}, {}, "Not on this computer yet.", (e) => (e.onThisOs = false)],
    ["launcher too old", "fellmarrow", {}, { check: { ...check, launcher_too_old: true, min_launcher: "1.4.0" } }, "This build needs Mirelo Launcher 1.4.0 or newer."],
    ["launcher too old, no version", "fellmarrow", {}, { check: { ...check, launcher_too_old: true } }, "This build needs Mirelo Launcher a newer version or newer."],
    ["offline, not installed", "ember-tide", { offline: true }, {}, "You're offline. Connect to install or update."],
    ["another install", "fellmarrow", {}, { activeInstall: other }, "Another download is running. This one will wait its turn."],
    ["another install, queued", "fellmarrow", {}, { activeInstall: other, queue: ["fellmarrow"] }, "Waiting for the download ahead of it."],
    ["the program installs another", "fellmarrow", { busy: "ember-tide" }, {}, "Another download is running. This one will wait its turn."],
    ["this game installs", "fellmarrow", {}, { activeInstall: { game: "fellmarrow" } }, undefined],
    ["another game runs", "fellmarrow", { running: "ember-tide" }, {}, "Another game is running. Close it first."],
    ["too little space", "fellmarrow", {}, { check }, "This needs about 700 MB free. This disk has 500 MB.", (e) => (e.freeBytes = 500000000)],
    ["space not known", "fellmarrow", {}, { check }, undefined, (e) => (e.freeBytes = null)],
    ["space only matters for an update", "fellmarrow", {}, { check: upToDate }, undefined, (e) => (e.freeBytes = 1)],
    ["no longer offered", "quarry", {}, {}, "This game is no longer offered.", (e) => (e.game.state = "disabled")],
    ["not on this account", "quarry", {}, {}, "Not on this account."],
  ];
  for (const [name, id, viewChanges, extra, expected, change] of cases) {
    const { entry, launcherView } = caseOf(id, change, viewChanges);
    assert.equal(blockReason(entry, context(launcherView, extra)), expected, name);
  }
});

test("allowedChannels keeps catalogue order, the account's channels and the current one", () => {
  const channels = [{ id: "live" }, { id: "beta" }, { id: "studio" }];
  const cases = [
    ["account's list", ["studio", "live"], "live", ["live", "studio"]],
    ["current channel no longer allowed", ["live"], "beta", ["live", "beta"]],
    ["empty list gives the first channel", [], "live", ["live"]],
    ["empty list, on another", [], "studio", ["live", "studio"]],
    ["ids the game does not have", ["nightly"], "live", ["live"]],
  ];
  for (const [name, own, current, expected] of cases) {
    const { entry } = caseOf("fellmarrow", (e) => {
      e.game.channels = channels;
      e.game.you.channels = own;
      e.channel = current;
    });
    assert.deepEqual(allowedChannels(entry), expected, name);
  }
  const { entry } = caseOf("fellmarrow", (e) => {
    e.game.channels = [];
    e.game.you.channels = [];
    e.channel = "release";
  });
  assert.deepEqual(allowedChannels(entry), [], "a game without channels offers none");
});

test("leaderboardFresh serves the same mode for under five minutes", () => {
  const cached = { mode: "ranked", at: 1000000, board: {} };
  const cases = [
    ["299 s later", cached, "ranked", 1000000 + 299000, true],
    ["300 s later", cached, "ranked", 1000000 + 300000, false],
    ["other mode", cached, "open", 1000001, false],
    ["nothing cached", undefined, "ranked", 1000001, false],
    ["a failed request is asked again", { ...cached, failed: true }, "ranked", 1000001, false],
  ];
  for (const [name, entry, mode, now, expected] of cases) assert.equal(leaderboardFresh(entry, mode, now, 300000), expected, name);
});
