import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { defaultAnswers, startBrowser } from "./harness.js";
import { view } from "../fixtures.js";

let browser;
before(async () => {
  browser = await startBrowser();
});
after(() => browser.close());

function signedOut() {
  const launcherView = view({ signedIn: false, lastGame: null });
  for (const entry of launcherView.games) entry.installed = false;
  return { ...defaultAnswers(launcherView), sign_in: { defer: true }, open_site: { value: null } };
}

const focusedId = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);
const message = (page) => page.textContent("#signin-msg");

test("the sign-in screen through its attempts", async () => {
  const { page, stub, context } = await browser.open({ answers: signedOut() });
  await page.waitForSelector("#signin");
  assert.equal(await page.textContent(".signin h1"), "Welcome to the Mirelo Launcher");
  assert.equal(
    await page.textContent(".signin .lead"),
    "Every game from Quillane Ostrey Developments, in one place. Sign in once with your account; your browser opens to sign in.",
  );
  assert.equal(await page.$("#offline"), null, "nothing installed, so no Play offline");
  assert.equal(await focusedId(page), "signin");

  // A cancelled attempt leaves no error line.
  await page.click("#signin");
  await page.waitForSelector("#cancel-signin");
  assert.equal(await page.textContent(".signin .lead"), "Your browser opened. Approve the launcher there, then come back here.");
  assert.equal(await focusedId(page), "cancel-signin");
  await page.click("#cancel-signin");
  assert.equal((await stub.calls("cancel_sign_in")).length, 1);
  await stub.settle("sign_in", { error: "Sign-in was cancelled." });
  await page.waitForSelector("#signin");
  assert.equal(await message(page), "");
  assert.equal(await focusedId(page), "signin");

  // Any other failure is written under the buttons.
  await page.click("#signin");
  await page.waitForSelector("#cancel-signin");
  await stub.settle("sign_in", { error: "Sign-in timed out. Please try again." });
  await page.waitForSelector("#signin");
  assert.equal(await message(page), "Sign-in timed out. Please try again.");

  // Open the browser again: cancel, 150 ms, a new attempt. The old attempt's
  // late answer must not end the new one.
  await page.click("#signin");
  await page.waitForSelector("#signin-again");
  await page.click("#signin-again");
  await page.clock.runFor(149);
  assert.equal((await stub.calls("sign_in")).length, 3);
  await page.clock.runFor(1);
  await page.waitForFunction(() => window.__gwStub.waitingCount("sign_in") === 2);
  assert.equal((await stub.calls("cancel_sign_in")).length, 2);
  await stub.settle("sign_in", { error: "Sign-in was cancelled." });
  await page.waitForSelector("#cancel-signin");
  assert.equal(await message(page), "");

  const signedIn = view({ lastGame: null });
  await stub.setAnswer("refresh", { value: signedIn });
  await stub.settle("sign_in", { value: signedIn });
  await page.waitForSelector(".shelf-grid");
  assert.ok((await stub.calls("refresh")).length >= 2, "a sign-in runs the refresh cycle");
  await context.close();
});

test("with an installed game the screen welcomes back and offers to play offline", async () => {
  const launcherView = view({ signedIn: false, lastGame: null });
  const { page, stub, context } = await browser.open({ answers: { ...defaultAnswers(launcherView), open_site: { value: null } } });
  await page.waitForSelector("#signin");
  assert.equal(await page.textContent(".signin h1"), "Welcome back");
  await page.click("#signup");
  assert.deepEqual((await stub.calls("open_site")).map((call) => call.args), [{ link: "signup" }]);
  await page.click("#offline");
  await page.waitForSelector(".shelf-grid");
  assert.ok(await page.$("#offline-banner"));
  await context.close();
});

test("Play offline shows the library, whichever page was left behind", async () => {
  // Signed out from the settings page, and a start on the last game's page.
  const fromSettings = async (page) => {
    await page.click('[data-page="settings"]');
    await page.click("#signout");
    await page.click("dialog [data-yes]");
  };
  const cases = [
    ["signed out on the settings page", view({ lastGame: null }), fromSettings],
    ["started signed out on the last game", view({ signedIn: false, lastGame: "fellmarrow" }), async () => {}],
  ];
  for (const [name, launcherView, before] of cases) {
    const signedOut = { ...launcherView, signedIn: false };
    const answers = { ...defaultAnswers(launcherView), sign_out: { value: signedOut } };
    const { page, context } = await browser.open({ answers });
    await before(page);
    await page.waitForSelector("#offline");
    await page.click("#offline");
    await page.waitForSelector("#offline-banner");
    assert.ok(await page.$(".shelf-grid"), name);
    await context.close();
  }
});

test("a failing sign-up link becomes an error toast", async () => {
  const answers = signedOut();
  answers.open_site = { error: "Couldn't open the browser." };
  const { page, context } = await browser.open({ answers });
  await page.waitForSelector("#signup");
  await page.click("#signup");
  await page.waitForSelector(".toast.err");
  assert.equal(await page.textContent(".toast.err"), "Couldn't open the browser.");
  await context.close();
});

test("a sign-in that fails after the player chose Play offline leaves the library in place", async () => {
  const launcherView = view({ signedIn: false, lastGame: null });
  const answers = { ...defaultAnswers(launcherView), sign_in: { defer: true } };
  const { page, stub, context } = await browser.open({ answers });
  await page.click("#signin");
  await page.waitForSelector("#cancel-signin");
  await page.click("#offline");
  await page.waitForSelector(".shelf-grid");
  await stub.settle("sign_in", { error: "Sign-in timed out. Please try again." });
  await page.evaluate(async () => {
    for (let turn = 0; turn < 20; turn += 1) await null;
  });
  assert.equal(await page.$(".signin"), null);
  assert.ok(await page.$(".shelf-grid"));
  assert.ok(await page.$("#offline-banner"));
  await context.close();
});

// Both clicks of a double click at the point `at` gives in the box of
// `selector`, with `between` run after the first, as the program's answer
// may come in between. Answers the id of the element under the point
// afterwards.
async function doubleClick(page, selector, at, between) {
  const [x, y] = at(await page.locator(selector).boundingBox());
  await page.mouse.move(x, y);
  await page.mouse.down({ clickCount: 1 });
  await page.mouse.up({ clickCount: 1 });
  await between();
  await page.mouse.down({ clickCount: 2 });
  await page.mouse.up({ clickCount: 2 });
  return page.evaluate(([px, py]) => document.elementFromPoint(px, py).id, [x, y]);
}

test("a double click on a sign-in button acts once, not again on the button drawn in its place", async () => {
  const { page, stub, context } = await browser.open({ answers: signedOut() });
  // Cancel is drawn over the left part of Sign in.
  const left = (box) => [box.x + 20, box.y + box.height / 2];
  const centre = (box) => [box.x + box.width / 2, box.y + box.height / 2];
  const cases = [
    ["Sign in", "#signin", left, async () => {}, "cancel-signin", { sign_in: 1, cancel_sign_in: 0 }],
    [
      "Cancel",
      "#cancel-signin",
      centre,
      async () => {
        await stub.settle("sign_in", { error: "Sign-in was cancelled." });
        await page.waitForSelector("#signin");
      },
      "signin",
      { sign_in: 1, cancel_sign_in: 1 },
    ],
  ];
  for (const [name, selector, at, between, under, counts] of cases) {
    await page.waitForSelector(selector);
    assert.equal(await doubleClick(page, selector, at, between), under, `${name}: the second click lands on the new button`);
    await page.evaluate(async () => {
      for (let turn = 0; turn < 20; turn += 1) await null;
    });
    for (const [command, count] of Object.entries(counts)) {
      assert.equal((await stub.calls(command)).length, count, `${name}: ${command}`);
    }
  }
  await context.close();
});
