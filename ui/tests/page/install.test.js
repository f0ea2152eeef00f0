// The game page's install controls, the queue behind the running install
// and the download dock, driven by the program's events.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { defaultAnswers, notNeeded, settleTurns, startBrowser, toasts } from "./harness.js";
import { gameExited, gameOf, installDone, installError, installProgress, updateCheck, view } from "../fixtures.js";

let browser;
before(async () => {
  browser = await startBrowser();
});
after(() => browser.close());

const withEmberInstalled = () => {
  const launcherView = view({ lastGame: null });
  gameOf(launcherView, "ember-tide").installed = true;
  return launcherView;
};

test("a game queued behind another starts after it, without verification", async () => {
  const answers = { ...defaultAnswers(view({ lastGame: null })), check_update: notNeeded };
  const { page, stub, context } = await browser.open({ answers });
  await page.waitForSelector(".shelf-grid");
  await page.click('.side [data-game="ember-tide"]');
  await page.click("#install");
  await page.waitForSelector("#pause");
  await page.click('.side [data-game="fellmarrow"]');
  // Check files while an install runs is refused and does not queue.
  await page.click("#verify");
  await page.click("dialog [data-yes]");
  assert.ok((await toasts(page)).includes("Wait for the current download to finish, then check files."));
  await stub.setAnswer("check_update", { value: updateCheck() });
  await page.evaluate(() => document.querySelector(".brand").click());
  await page.click('.side [data-game="fellmarrow"]');
  await page.waitForSelector("#install");
  await page.click("#install");
  await page.waitForSelector("#unqueue");
  assert.equal(await page.textContent("#unqueue"), "Queued (#1) · Remove");
  assert.equal(await page.textContent(".reason"), "Waiting for the download ahead of it.");
  assert.ok((await toasts(page)).includes("Fellmarrow will start when the current download finishes."));
  // Install again on a queued game leaves the queue as it was; the dock lists it once.
  assert.equal(await page.$$eval("#dock [data-qdrop]", (found) => found.length), 1);

  await stub.fire("install-done", installDone({ game: "ember-tide", build: "ember-tide-20260301", changedFiles: 3, downloadedBytes: 999999, seconds: 4 }));
  await page.waitForSelector("#pause");
  const starts = await stub.calls("start_install");
  assert.deepEqual(starts.map((call) => call.args), [
    { game: "ember-tide", verify: false },
    { game: "fellmarrow", verify: false },
  ]);
  assert.ok((await toasts(page)).includes("Ember Tide (build of Mar 1, 2026) is ready."), "under 1 MB, no size");
  await context.close();
});

test("nothing queued starts while a game runs; it starts when the game exits", async () => {
  const answers = { ...defaultAnswers(withEmberInstalled()), check_update: notNeeded };
  const { page, stub, context } = await browser.open({ answers });
  await page.waitForSelector(".shelf-grid");
  await page.click('.side [data-game="ember-tide"]');
  await page.click("#verify");
  await page.click("dialog [data-yes]");
  await page.waitForSelector("#pause");
  await page.click('.side [data-game="quarry"]');
  await stub.setAnswer("check_update", { value: updateCheck() });
  await page.click('.side [data-game="fellmarrow"]');
  await page.waitForSelector("#install");
  await page.click("#install");
  await page.waitForSelector("#unqueue");
  // Ember Tide's check ends while Fellmarrow's player has started another game.
  await stub.setAnswer("get_view", { value: { ...withEmberInstalled(), running: "ember-tide" } });
  await stub.fire("install-done", installDone({ game: "ember-tide", build: "ember-tide-20260301", changedFiles: 1, downloadedBytes: 5000000, seconds: 4, repair: true }));
  await page.waitForFunction(() => [...document.querySelectorAll(".toast")].some((t) => t.textContent === "Repaired 1 file."));
  await settleTurns(page);
  assert.equal((await stub.calls("start_install")).length, 1, "no start while a game runs");
  assert.ok(await page.$("#unqueue"), "still queued");

  await stub.setAnswer("get_view", { value: withEmberInstalled() });
  await stub.fire("game-exited", gameExited());
  await page.waitForSelector("#pause");
  const starts = await stub.calls("start_install");
  assert.deepEqual(starts[1].args, { game: "fellmarrow", verify: false });
  await context.close();
});

test("the repaired and ready wordings", async () => {
  const cases = [
    [{ repair: true, changedFiles: 0 }, "Every file checked out."],
    [{ repair: true, changedFiles: 1 }, "Repaired 1 file."],
    [{ repair: true, changedFiles: 12 }, "Repaired 12 files."],
    [{ repair: false, changedFiles: 4, downloadedBytes: 1000000 }, "Fellmarrow (build of Feb 1, 2026 (a)) is ready: 1 MB downloaded."],
    [{ repair: false, changedFiles: 4, downloadedBytes: 999999 }, "Fellmarrow (build of Feb 1, 2026 (a)) is ready."],
    [{ repair: false, game: "gone", build: "x-1", downloadedBytes: 0 }, "The game (x-1) is ready."],
  ];
  const answers = { ...defaultAnswers(view({ lastGame: null })), check_update: notNeeded };
  const { page, stub, context } = await browser.open({ answers });
  await page.waitForSelector(".shelf-grid");
  for (const [payload, expected] of cases) {
    await stub.fire("install-done", installDone({ downloadedBytes: 0, ...payload }));
    await page.waitForFunction((text) => [...document.querySelectorAll(".toast")].some((t) => t.textContent === text), expected);
    await page.clock.runFor(4100);
  }
  await context.close();
});

test("the dock shows speed and time left, pauses and stops", async () => {
  const answers = { ...defaultAnswers(view({ lastGame: null })), check_update: notNeeded, cancel_install: { value: null } };
  const { page, stub, context } = await browser.open({ answers });
  await page.waitForSelector(".shelf-grid");
  await stub.fire("install-progress", installProgress());
  await page.waitForSelector("#dock");
  assert.equal(await page.textContent("#dock-line"), "Downloading · 1.40 GB of 5.40 GB · 13 MB/s · 6 min left");
  assert.equal(await page.getAttribute("#dock-progress", "aria-valuenow"), "26");
  // Progress updates in place: the same element carries the new text.
  await page.evaluate(() => (document.getElementById("dock-line").dataset.mark = "same"));
  await stub.fire("install-progress", installProgress({ progress: { done_bytes: 5350000000, bytes_per_second: 1000000 } }));
  assert.equal(await page.textContent("#dock-line"), "Downloading · 5.35 GB of 5.40 GB · 1 MB/s · under a minute left");
  assert.equal(await page.getAttribute("#dock-line", "data-mark"), "same");

  await page.click("#dock-pause");
  await page.waitForSelector("#dock-pause:text('Resume')");
  assert.deepEqual((await stub.calls("pause_install")).map((call) => call.args), [{ paused: true }]);
  assert.match(await page.textContent("#dock-line"), /^Downloading · paused · /);
  await page.click("#dock-pause");
  await page.waitForSelector("#dock-pause:text('Pause')");
  assert.deepEqual((await stub.calls("pause_install")).map((call) => call.args), [{ paused: true }, { paused: false }]);

  // Escape in the stop question answers no.
  await page.click("#dock-stop");
  await page.waitForSelector("dialog");
  await page.keyboard.press("Escape");
  await settleTurns(page);
  assert.equal(await page.$("dialog"), null);
  assert.equal((await stub.calls("cancel_install")).length, 0);
  await page.click("#dock-stop");
  await page.click("dialog [data-yes]");
  await settleTurns(page);
  assert.equal((await stub.calls("cancel_install")).length, 1);
  await stub.fire("install-error", installError({ game: "fellmarrow", message: "Cancelled", cancelled: true }));
  await page.waitForFunction(() => !document.getElementById("dock"));
  assert.ok((await toasts(page)).includes("Stopped. Press Install or Update to carry on where it left off."));

  // On the installing game's own page there is no dock; the hero shows progress.
  await stub.fire("install-progress", installProgress());
  await page.clock.runFor(4100);
  await page.click("#dock-open");
  await page.waitForSelector("#hero-progress");
  assert.equal(await page.$("#dock"), null);
  assert.equal(await page.textContent("#hero-line"), "Downloading · 1.40 GB of 5.40 GB · 13 MB/s · 6 min left");
  await context.close();
});

test("the leaderboard is fetched again only after five minutes or for another mode", async () => {
  const board = { season: { name: "Reeds", endsAt: Date.UTC(2027, 0, 1) }, looks: {}, entries: [] };
  const answers = { ...defaultAnswers(view({ lastGame: null })), check_update: notNeeded, leaderboard: { value: board } };
  const { page, stub, context } = await browser.open({ answers });
  await page.waitForSelector(".shelf-grid");
  const openFell = async () => {
    await page.click(".brand");
    await page.click('.side [data-game="fellmarrow"]');
    await page.waitForSelector(".arena");
    await settleTurns(page);
  };
  const modes = async () => (await stub.calls("leaderboard")).map((call) => call.args.mode);
  await openFell();
  assert.equal(await page.textContent(".arena .muted:last-child"), "No Ranked games yet this season.");
  await page.clock.runFor(299000);
  await openFell();
  assert.deepEqual(await modes(), ["ranked"], "299 s later the board is kept");
  await page.clock.runFor(1000);
  await openFell();
  assert.deepEqual(await modes(), ["ranked", "ranked"], "at 300 s it is fetched again");

  // A failed request keeps the old board with the new mode pressed, and is tried again.
  await stub.setAnswer("leaderboard", { error: "The service is busy." });
  await page.click('[data-board-mode="open"]');
  await page.waitForSelector('[data-board-mode="open"][aria-pressed="true"]');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.boardMode), "open");
  await stub.setAnswer("leaderboard", { value: board });
  await page.click('[data-board-mode="open"]');
  await settleTurns(page);
  assert.deepEqual(await modes(), ["ranked", "ranked", "open", "open"]);
  await context.close();
});

test("hostile texts from the catalogue, news and leaderboard stay text", async () => {
  const launcherView = view({ lastGame: null, autoUpdate: false });
  const fell = gameOf(launcherView, "fellmarrow");
  const longName = "W".repeat(400);
  fell.game.tagline = '<img src=x onerror="window.__pwned=1">';
  fell.game.channels = [{ id: "live", label: "<b>Live</b>", about: "<script>window.__pwned=2</script>" }];
  fell.game.text = { notes: ['<a href="javascript:window.__pwned=3">note</a>'] };
  fell.installDir = "/games/<i>x</i>";
  fell.installedNotes = "[click](javascript:window.__pwned=4) <img src=x onerror=window.__pwned=5>";
  const news = [{ slug: '"><img src=x onerror=window.__pwned=6>', title: `<img src=x onerror="window.__pwned=7">${longName}`, summary: "<u>s</u>", publish_at: 0 }];
  const board = {
    season: { name: "<i>S</i>", endsAt: 0 },
    looks: { b: { name: "<svg onload=window.__pwned=8>", shape: '"/><script>', fill: "red", edge: '"><img src=x onerror=window.__pwned=9>' } },
    entries: [{ rank: "<b>1</b>", name: `<img src=x onerror="window.__pwned=10">${longName}`, rating: "<i>9</i>", wins: 1, losses: 0, draws: 0, badge: "b", title: "b" }],
  };
  const answers = {
    ...defaultAnswers(launcherView),
    check_update: { value: { ...updateCheck(), notes: "[x](javascript:alert(1)) **<b>bold</b>**" } },
    news: { value: news },
    leaderboard: { value: board },
  };
  const { page, context } = await browser.open({ answers });
  await page.waitForSelector(".shelf-grid");
  await page.click('.side [data-game="fellmarrow"]');
  await page.waitForSelector(".arena .place");
  await page.waitForSelector(".stories .story");
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await page.$$eval("main img, main script, main a[href^='javascript']", (found) => found.length), 0);
  assert.equal(await page.textContent(".tagline"), '<img src=x onerror="window.__pwned=1">');
  assert.equal(await page.textContent("#channel option"), "<b>Live</b>");
  assert.equal(await page.getAttribute(".stories .story", "data-slug"), '"><img src=x onerror=window.__pwned=6>');
  assert.equal(await page.getAttribute(".arena .badge path", "fill"), "#888888");
  // Very long names stay inside their cards.
  const overflow = await page.evaluate(() =>
    [...document.querySelectorAll(".card")].filter((card) => card.scrollWidth > card.clientWidth + 1).map((card) => card.className),
  );
  assert.deepEqual(overflow, []);
  await context.close();
});

test("starting an install leaves Pause where Install was, and toasts stay clear of the dock", async () => {
  const answers = { ...defaultAnswers(view({ lastGame: null })), check_update: notNeeded };
  const { page, stub, context } = await browser.open({ answers });
  await page.waitForSelector(".shelf-grid");
  await page.click('.side [data-game="ember-tide"]');
  const box = (selector) => page.$eval(selector, (element) => element.getBoundingClientRect().toJSON());
  const install = await box("#install");
  await page.click("#install");
  await page.waitForSelector("#pause");
  const pause = await box("#pause");
  const middle = (rect) => rect.y + rect.height / 2;
  assert.ok(Math.abs(middle(pause) - middle(install)) < 1, `Pause at ${middle(pause)}, Install was at ${middle(install)}`);
  assert.equal(pause.x, install.x);

  await page.click(".brand");
  await stub.fire("install-progress", installProgress({ game: "ember-tide" }));
  await page.waitForSelector("#dock-stop");
  await page.evaluate(() => document.querySelector("#dock-pause").click());
  await page.$eval("#refresh-lib", (button) => button.click());
  await page.waitForSelector(".toast");
  const toast = await box(".toasts");
  for (const button of ["#dock-pause", "#dock-stop"]) {
    const rect = await box(button);
    assert.ok(toast.y + toast.height <= rect.y, `${button} stays clear of the toasts`);
  }
  await context.close();
});
