// The settings page and the questions the refresh cycle asks.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { defaultAnswers, notNeeded, settleTurns, startBrowser, toasts } from "./harness.js";
import { gameOf, status, view } from "../fixtures.js";

let browser;
before(async () => {
  browser = await startBrowser();
});
after(() => browser.close());

function threeCaches() {
  const launcherView = view({ lastGame: null });
  for (const [id, bytes] of [["fellmarrow", 100000000], ["ember-tide", 0], ["quarry", 25000000]]) gameOf(launcherView, id).chunkCacheBytes = bytes;
  return launcherView;
}

test("clearing every chunk store runs one game at a time and shows one toast", async () => {
  const answers = { ...defaultAnswers(threeCaches()), check_update: notNeeded, clear_chunks: { defer: true } };
  const { page, stub, context } = await browser.open({ answers });
  await page.waitForSelector(".shelf-grid");
  await page.click('.side [data-page="settings"]');
  await page.click("#clear-all-chunks");
  await settleTurns(page);
  assert.equal(await stub.waiting("clear_chunks"), 1, "one at a time");
  assert.ok(await page.$("#clear-all-chunks[disabled]"), "disabled while it runs");
  await stub.settle("clear_chunks", { value: 100000000 });
  await settleTurns(page);
  assert.equal(await stub.waiting("clear_chunks"), 1);
  await stub.setAnswer("get_view", { value: view({ lastGame: null }) });
  await stub.settle("clear_chunks", { value: 25000000 });
  await page.waitForSelector(".toast");
  await settleTurns(page);
  assert.deepEqual((await stub.calls("clear_chunks")).map((call) => call.args.game), ["fellmarrow", "quarry"]);
  assert.deepEqual(await toasts(page), ["Cleared 125 MB of leftover download pieces."]);
  assert.ok(await page.$("#clear-all-chunks[disabled]"), "nothing left to clear");
  await context.close();
});

test("the cache button waits while any install runs", async () => {
  const answers = { ...defaultAnswers(threeCaches()), check_update: notNeeded };
  const { page, stub, context } = await browser.open({ answers });
  await page.waitForSelector(".shelf-grid");
  await page.click('.side [data-page="settings"]');
  assert.ok(await page.$("#clear-all-chunks:not([disabled])"));
  await stub.fire("install-progress", { game: "ember-tide", progress: { phase: "downloading" } });
  await page.waitForSelector("#clear-all-chunks[disabled]");
  await context.close();
});

test("the speed limit saves whole megabytes per second", async () => {
  const cases = [
    ["2.5", 2000000, "Downloads limited to 2 MB/s."],
    ["", 0, "No download speed limit."],
    ["-3", 0, "No download speed limit."],
  ];
  const answers = { ...defaultAnswers(view({ lastGame: null })), check_update: notNeeded, save_settings: { value: view({ lastGame: null }) } };
  const { page, stub, context } = await browser.open({ answers });
  await page.waitForSelector(".shelf-grid");
  await page.click('.side [data-page="settings"]');
  for (const [typed, bytes, toast] of cases) {
    await page.fill("#limit", typed);
    await page.dispatchEvent("#limit", "change");
    await page.waitForFunction((text) => [...document.querySelectorAll(".toast")].some((t) => t.textContent === text), toast);
    const saved = await stub.calls("save_settings");
    assert.deepEqual(saved[saved.length - 1].args, { bandwidthLimit: bytes }, typed);
    assert.equal(await page.inputValue("#limit"), String(bytes / 1000000), "the field shows what was saved");
    await page.clock.runFor(4100);
  }
  await context.close();
});

test("the first-run questions: folders and the old launcher", async () => {
  const askingView = view({ lastGame: null, needsFolders: true, legacyLauncher: true, linux: true });
  const settledView = view({ lastGame: null });
  const answers = {
    ...defaultAnswers(askingView),
    check_update: notNeeded,
    choose_folders: { value: view({ lastGame: null, legacyLauncher: true }) },
    answer_legacy: { value: settledView },
  };
  const { page, stub, context } = await browser.open({ answers });
  await page.waitForSelector("dialog");
  assert.equal(await page.textContent("dialog h2"), "Where should games go?");
  // Choose folders, with both pickers cancelled: defaults, and a toast.
  await page.click("dialog [data-no]");
  await page.waitForSelector("dialog h2:text('Remove the Ormsveld Launcher?')");
  assert.deepEqual((await stub.calls("choose_folders")).map((call) => call.args), [{ keep: false, library: null, data: null }]);
  assert.equal((await stub.calls("pickFolder")).length, 2);
  assert.ok((await toasts(page)).includes("Using the default folders. You can change them anytime in Settings."));
  assert.match(await page.textContent("dialog p"), /now runs your game, with the same game files/);
  // Escape answers no, which is still an answer for the program.
  await page.keyboard.press("Escape");
  await settleTurns(page);
  assert.equal(await page.$("dialog"), null);
  assert.deepEqual((await stub.calls("answer_legacy")).map((call) => call.args), [{ remove: false }]);
  assert.ok(!(await toasts(page)).some((text) => text.startsWith("The old launcher was removed")));
  await context.close();
});

test("removing the launcher asks about games, then saves", async () => {
  const cases = [
    ["keep games", ["yes", "yes"], { keepGames: true, deleteSaves: false }],
    ["remove games, keep saves", ["yes", "no", "no"], { keepGames: false, deleteSaves: false }],
    ["remove everything", ["yes", "no", "yes"], { keepGames: false, deleteSaves: true }],
    ["changed their mind", ["no"], null],
  ];
  for (const [name, clicks, expected] of cases) {
    const answers = { ...defaultAnswers(view({ lastGame: null, linux: true })), check_update: notNeeded, remove_launcher: { value: null } };
    const { page, stub, context } = await browser.open({ answers });
    await page.waitForSelector(".shelf-grid");
    await page.click('.side [data-page="settings"]');
    await page.click("#remove-launcher");
    for (const click of clicks) {
      await page.waitForSelector("dialog");
      await page.click(`dialog [data-${click}]`);
      await settleTurns(page);
    }
    const calls = (await stub.calls("remove_launcher")).map((call) => call.args);
    assert.deepEqual(calls, expected ? [expected] : [], name);
    await context.close();
  }
});

test("the account line leaves out an empty grade", async () => {
  const cases = [
    ["owner", "Email confirmed · owner"],
    ["", "Email confirmed"],
  ];
  for (const [grade, line] of cases) {
    const answers = { ...defaultAnswers(view({ lastGame: null })), check_update: notNeeded, server_status: { value: { ...status(), grade } } };
    const { page, context } = await browser.open({ answers });
    await page.waitForSelector(".shelf-grid");
    await page.click('.side [data-page="settings"]');
    await page.waitForSelector(".acct + .note");
    assert.equal(await page.textContent(".acct + .note"), line, grade);
    await context.close();
  }
});

test("the folders card: Linux changes its folders and can remove the launcher, Windows leaves both to setup", async () => {
  const cases = [
    ["linux", { linux: true }, true],
    ["windows", { linux: false, mac: false }, false],
  ];
  for (const [name, flags, ownsFolders] of cases) {
    const answers = { ...defaultAnswers(view({ lastGame: null, ...flags })), check_update: notNeeded };
    const { page, context } = await browser.open({ answers });
    await page.waitForSelector(".shelf-grid");
    await page.click('.side [data-page="settings"]');
    await page.waitForSelector(".settings");
    const text = await page.textContent(".settings");
    assert.equal(Boolean(await page.$("#pick-library")), ownsFolders, name);
    assert.equal(Boolean(await page.$("#pick-data")), ownsFolders, name);
    assert.equal(Boolean(await page.$("#remove-launcher")), ownsFolders, name);
    assert.equal(text.includes("Move these later"), ownsFolders, name);
    assert.equal(text.includes("Windows chooses these in setup. Run setup again to move them."), !ownsFolders, name);
    assert.equal(text.includes("Deletes this app. You choose whether games and saves stay."), ownsFolders, name);
    await context.close();
  }
});

test("Change library and Change data folder send the chosen folder", async () => {
  const cases = [
    ["#pick-library", { keep: false, library: "/srv/games" }, "New games install in that folder."],
    ["#pick-data", { keep: false, data: "/srv/games" }, "Launcher data now lives in that folder."],
  ];
  for (const [button, args, toast] of cases) {
    const linuxView = view({ lastGame: null, linux: true });
    const answers = { ...defaultAnswers(linuxView), check_update: notNeeded, choose_folders: { value: linuxView } };
    const { page, stub, context } = await browser.open({ answers, folder: "/srv/games" });
    await page.waitForSelector(".shelf-grid");
    await page.click('.side [data-page="settings"]');
    await page.click(button);
    await page.waitForSelector(".toast");
    assert.deepEqual((await stub.calls("choose_folders")).map((call) => call.args), [args], button);
    assert.deepEqual(await toasts(page), [toast], button);
    assert.ok(await page.$("#pick-library"), "the settings page is drawn again");
    await context.close();
  }
});

test("the first-run folders question: keep them, or choose both", async () => {
  const cases = [
    ["keep these", "yes", null, [{ keep: true }], 0],
    ["choose both", "no", "/srv/games", [{ keep: false, library: "/srv/games", data: "/srv/games" }], 2],
  ];
  for (const [name, click, folder, sent, pickers] of cases) {
    const askingView = view({ lastGame: null, linux: true, needsFolders: true });
    const answers = { ...defaultAnswers(askingView), check_update: notNeeded, choose_folders: { value: view({ lastGame: null, linux: true }) } };
    const { page, stub, context } = await browser.open({ answers, folder });
    await page.waitForSelector("dialog");
    assert.equal(await page.textContent("dialog h2"), "Where should games go?", name);
    assert.equal(
      await page.textContent("dialog p"),
      `Games install in ${askingView.libraryDir}. Launcher data stays in ${askingView.dataDir}.`,
      name,
    );
    await page.click(`dialog [data-${click}]`);
    await settleTurns(page);
    assert.deepEqual((await stub.calls("choose_folders")).map((call) => call.args), sent, name);
    assert.equal((await stub.calls("pickFolder")).length, pickers, name);
    assert.equal(await page.$("dialog"), null, "asked once");
    assert.ok(!(await toasts(page)).some((text) => text.startsWith("Using the default folders")), name);
    await context.close();
  }
});

test("removing a launcher that isn't an AppImage shows the program's sentence", async () => {
  const sentence = "This copy of Mirelo Launcher was installed as a package or built here, so remove it with your package manager or delete its folder.";
  const answers = { ...defaultAnswers(view({ lastGame: null, linux: true })), check_update: notNeeded, remove_launcher: { error: sentence } };
  const { page, context } = await browser.open({ answers });
  await page.waitForSelector(".shelf-grid");
  await page.click('.side [data-page="settings"]');
  await page.click("#remove-launcher");
  for (const click of ["yes", "yes"]) {
    await page.waitForSelector("dialog");
    await page.click(`dialog [data-${click}]`);
    await settleTurns(page);
  }
  await page.waitForSelector(".toast");
  assert.deepEqual(await toasts(page), [sentence]);
  await context.close();
});

test("while the first-run folders question waits, links and the tray still reach the page", async () => {
  const askingView = view({ lastGame: null, linux: true, needsFolders: true });
  const answers = { ...defaultAnswers(askingView), check_update: notNeeded };
  const { page, stub, context } = await browser.open({ answers });
  await page.waitForSelector("dialog");
  await stub.fire("deep-link", "game:fellmarrow");
  await page.waitForSelector("#hero-title");
  assert.equal(await page.textContent("#hero-title"), "Fellmarrow");
  await stub.fire("tray-pause", null);
  await settleTurns(page);
  assert.deepEqual((await stub.calls("pause_install")).map((call) => call.args), [{ paused: true }]);
  assert.equal(await page.textContent("dialog h2"), "Where should games go?", "the question stays open");
  await context.close();
});
