import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { defaultAnswers, notNeeded, startBrowser } from "./harness.js";
import { gameOf, installDone, installError, installProgress, launcherUpdate, launcherUpdateProgress, updateCheck, view } from "../fixtures.js";

let browser;
before(async () => {
  browser = await startBrowser();
});
after(() => browser.close());

const shownPage = (page) =>
  page.evaluate(() => {
    const heading = document.querySelector("#main h1");
    return heading ? heading.textContent : null;
  });

test("a pending deep link wins over the last game", async () => {
  const cases = [
    ["last game without a link", null, "Fellmarrow"],
    ["a link to another game", "game:ember-tide", "Ember Tide"],
    ["a link to the library", "library", "Your games"],
    ["a link to an unknown game is ignored", "game:nope", "Fellmarrow"],
  ];
  for (const [name, link, expected] of cases) {
    const launcherView = view({ lastGame: "fellmarrow" });
    const answers = { ...defaultAnswers(launcherView), check_update: notNeeded, take_deep_link: { value: link } };
    const { page, stub, context } = await browser.open({ answers });
    await page.waitForSelector("#main h1");
    assert.equal(await shownPage(page), expected, name);
    if (expected !== "Your games") {
      const id = expected === "Fellmarrow" ? "fellmarrow" : "ember-tide";
      assert.equal(await page.getAttribute(`.side [data-game="${id}"]`, "aria-current"), "page", name);
      await page.waitForFunction((game) => window.__gwStub.callsOf("server_status").some((c) => c.args.game === game), id);
    }
    assert.equal((await stub.calls("take_deep_link")).length, 1, name);
    await context.close();
  }
});

test("deep-link events switch pages only for links the view holds", async () => {
  const answers = { ...defaultAnswers(view({ lastGame: null })), check_update: notNeeded };
  const { page, stub, context } = await browser.open({ answers });
  await page.waitForSelector(".shelf-grid");
  await stub.fire("deep-link", "game:quarry");
  assert.equal(await shownPage(page), "Quarry of Lanterns");
  await stub.fire("deep-link", "game:nope");
  assert.equal(await shownPage(page), "Quarry of Lanterns");
  await stub.fire("deep-link", "library");
  assert.equal(await shownPage(page), "Your games");
  await context.close();
});

test("opening a game saves it as the last game and loads its data", async () => {
  const answers = { ...defaultAnswers(view({ lastGame: null })), check_update: notNeeded };
  const { page, stub, context } = await browser.open({ answers });
  await page.waitForSelector(".shelf-grid");
  await page.click('.shelf-card[data-shelf="fellmarrow"]');
  assert.equal(await shownPage(page), "Fellmarrow");
  await page.waitForFunction(() => window.__gwStub.callsOf("news").length === 1);
  assert.deepEqual((await stub.calls("save_game_settings")).map((c) => c.args), [{ game: "fellmarrow", last: true }]);
  assert.deepEqual((await stub.calls("news")).map((c) => c.args), [{ game: "fellmarrow" }]);
  assert.equal(await page.textContent(".who-name"), "Wren Hollis", "the account line comes from the status");
  await page.click('.side [data-page="settings"]');
  assert.equal(await shownPage(page), "Settings");
  await page.click(".brand");
  assert.equal(await shownPage(page), "Your games");
  await context.close();
});

test("automatic updates start the first candidate and queue the rest", async () => {
  const launcherView = view({ lastGame: null });
  for (const entry of launcherView.games) {
    entry.installed = true;
    entry.game.you.install = true;
  }
  const { page, stub, context } = await browser.open({ answers: defaultAnswers(launcherView) });
  await page.waitForFunction(() => window.__gwStub.callsOf("start_install").length === 1);
  assert.deepEqual((await stub.calls("start_install")).map((c) => c.args), [{ game: "fellmarrow", verify: false }]);
  assert.equal(await page.textContent('.side [data-game="fellmarrow"] .gstate'), "Installing…");

  // The queued games follow one by one as installs end.
  await stub.fire("install-done", installDone());
  await page.waitForFunction(() => window.__gwStub.callsOf("start_install").length === 2);
  assert.equal(await page.textContent(".toast"), "Fellmarrow (build of Feb 1, 2026 (a)) is ready: 120 MB downloaded.");
  await stub.fire("install-error", installError());
  await page.waitForFunction(() => window.__gwStub.callsOf("start_install").length === 3);
  assert.deepEqual((await stub.calls("start_install")).map((c) => c.args.game), ["fellmarrow", "ember-tide", "quarry"]);
  assert.ok(await page.$(".toast.err"));
  await context.close();
});

test("no automatic update for a game that needs a newer launcher or while a game runs", async () => {
  const tooOld = { value: { ...updateCheck(), launcher_too_old: true, min_launcher: "1.3.0" } };
  const cases = [
    ["launcher too old", view({ lastGame: null }), tooOld],
    ["a game runs", view({ lastGame: null, running: "ember-tide" }), { value: updateCheck() }],
  ];
  for (const [name, launcherView, check] of cases) {
    const { page, stub, context } = await browser.open({ answers: { ...defaultAnswers(launcherView), check_update: check } });
    await page.waitForSelector(".shelf-grid");
    await page.waitForFunction(() => window.__gwStub.callsOf("check_update").length >= 1);
    await new Promise((resolve) => setTimeout(resolve, 200));
    assert.equal((await stub.calls("start_install")).length, 0, name);
    await context.close();
  }
});

test("a launcher update on offer at start", async () => {
  const offer = launcherUpdate();
  const answers = { ...defaultAnswers(view({ lastGame: null })), check_update: notNeeded, check_launcher_update: { value: offer } };
  const { page, stub, context } = await browser.open({ answers });
  await page.waitForSelector("#lu-later");
  assert.equal(await page.textContent(".signin h1"), "1.3.0 is ready");
  assert.equal(await page.textContent(".signin .lead"), "The launcher closes for a few seconds and opens again.");
  assert.equal(await page.evaluate(() => document.activeElement.id), "lu-later");
  await page.click(".notes a.ext");
  assert.deepEqual((await stub.calls("open_url")).map((c) => c.args), [{ url: "https://www.mirelo.example/notes" }]);
  assert.equal(page.url().endsWith("/"), true, "the link did not navigate");
  await page.click("#lu-later");
  await page.waitForSelector(".shelf-grid");
  assert.match(await page.textContent(".side .lu"), /Launcher update 1\.3\.0/);
  await context.close();
});

test("the updating screen follows the download and goes back when it fails", async () => {
  const offer = launcherUpdate({ notes: null });
  const answers = {
    ...defaultAnswers(view({ lastGame: null })),
    check_update: notNeeded,
    check_launcher_update: { value: offer },
    install_launcher_update: { defer: true },
  };
  const { page, stub, context } = await browser.open({ answers });
  await page.click("#lu-go");
  await page.waitForSelector("#lu-bar", { state: "attached" });
  assert.equal(await page.textContent(".signin .lead"), "Mirelo Launcher 1.2.0 → 1.3.0. The launcher closes for a few seconds and opens again.");
  const progress = () =>
    page.evaluate(() => [
      document.getElementById("lu-bar").style.width,
      document.getElementById("lu-progress").getAttribute("aria-valuenow"),
      document.getElementById("lu-size").textContent,
      document.getElementById("lu-phase").textContent,
    ]);
  const cases = [
    [{ doneBytes: 3000000, totalBytes: 0 }, ["0%", "0", "3 MB", "Downloading"]],
    [{ doneBytes: 3000000, totalBytes: 9000000 }, ["33.3%", "33", "3 MB of 9 MB", "Downloading"]],
    [{ doneBytes: 9000000, totalBytes: 9000000 }, ["100%", "100", "9 MB of 9 MB", "Checking the signature and installing"]],
  ];
  for (const [payload, expected] of cases) {
    await stub.fire("launcher-update-progress", launcherUpdateProgress(payload));
    assert.deepEqual(await progress(), expected, JSON.stringify(payload));
  }
  await stub.settle("install_launcher_update", { error: "The update didn't check out." });
  await page.waitForSelector(".shelf-grid");
  assert.equal(await page.textContent(".toast.err"), "The update didn't check out.");
  assert.ok(await page.$(".side .lu"), "the offer is kept");
  await context.close();
});

test("no full-screen offer while a game runs, and a silent check that never answers", async () => {
  const offer = { value: { version: "1.3.0", notes: null } };
  const cases = [
    ["a game runs", { ...defaultAnswers(view({ lastGame: null, running: "fellmarrow" })), check_update: notNeeded, check_launcher_update: offer }, true],
    ["no answer within 6 s", { ...defaultAnswers(view({ lastGame: null })), check_update: notNeeded, check_launcher_update: { defer: true } }, false],
  ];
  for (const [name, answers, hasBox] of cases) {
    const { page, context } = await browser.open({ answers });
    if (!hasBox) {
      await page.waitForFunction(() => window.__gwStub.waitingCount("check_launcher_update") === 1);
      assert.equal(await page.$(".shelf-grid"), null, `${name}: start-up waits`);
      await page.clock.runFor(6000);
    }
    await page.waitForSelector(".shelf-grid");
    assert.equal(await page.$("#lu-go"), null, name);
    assert.equal(Boolean(await page.$(".side .lu")), hasBox, name);
    await context.close();
  }
});

test("a start-up failure replaces the interface", async () => {
  const answers = { ...defaultAnswers(), get_view: { error: "Something went wrong. Try again, and if it keeps happening, contact support from Settings." } };
  const { page, context } = await browser.open({ answers });
  await page.waitForSelector(".fail");
  assert.equal(await page.getAttribute("#app", "class"), "bare");
  assert.equal(await page.textContent(".fail h1"), "The launcher couldn't start");
  assert.equal(await page.textContent(".fail p.err"), "Something went wrong. Try again, and if it keeps happening, contact support from Settings.");
  await context.close();
});

test("the periodic launcher check tells of a new version once", async () => {
  const cases = [
    ["nothing runs", view({ lastGame: null }), "Mirelo Launcher 1.3.0 is ready. Update from the sidebar when you like.", 0],
    ["a game runs", view({ lastGame: null, running: "fellmarrow" }), "Mirelo Launcher 1.3.0 is ready. It waits until the download or the game finishes.", 1],
  ];
  for (const [name, launcherView, text, notifications] of cases) {
    const answers = { ...defaultAnswers(launcherView), check_update: notNeeded, notify_user: { value: null } };
    const { page, stub, context } = await browser.open({ answers });
    await page.waitForSelector(".shelf-grid");
    await stub.setAnswer("check_launcher_update", { value: { version: "1.3.0", notes: null } });
    await page.clock.runFor(21600000 - 1);
    assert.equal(await page.$(".side .lu"), null, `${name}: not before 6 hours`);
    await page.clock.runFor(1);
    await page.waitForSelector(".side .lu");
    assert.deepEqual(await page.$$eval(".toast", (found) => found.map((toast) => toast.textContent)), [text], name);
    const notified = await stub.calls("notify_user");
    assert.equal(notified.length, notifications, name);
    if (notifications) assert.deepEqual(notified[0].args, { title: "Mirelo Launcher", body: text });
    await page.clock.runFor(10000);
    await page.clock.runFor(21600000);
    assert.equal((await stub.calls("check_launcher_update")).length, 3, `${name}: checked again`);
    assert.equal(await page.$(".toast"), null, `${name}: the same version is not told twice`);
    await context.close();
  }
});

test("progress of an install the page did not start shows the game as installing", async () => {
  const answers = { ...defaultAnswers(view({ lastGame: null })), check_update: notNeeded };
  const { page, stub, context } = await browser.open({ answers });
  await page.waitForSelector(".shelf-grid");
  const progress = { done_bytes: 1, total_bytes: 2, bytes_per_second: 1, downloaded_bytes: 1 };
  await stub.fire("install-progress", installProgress({ game: "ember-tide", progress }));
  assert.equal(await page.textContent('.side [data-game="ember-tide"] .gstate'), "Installing…");
  await stub.fire("install-error", installError({ message: "", cancelled: true }));
  await page.waitForSelector(".toast");
  assert.equal(await page.textContent(".toast"), "Stopped. Press Install or Update to carry on where it left off.");
  assert.equal(await page.textContent('.side [data-game="ember-tide"] .gstate'), "Ready to install");
  await context.close();
});

test("long update notes on the smallest window keep the heading and the buttons in view", async () => {
  const notes = Array.from({ length: 30 }, (_, i) => `- Change number ${i + 1}`).join("\n");
  const answers = { ...defaultAnswers(view({ lastGame: null })), check_launcher_update: { value: { version: "1.3.0", notes } } };
  const { page, context } = await browser.open({ answers, viewport: { width: 960, height: 600 } });
  await page.waitForSelector("#lu-later");
  const boxes = await page.evaluate(() =>
    [".brandline", ".signin h1", "#lu-go", "#lu-later"].map((selector) => {
      const box = document.querySelector(selector).getBoundingClientRect();
      return box.top >= 0 && box.bottom <= window.innerHeight;
    }),
  );
  assert.deepEqual(boxes, [true, true, true, true]);
  await context.close();
});
