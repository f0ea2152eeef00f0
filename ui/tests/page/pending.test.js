// Commands that take a while: a second press, an event or a second question
// arriving while the first is still open.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { defaultAnswers, notNeeded, settleTurns, startBrowser } from "./harness.js";
import { confirmQuit, status, view } from "../fixtures.js";

let browser;
before(async () => {
  browser = await startBrowser();
});
after(() => browser.close());

test("a launcher update started from the sidebar keeps its screen and runs once", async () => {
  // Each event redraws the library when nothing holds it back; a deep link
  // can come from any web page the player visits.
  const events = [
    ["deep-link", "library"],
    ["deep-link", "game:fellmarrow"],
    ["tray-pause", null],
    ["install-progress", { game: "ember-tide", progress: { phase: "checking", done_bytes: 0, total_bytes: 0 } }],
  ];
  for (const [event, payload] of events) {
    const name = `${event} ${JSON.stringify(payload)}`;
    const answers = {
      ...defaultAnswers(view({ lastGame: null })),
      check_update: notNeeded,
      install_launcher_update: { defer: true },
    };
    const { page, stub, context } = await browser.open({ answers });
    await page.waitForSelector(".shelf-grid");
    await stub.setAnswer("check_launcher_update", { value: { version: "1.3.0", notes: null } });
    await page.clock.runFor(21600000);
    await page.waitForSelector("#lu-now");
    await page.click("#lu-now");
    await page.waitForSelector("#lu-bar", { state: "attached" });
    await stub.fire(event, payload);
    await settleTurns(page);
    assert.ok(await page.$("#lu-bar"), `${name}: the updating screen stays`);
    assert.equal(await page.$("#lu-now"), null, `${name}: no second update button`);
    assert.equal((await stub.calls("install_launcher_update")).length, 1, name);

    // When the update fails, the page comes back with what happened meanwhile.
    await stub.settle("install_launcher_update", { error: "Couldn't reach the update server. Try again later." });
    await page.waitForSelector(".side .lu");
    assert.equal(await page.$("#lu-bar"), null, name);
    await context.close();
  }
});

test("a second quit question while one is open is not stacked", async () => {
  const answers = { ...defaultAnswers(view({ lastGame: null })), check_update: notNeeded };
  const { page, stub, context } = await browser.open({ answers });
  await page.waitForSelector(".shelf-grid");
  await stub.fire("confirm-quit", confirmQuit());
  await stub.fire("confirm-quit", confirmQuit());
  assert.equal(await page.$$eval("dialog", (found) => found.length), 1);
  await page.click("dialog [data-yes]");
  await settleTurns(page);
  assert.equal((await stub.calls("quit_app")).length, 1);
  // Once answered, the next request asks again.
  await stub.fire("confirm-quit", confirmQuit({ busy: false, running: true }));
  assert.equal(await page.$$eval("dialog", (found) => found.length), 1);
  await page.click("dialog [data-no]");
  await settleTurns(page);
  assert.equal((await stub.calls("quit_app")).length, 1);
  // A dialog that the web view closes by itself counts as No and does not
  // keep the next question away.
  await stub.fire("confirm-quit", confirmQuit({ running: true }));
  await page.evaluate(() => document.querySelector("dialog").close());
  await page.waitForFunction(() => document.querySelectorAll("dialog").length === 0);
  await stub.fire("confirm-quit", confirmQuit({ running: true }));
  assert.equal(await page.$$eval("dialog", (found) => found.length), 1);
  assert.equal((await stub.calls("quit_app")).length, 1);
  await context.close();
});

test("pressing Open the browser again twice starts one new sign-in", async () => {
  const launcherView = view({ signedIn: false, lastGame: null });
  for (const entry of launcherView.games) entry.installed = false;
  const answers = { ...defaultAnswers(launcherView), sign_in: { defer: true } };
  const { page, stub, context } = await browser.open({ answers });
  await page.click("#signin");
  await page.waitForSelector("#signin-again");
  await page.click("#signin-again");
  await page.click("#signin-again");
  await page.clock.runFor(150);
  await settleTurns(page);
  // The first attempt is still waiting in this stand-in; only one attempt
  // may be added to it.
  assert.equal((await stub.calls("sign_in")).length, 2);
  await context.close();
});

test("a second click on a game whose data is still loading asks for nothing again", async () => {
  for (const slow of ["server_status", "news"]) {
    const answers = { ...defaultAnswers(view({ lastGame: null })), check_update: notNeeded, [slow]: { defer: true } };
    const { page, stub, context } = await browser.open({ answers });
    await page.waitForSelector(".shelf-grid");
    // The start loads the sidebar's account status once, before any visit.
    if (slow === "server_status") {
      await page.waitForFunction(() => window.__gwStub.waitingCount("server_status") === 1);
      await stub.settle("server_status", { value: status() });
      await settleTurns(page);
    }
    const atStart = (await stub.calls("server_status")).length;
    const entry = '.side [data-game="fellmarrow"]';
    await page.click(entry);
    await page.waitForFunction((name) => window.__gwStub.waitingCount(name) === 1, slow);
    await page.click(entry);
    await settleTurns(page);
    const answer = slow === "news" ? { value: [] } : { value: status() };
    await stub.settle(slow, answer);
    await settleTurns(page);
    const counts = { server_status: (await stub.calls("server_status")).length - atStart, news: (await stub.calls("news")).length };
    assert.deepEqual(counts, { server_status: 1, news: 1 }, `${slow} still loading`);

    // Once loaded, a new visit asks for the status again; the news stays.
    await stub.setAnswer(slow, answer);
    await page.click(entry);
    await page.waitForFunction((before) => window.__gwStub.callsOf("server_status").length === before + 2, atStart);
    await settleTurns(page);
    assert.equal((await stub.calls("news")).length, 1, `${slow}: the news is kept`);
    await context.close();
  }
});
