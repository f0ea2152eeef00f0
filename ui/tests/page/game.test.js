// The game page's own actions: playing, channels and the install card.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { defaultAnswers, notNeeded, settleTurns, startBrowser, toasts } from "./harness.js";
import { gameOf, updateCheck, view } from "../fixtures.js";

let browser;
before(async () => {
  browser = await startBrowser();
});
after(() => browser.close());

const choose = (page, folder) =>
  page.evaluate((path) => {
    window.__gw.pickFolder = () => Promise.resolve(path);
  }, folder);

async function openFellmarrow(answers) {
  const opened = await browser.open({ answers });
  await opened.page.waitForSelector(".shelf-grid");
  await opened.page.click('.side [data-game="fellmarrow"]');
  await opened.page.waitForSelector("#hero-title");
  await settleTurns(opened.page);
  return opened;
}

test("Play launches, re-reads the view and shows the game as playing", async () => {
  const base = view({ lastGame: null });
  const answers = { ...defaultAnswers(base), check_update: notNeeded, launch: { value: null } };
  const { page, stub, context } = await openFellmarrow(answers);
  await stub.setAnswer("get_view", { value: view({ lastGame: null, running: "fellmarrow" }) });
  await page.click("#play");
  await page.waitForSelector("#play:text('Playing…')");
  assert.ok(await page.$("#play[disabled]"));
  assert.deepEqual((await stub.calls("launch")).map((call) => call.args), [{ game: "fellmarrow" }]);
  await context.close();
});

test("moving a game says whether the old folder stayed; a cancelled picker does nothing", async () => {
  const cases = [
    [{ leftover: true }, "Fellmarrow is in the new folder. The old folder is still there; you can delete it."],
    [{ leftover: false }, "Fellmarrow moved."],
  ];
  for (const [answer, expected] of cases) {
    const answers = { ...defaultAnswers(view({ lastGame: null })), check_update: notNeeded, move_game: { value: answer } };
    const { page, stub, context } = await openFellmarrow(answers);
    await page.click("#folder");
    await settleTurns(page);
    assert.equal((await stub.calls("move_game")).length, 0, "cancelled: nothing moves");
    assert.deepEqual(await toasts(page), []);
    await choose(page, "/mnt/games");
    await page.click("#folder");
    await page.waitForFunction((text) => [...document.querySelectorAll(".toast")].some((t) => t.textContent === text), expected);
    assert.deepEqual(await toasts(page), ["Moving Fellmarrow…", expected]);
    assert.deepEqual((await stub.calls("move_game")).map((call) => call.args), [{ game: "fellmarrow", parent: "/mnt/games" }]);
    await context.close();
  }
});

test("a channel change saves, checks again and tells of the new build", async () => {
  const launcherView = view({ lastGame: null });
  const fell = gameOf(launcherView, "fellmarrow");
  fell.game.channels = [
    { id: "live", label: "Live", about: "The released game." },
    { id: "beta", label: "Beta", about: "Next month's game." },
  ];
  fell.game.you.channels = ["live", "beta"];
  const onBeta = JSON.parse(JSON.stringify(launcherView));
  gameOf(onBeta, "fellmarrow").channel = "beta";
  const answers = { ...defaultAnswers(launcherView), check_update: notNeeded, save_game_settings: { value: onBeta } };
  const { page, stub, context } = await openFellmarrow(answers);
  await stub.setAnswer("check_update", { value: { ...updateCheck(), channel: "beta", build: "fellmarrow-20260301" } });
  await page.selectOption("#channel", "beta");
  await page.waitForFunction(() => [...document.querySelectorAll(".toast")].length > 0);
  assert.deepEqual(await toasts(page), ["Beta has the build of Mar 1, 2026. Press Update to switch."]);
  const saved = (await stub.calls("save_game_settings")).map((call) => call.args).filter((args) => !args.last);
  assert.deepEqual(saved, [{ game: "fellmarrow", channel: "beta" }]);
  assert.equal(await page.textContent("#channel-about"), "Next month's game.");
  assert.equal(await page.evaluate(() => document.activeElement.id), "channel");
  assert.match(await page.textContent("#install"), /^Update/);
  await context.close();
});

test("while a long action runs, the guarded buttons of the page wait", async () => {
  const launcherView = view({ lastGame: null });
  gameOf(launcherView, "fellmarrow").chunkCacheBytes = 5000000;
  gameOf(launcherView, "fellmarrow").canRollBack = true;
  const answers = { ...defaultAnswers(launcherView), check_update: notNeeded, clear_chunks: { defer: true } };
  const { page, stub, context } = await openFellmarrow(answers);
  await page.click("#clear-chunks");
  await settleTurns(page);
  for (const id of ["folder", "clear-chunks", "rollback", "uninstall"]) {
    assert.ok(await page.$(`#${id}[disabled]`), `${id} waits`);
  }
  await stub.settle("clear_chunks", { value: 5000000 });
  await page.waitForSelector(".toast");
  assert.deepEqual(await toasts(page), ["Cleared 5 MB of leftover download pieces."]);
  assert.ok(await page.$("#rollback:not([disabled])"));
  await context.close();
});

test("an uninstalled game loses its build notes at once", async () => {
  const uninstalled = view({ lastGame: null });
  Object.assign(gameOf(uninstalled, "fellmarrow"), { installed: false, installedBuild: null, installedNotes: null });
  const check = { value: { ...notNeeded.value, notes: null, installed_notes: "- Bells ring on time" } };
  const answers = { ...defaultAnswers(view({ lastGame: null })), check_update: check, uninstall: { value: uninstalled } };
  const { page, context } = await openFellmarrow(answers);
  assert.equal(await page.textContent(".card.notes h2"), "Notes for this build");
  await page.click("#uninstall");
  await page.click("dialog [data-yes]");
  await page.waitForSelector("#install");
  await settleTurns(page);
  assert.equal(await page.$(".card.notes"), null);
  await context.close();
});
